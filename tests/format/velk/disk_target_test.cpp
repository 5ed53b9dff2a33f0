// Extraction's writes stay below the destination: planted links (also one
// swapped in between entries), a folder in a file's place, repaired names
// that meet, deep chains, and what a failed block leaves: old files as
// they were, its own files removed or kept, and a note that says which.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "fixtures.h"
#include "format/exception.h"
#include "io/exception.h"
#include "io/metadata.h"
#include "support/temp_dir.h"

namespace format::velk::test {
namespace {

using map = std::map<std::string, std::string>;


// A folder with an old time and closed permissions, and a file in it:
// what an extraction through a link would change.
property_block old_folder(const std::string& name) {
    return property_block().name(name).modified(io::unix_epoch + 10000000ull * 86400).permissions(0700);
}

// Top-level files `names`, each holding its own name, in one block.
std::string files(const std::vector<std::string>& names) {
    return plain_archive([&](writer& w) {
        std::vector<property_block> entries;
        std::string data;
        for (std::size_t i = 0; i < names.size(); ++i) {
            w.element(file_el(i + 1, 0, i));
            entries.push_back(property_block().name(names[i]));
        }
        write_catalog(w, 1, entries);
        for (std::size_t i = 0; i < names.size(); ++i) {
            fork_el(w, i + 1, 1, data.size(), names[i].size());
            data += names[i];
        }
        write_block(w, 1, data);
    });
}

// Folder `folder` (with the old properties) holding file "x" = "xx".
std::string folder_holding_x(const std::string& folder) {
    return plain_archive([&](writer& w) {
        w.element(dir_el(1, 0, 0));
        w.element(file_el(2, 1, 1));
        write_catalog(w, 1, {old_folder(folder), property_block().name("x")});
        fork_el(w, 2, 7, 0, 2);
        write_block(w, 7, "xx");
    });
}

// Contents, time and permissions of everything below `root`, links not
// followed: a write or a change of properties through a link shows.
map state(const fs::path& root) {
    map m;
    for (auto i = fs::recursive_directory_iterator(root); i != fs::recursive_directory_iterator(); ++i) {
        const fs::path rel = i->path().lexically_relative(root);
        if (i->is_symlink()) {
            m[rel.generic_string()] = "-> " + fs::read_symlink(i->path()).generic_string();
            continue;
        }
        m[rel.generic_string()] = velmora::test::contents_of(*i) + " " +
                                  std::to_string(static_cast<int>(fs::status(i->path()).permissions())) + " @" +
                                  std::to_string(i->last_write_time().time_since_epoch().count());
    }
    return m;
}

struct planted {
    const char* what;
    const char* link;    // below the destination
    const char* target;  // below the canary folder
    bool folder_link;
    std::string archive;
    const char* error;   // the link the run names, or null: it succeeds
    map left;            // what the destination holds after it, links as "->"
};

// The canary folder beside the destination is never changed, whatever the
// destination holds.
TEST(disk_target, planted_links_are_never_followed) {
    const std::vector<planted> cases = {
        {"a link to a folder, where the archive has a folder", "link", "", true, folder_holding_x("link"), "link",
         {}},
        {"a link to a folder, deeper", "a/link", "", true,
         plain_archive([](writer& w) {
             w.element(dir_el(1, 0, 0));
             w.element(dir_el(2, 1, 1));
             write_catalog(w, 1, {property_block().name("a"), old_folder("link")});
         }),
         "a/link", {{"a", "/"}}},
        {"a link to a file", "file.txt", "file.txt", false, files({"file.txt"}), nullptr,
         {{"file.txt", "file.txt"}}},
        {"a dangling link", "new.txt", "new.txt", false, files({"new.txt"}), nullptr, {{"new.txt", "new.txt"}}},
    };
    for (const planted& c : cases) {
        SCOPED_TRACE(c.what);
        velmora::test::temp_dir dir;
        const fs::path out = dir / "out", canary = dir / "canary";
        fs::create_directories(canary / "sub");
        velmora::test::write_file(canary / "file.txt", "canary");
        fs::create_directories((out / c.link).parent_path());
        try {
            if (c.folder_link)
                fs::create_directory_symlink(canary, out / c.link);
            else
                fs::create_symlink(canary / c.target, out / c.link);
        } catch (const fs::filesystem_error& e) {
            GTEST_SKIP() << "no symbolic links here: " << e.what();
        }
        const map before = state(canary);
        if (c.error) {
            const std::string named = any::message_text(to_path(out / c.link).text());
            expect_error<io::exception>([&] { extract(c.archive, out); }, "io::folder",
                                        named + " is a link; not followed");
        } else {
            extract(c.archive, out);
        }
        EXPECT_EQ(state(canary), before);
        map left;
        for (const auto& [name, what] : state(out)) left[name] = what.substr(0, what.find(' '));
        if (c.folder_link) left.erase(fs::path(c.link).generic_string());
        EXPECT_EQ(left, c.left);
    }
}

TEST(disk_target, a_folder_in_place_of_a_file_is_an_error_that_names_it) {
    velmora::test::temp_dir dir;
    fs::create_directories(dir / "out" / "a.txt");
    velmora::test::write_file(dir / "out" / "a.txt" / "inside", "kept");
    const std::string named = any::message_text(to_path(dir / "out" / "a.txt").text());
    expect_error<io::exception>([&] { extract(files({"a.txt"}), dir / "out"); }, "format::velk::disk_target",
                                named + " is a folder; a file of that name was not extracted");
    EXPECT_EQ(snapshot(dir / "out"), (map{{"a.txt", "/"}, {"a.txt/inside", "kept"}}));
}

// Damaged data in the second block: with keep_broken its file stays, as
// name.broken, and the error still comes and says so.
TEST(disk_target, keep_broken_renames_the_files_of_a_failed_block) {
    std::string archive = plain_archive([](writer& w) {
        w.element(file_el(1, 0, 0));
        w.element(file_el(2, 0, 1));
        write_catalog(w, 1, {property_block().name("a"), property_block().name("b")});
        fork_el(w, 1, 1, 0, 1);
        fork_el(w, 2, 2, 0, 1);
        write_block(w, 1, "A", {codec::crc32()});
        write_block(w, 2, "B", {codec::crc32()});
    });
    archive[archive.rfind('B')] = 'X';
    velmora::test::temp_dir dir;
    fs::create_directories(dir / "out");
    velmora::test::write_file(dir / "out" / "b.broken", "an older one");
    try {
        extract(archive, dir / "out", [](recording_client& c) { c.keep_broken = true; });
        ADD_FAILURE() << "extracted a damaged archive";
    } catch (const format::crc_exception& e) {
        EXPECT_EQ(e.consequence().rfind("Kept 1 incomplete or unchecked file as <name>.broken, the first: ", 0), 0u)
            << e.consequence();
        EXPECT_NE(e.consequence().find("b_1.broken"), std::string::npos) << e.consequence();
        EXPECT_TRUE(e.consequence().ends_with("; the failed block held 1 file: b")) << e.consequence();
    }
    EXPECT_EQ(snapshot(dir / "out"), (map{{"a", "A"}, {"b.broken", "an older one"}, {"b_1.broken", "X"}}));
}

// Top-level files in blocks of their own: names[i] holds bodies[i].
std::string blocks_of(const std::vector<std::vector<std::pair<std::string, std::string>>>& blocks) {
    return plain_archive([&](writer& w) {
        std::vector<property_block> entries;
        std::uint64_t id = 0;
        for (const auto& block : blocks)
            for (const auto& file : block) {
                w.element(file_el(id + 1, 0, id));
                ++id;
                entries.push_back(property_block().name(file.first));
            }
        write_catalog(w, 1, entries);
        id = 0;
        std::uint64_t block_id = 0;
        for (const auto& block : blocks) {
            std::string data;
            for (const auto& file : block) {
                fork_el(w, ++id, block_id + 1, data.size(), file.second.size());
                data += file.second;
            }
            write_block(w, ++block_id, data, {codec::crc32()});
        }
    });
}

// What a failed block leaves: the old files of its names exactly as they
// were, none of its temporary files, the checked block's files in place,
// and a note that names a file really removed, says the old ones stayed,
// and names the failed block by its first file and its count of files.
TEST(disk_target, a_failed_block_keeps_old_files_and_says_what_it_removed) {
    const std::string damaged = [] {
        std::string a = blocks_of({{{"a", "new a"}}, {{"b", "new b"}, {"c", "new c"}}});
        a[a.rfind("new c")] = 'N';
        return a;
    }();
    struct {
        const char* what;
        std::string archive;
        std::function<void(recording_client&)> setup;
        std::string note;  // with <out> for the destination
        map left;
    } cases[] = {
        {"damaged second block", damaged, {},
         "Removed 2 incomplete or unchecked files, the first: <out>/b; the existing file was kept as it was; "
         "the failed block held 2 files, the first: b",
         {{"a", "new a"}, {"b", "old b"}}},
        {"a question refused in the second block", blocks_of({{{"a", "new a"}}, {{"c", "new c"}, {"b", "new b"}}}),
         [](recording_client& c) {
             c.on_begin = [](const io::path& p) {
                 if (p.last() == any::string(u"b")) throw un::exception("refused", "test");
             };
         },
         "Removed 1 incomplete or unchecked file, the first: <out>/c; the failed block held 2 files, the first: c",
         {{"a", "new a"}, {"b", "old b"}}},
        {"a question refused at the second block's first file",
         blocks_of({{{"a", "new a"}}, {{"b", "new b"}, {"c", "new c"}}}),
         [](recording_client& c) {
             c.on_begin = [](const io::path& p) {
                 if (p.last() == any::string(u"b")) throw un::exception("refused", "test");
             };
         },
         "The failed block held 2 files, the first: b", {{"a", "new a"}, {"b", "old b"}}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        velmora::test::temp_dir dir;
        const fs::path out = dir / "out";
        fs::create_directories(out);
        velmora::test::write_file(out / "a", "old a");
        velmora::test::write_file(out / "b", "old b");
        fs::last_write_time(out / "b", fs::last_write_time(out / "b") - std::chrono::hours(1000));
        const map before_b = state(out);
        try {
            extract(c.archive, out, c.setup);
            ADD_FAILURE() << "extracted";
        } catch (const un::exception& e) {
            std::string note = c.note;
            if (const std::size_t at = note.find("<out>/"); at != std::string::npos)
                note.replace(at, 7, any::message_text(to_path(out / note.substr(at + 6, 1)).text()));
            EXPECT_EQ(e.consequence(), note);
        }
        EXPECT_EQ(snapshot(out), c.left);
        EXPECT_EQ(state(out).at("b"), before_b.at("b")) << "the old file's time or mode changed";
    }
}

// The note is UTF-8 whatever the system's code page (on Windows narrow text
// is the ANSI code page, which would garble or lose these names).
TEST(disk_target, a_failed_blocks_note_names_a_file_of_any_script_in_utf8) {
    const std::string separator = io::path::separator == u'/' ? "/" : "\\";
    for (const std::string name : {"Gr\xC3\xBC\xC3\x9F" "e.txt", "\xE6\x96\x87\xE4\xBB\xB6 \xF0\x9F\x98\x80.txt"}) {
        SCOPED_TRACE(name);
        std::string archive = blocks_of({{{"a", "new a"}}, {{name, "new b"}}});
        archive[archive.rfind("new b")] = 'N';
        velmora::test::temp_dir dir;
        const fs::path out = dir / "out";
        fs::create_directories(out);
        try {
            extract(archive, out, {});
            ADD_FAILURE() << "extracted";
        } catch (const format::crc_exception& e) {
            EXPECT_EQ(e.consequence(), "Removed 1 incomplete or unchecked file, the first: " +
                                           any::message_text(to_path(out).text()) + separator + name +
                                           "; the failed block held 1 file: " + name);
        }
        EXPECT_EQ(snapshot(out), (map{{"a", "new a"}}));
    }
}

// Two files of one name: the second gets a numbered name, whether the
// first is still under its temporary name (the same block) or placed.
TEST(disk_target, a_name_of_the_same_run_is_never_overwritten) {
    for (const std::string& archive : {blocks_of({{{"a", "first"}, {"a", "second"}}}),
                                       blocks_of({{{"a", "first"}}, {{"a", "second"}}})}) {
        velmora::test::temp_dir dir;
        std::vector<std::string> taken;
        extract(archive, dir / "out", {}, [&](recording_client& c) { taken = c.taken; });
        EXPECT_EQ(snapshot(dir / "out"), (map{{"a", "first"}, {"a_1", "second"}}));
        EXPECT_EQ(taken, std::vector<std::string>{"a: a | a"});
    }
}

// A file that shares its inode with one outside: the extraction replaces
// the name, and the file outside keeps its bytes, mode and time.
TEST(disk_target, a_hard_link_is_replaced_never_written_through) {
    velmora::test::temp_dir dir;
    const fs::path out = dir / "out", outside = dir / "outside";
    fs::create_directories(out);
    fs::create_directories(outside);
    velmora::test::write_file(outside / "file.txt", "precious");
    fs::permissions(outside / "file.txt", fs::perms(0600));
    fs::last_write_time(outside / "file.txt", fs::last_write_time(outside / "file.txt") - std::chrono::hours(1000));
    try {
        fs::create_hard_link(outside / "file.txt", out / "file.txt");
    } catch (const fs::filesystem_error& e) {
        GTEST_SKIP() << "no hard links here: " << e.what();
    }
    const map before = state(outside);
    std::vector<bool> existed;
    extract(files({"file.txt"}), out, {}, [&](recording_client& c) { existed = c.existed; });
    EXPECT_EQ(existed, std::vector<bool>{true});
    EXPECT_EQ(state(outside), before);
    EXPECT_EQ(velmora::test::read_file(out / "file.txt"), "file.txt");
    EXPECT_EQ(fs::hard_link_count(outside / "file.txt"), 1u);
}

// 400 folders, one inside the other, with a file at the bottom and one
// halfway: made and written through handles opened one level at a time.
TEST(disk_target, a_deep_chain_extracts) {
    constexpr std::uint64_t depth = 400;
    const std::string archive = plain_archive([&](writer& w) {
        std::vector<property_block> entries;
        for (std::uint64_t i = 1; i <= depth; ++i) {
            w.element(dir_el(i, i - 1, i - 1));
            entries.push_back(named("d"));
        }
        w.element(file_el(depth + 1, depth, depth));
        w.element(file_el(depth + 2, depth / 2, depth + 1));
        entries.push_back(named("bottom"));
        entries.push_back(named("middle"));
        write_catalog(w, 1, entries);
        fork_el(w, depth + 1, 1, 0, 6);
        fork_el(w, depth + 2, 1, 6, 6);
        write_block(w, 1, "bottommiddle", {codec::crc32()});
    });
    velmora::test::temp_dir dir;
    std::vector<std::string> placed;
    extract(archive, dir / "out", {}, [&](recording_client& c) { placed = c.placed; });
#ifdef _WIN32
    // Past MAX_PATH: read back through the long form.
    fs::path p = L"\\\\?\\" + fs::absolute(dir / "out").make_preferred().wstring();
#else
    fs::path p = dir / "out";
#endif
    for (std::uint64_t i = 1; i <= depth; ++i) {
        p /= "d";
        if (i == depth / 2) {
            EXPECT_EQ(velmora::test::read_file(p / "middle"), "middle");
        }
    }
    EXPECT_EQ(velmora::test::read_file(p / "bottom"), "bottom");
    ASSERT_EQ(placed.size(), 2u);
    io::path bottom = to_path(dir / "out");
    for (std::uint64_t i = 0; i < depth; ++i) bottom.append(any::string(u"d"));
    EXPECT_EQ(placed[0], bottom.append(any::string(u"bottom")).text().narrow());
}

// A folder made early is swapped for a link to a folder outside while the
// extraction runs (from the client, between entries); when its file comes
// the folder is opened again by name, the link is refused, and nothing
// reaches the folder outside.
TEST(disk_target, a_link_swapped_in_for_a_folder_is_refused) {
    // Enough folders after it that its handle is no longer kept open.
    constexpr std::uint64_t folders = 200;
    const std::string archive = plain_archive([&](writer& w) {
        std::vector<property_block> entries;
        for (std::uint64_t i = 1; i <= folders; ++i) {
            w.element(dir_el(i, 0, i - 1));
            entries.push_back(named(std::string(1, 'd').append(std::to_string(i))));
        }
        w.element(file_el(folders + 1, 0, folders));
        w.element(file_el(folders + 2, 1, folders + 1));
        entries.push_back(named("first"));
        entries.push_back(named("x"));
        write_catalog(w, 1, entries);
        fork_el(w, folders + 1, 1, 0, 1);
        fork_el(w, folders + 2, 2, 0, 1);
        write_block(w, 1, "f", {codec::crc32()});
        write_block(w, 2, "x", {codec::crc32()});
    });
    velmora::test::temp_dir dir;
    {
        std::error_code failed;
        fs::create_directory_symlink(dir.path(), dir / "probe", failed);
        if (failed) GTEST_SKIP() << "no symbolic links here";
        fs::remove(dir / "probe");
    }
    const fs::path out = dir / "out", canary = dir / "canary";
    fs::create_directories(canary);
    velmora::test::write_file(canary / "x", "canary");
    const map before = state(canary);
    bool swapped = false;
    expect_error<io::exception>(
        [&] {
            extract(archive, out, [&](recording_client& c) {
                c.on_begin = [&](const io::path& p) {
                    if (p.last() != any::string(u"first")) return;
                    fs::rename(out / "d1", dir / "moved");
                    std::error_code failed;
                    fs::create_directory_symlink(canary, out / "d1", failed);
                    swapped = !failed;
                };
            });
        },
        "io::folder", any::message_text(to_path(out / "d1").text()) + " is a link; not followed");
    EXPECT_TRUE(swapped);
    EXPECT_EQ(state(canary), before);
    EXPECT_TRUE(fs::is_empty(dir / "moved"));
    EXPECT_EQ(velmora::test::read_file(out / "first"), "f");
}

#ifdef _WIN32
// "ab:c.txt" is repaired to "ab_c.txt": the client is asked about that
// name, and a file of the same run under it is never overwritten.
TEST(disk_target, repaired_names_never_overwrite_a_file_of_the_same_run) {
    for (const auto& [names, left] : std::vector<std::pair<std::vector<std::string>, map>>{
             {{"ab:c.txt", "ab_c.txt"}, {{"ab_c.txt", "ab:c.txt"}, {"ab_c_1.txt", "ab_c.txt"}}},
             {{"ab_c.txt", "ab:c.txt"}, {{"ab_c.txt", "ab_c.txt"}, {"ab_c_1.txt", "ab:c.txt"}}},
         }) {
        velmora::test::temp_dir dir;
        std::vector<std::string> begun, taken;
        extract(files(names), dir / "out", {}, [&](recording_client& c) {
            begun = c.begun;
            taken = c.taken;
        });
        EXPECT_EQ(snapshot(dir / "out"), left);
        EXPECT_EQ(taken, std::vector<std::string>{"ab_c.txt: " + names[0] + " | " + names[1]});
        EXPECT_EQ(begun, (std::vector<std::string>{"ab_c.txt", "ab_c_1.txt"}));
    }
}
#endif

}  // namespace
}  // namespace format::velk::test
