/*
 * Runs the io file-system functions on real files and folders, mostly inside a temporary folder
 * that each test makes for itself. The starting state is mostly built with std::filesystem and the
 * test helpers, and results are checked mainly through them too, so a mistake in the io layer
 * cannot hide itself; to_io carries paths across. Expected failures go through expect_io_error,
 * which is given the place, the text and the system code. What differs by platform is chosen by
 * the preprocessor or by the windows constant.
 */
#include "io/file_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "io_support.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
constexpr bool windows = true;
#else
constexpr bool windows = false;
#endif

// What creating a folder whose name is taken gives.
#ifdef _WIN32
constexpr std::uint32_t already_exists = 183;
#else
constexpr std::uint32_t already_exists = 17;
#endif
using velmora::test::expect_io_error;
using velmora::test::file_not_found;
using velmora::test::path_not_found;
using velmora::test::read_file;
using velmora::test::system_what;
using velmora::test::to_io;
using velmora::test::write_file;

// Sorted because a folder is listed in no order the tests could rely on. std::string compares
// bytes as unsigned, so a name starting with a non-ASCII letter comes after the ASCII ones.
std::vector<std::string> names_in(const io::path& folder) {
    std::vector<std::string> names;
    for (const any::string& n : io::list_directory(folder)) names.push_back(n.narrow());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(file_system, kinds_without_and_with_following_links) {
    velmora::test::temp_dir dir;
    write_file(dir / "file", "abc");
    fs::create_directory(dir / "folder");
    struct row {
        const char* name;
        io::entry_kind own, followed;
    };
    // A path that leads through a plain file, such as file/below, must count as missing just like
    // one below a missing folder, not raise an error.
    std::vector<row> rows = {
        {"file", io::entry_kind::file, io::entry_kind::file},
        {"folder", io::entry_kind::directory, io::entry_kind::directory},
        {"missing", io::entry_kind::missing, io::entry_kind::missing},
        {"missing/below", io::entry_kind::missing, io::entry_kind::missing},
        {"file/below", io::entry_kind::missing, io::entry_kind::missing},
    };
#ifndef _WIN32
    // The link targets are relative, so they resolve against the folder that holds the link and
    // not against the current folder of the process.
    fs::create_symlink("file", dir / "to_file");
    fs::create_directory_symlink("folder", dir / "to_folder");
    fs::create_symlink("gone", dir / "dangling");
    rows.push_back({"to_file", io::entry_kind::link, io::entry_kind::file});
    rows.push_back({"to_folder", io::entry_kind::link, io::entry_kind::directory});
    // The dangling link is the one row where the two questions disagree on existence: the link
    // itself is there, its target is not.
    rows.push_back({"dangling", io::entry_kind::link, io::entry_kind::missing});
#endif
    for (const row& r : rows) {
        io::path p = to_io(dir / r.name);
        EXPECT_EQ(io::kind_of(p, false), r.own) << r.name;
        EXPECT_EQ(io::kind_of(p, true), r.followed) << r.name;
    }
    // An empty path names nothing; it must not be taken for the current folder.
    EXPECT_EQ(io::kind_of(io::path(), true), io::entry_kind::missing);
}

TEST(file_system, lists_names_sizes_and_identity) {
    velmora::test::temp_dir dir;
    write_file(dir / "a.txt", "12345");
    write_file(dir.path() / fs::path(u8"\u00e9t\u00e9"), "");
    fs::create_directory(dir / "sub");
    EXPECT_EQ(names_in(to_io(dir.path())), (std::vector<std::string>{"a.txt", "sub", any::string(u"\u00e9t\u00e9").narrow()}));
    EXPECT_TRUE(names_in(to_io(dir / "sub")).empty());
    EXPECT_EQ(io::file_size(to_io(dir / "a.txt")), 5u);

    // The two paths differ as text but lead to the same file, so comparing the texts would not be
    // enough. The detour needs sub to exist.
    EXPECT_TRUE(io::same_entry(to_io(dir / "a.txt"), to_io(dir.path() / "sub" / ".." / "a.txt")));
    EXPECT_FALSE(io::same_entry(to_io(dir / "a.txt"), to_io(dir / "sub")));
    // Equal paths are still not the same entry when nothing exists there.
    EXPECT_FALSE(io::same_entry(to_io(dir / "missing"), to_io(dir / "missing")));

    io::path missing = to_io(dir / "missing");
    expect_io_error([&] { io::list_directory(missing); }, "io::file_system",
                    system_what("cannot list", missing, path_not_found), path_not_found);
    expect_io_error([&] { io::file_size(missing); }, "io::file_system",
                    system_what("cannot determine the size of", missing, file_not_found), file_not_found);
}

TEST(file_system, rename_replaces_a_file_and_moves_folders) {
    velmora::test::temp_dir dir;
    write_file(dir / "new", "new");
    write_file(dir / "old", "old");
    io::rename(to_io(dir / "new"), to_io(dir / "old"));
    EXPECT_EQ(read_file(dir / "old"), "new");
    EXPECT_FALSE(fs::exists(dir / "new"));

    // A folder moves with all its contents to a name not yet taken.
    fs::create_directories(dir / "tree" / "inner");
    write_file(dir / "tree" / "inner" / "f", "f");
    io::rename(to_io(dir / "tree"), to_io(dir / "moved"));
    EXPECT_EQ(read_file(dir / "moved" / "inner" / "f"), "f");

    io::path missing = to_io(dir / "missing");
    expect_io_error([&] { io::rename(missing, to_io(dir / "x")); }, "io::file_system",
                    system_what("cannot rename", missing, file_not_found), file_not_found);
}

TEST(file_system, remove_tree_removes_everything_below_but_not_through_links) {
    velmora::test::temp_dir dir;
    fs::create_directories(dir / "tree" / "a" / "b");
    write_file(dir / "tree" / "a" / "b" / "deep", "x");
    write_file(dir / "tree" / "top", "x");
    fs::create_directory(dir / "keep");
    write_file(dir / "keep" / "kept", "x");
#ifndef _WIN32
    // The link inside the tree points to a folder outside it. Removal has to delete the link
    // itself; descending through it would delete keep/kept, which is checked below.
    fs::create_directory_symlink(dir / "keep", dir / "tree" / "link");
#endif
    io::remove_tree(to_io(dir / "tree"));
    // symlink_status does not follow links, so even a dangling link left at this path would be
    // noticed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "tree")));
    EXPECT_TRUE(fs::exists(dir / "keep" / "kept"));
    io::remove_tree(to_io(dir / "tree"));  // nothing left: nothing to do

    write_file(dir / "single", "x");
    io::remove_tree(to_io(dir / "single"));
    EXPECT_FALSE(fs::exists(dir / "single"));
}

TEST(file_system, create_directories_makes_what_is_missing) {
    velmora::test::temp_dir dir;
    io::create_directories(to_io(dir / "a" / "b" / "c"));
    EXPECT_TRUE(fs::is_directory(dir / "a" / "b" / "c"));
    io::create_directories(to_io(dir / "a" / "b"));  // there already

    // create_directory is the strict one: a name already taken is an error, where
    // create_directories above accepts it.
    io::path taken = to_io(dir / "a");
    expect_io_error([&] { io::create_directory(taken); }, "io::file_system",
                    system_what("cannot create", taken, already_exists), already_exists);
    // A file in the place of a parent folder cannot be passed over as already there.
    write_file(dir / "file", "");
    EXPECT_THROW(io::create_directories(to_io(dir / "file" / "below")), io::exception);
}

TEST(file_system, metadata_and_times) {
    velmora::test::temp_dir dir;
    write_file(dir / "f", "x");
    fs::create_directory(dir / "d");
    // Times count 100-ns ticks, so the seconds are multiplied by 10,000,000. The ull suffixes keep
    // the product, about 1.2e16, in 64 bits.
    const io::file_time t = io::unix_epoch + 1234567890ull * 10000000ull;
    for (const char* name : {"f", "d"}) {
        io::path p = to_io(dir / name);
        io::set_modified_time(p, t);
        io::item_metadata m = io::read_metadata(p);
        EXPECT_TRUE(m.modified_present) << name;
        EXPECT_EQ(m.modified, t) << name;
        EXPECT_TRUE(m.attributes_present) << name;
        // The directory bit is expected to be clear for the folder d as well, so callers have to
        // ask kind_of, not the attributes, whether an entry is a folder.
        EXPECT_EQ((m.attributes & io::attribute::directory) != 0, false) << name;
    }
#ifndef _WIN32
    fs::permissions(dir / "f", fs::perms::owner_read | fs::perms::group_read);
    io::item_metadata m = io::read_metadata(to_io(dir / "f"));
    EXPECT_TRUE(m.permissions_present);
    EXPECT_EQ(m.permissions, 0440u);
    // With no write permission in 0440, the mode shows up as the read_only attribute.
    EXPECT_EQ(m.attributes, io::attribute::archive | io::attribute::read_only);
    // Execution is gained by those who can read: owner and group go from 4 to 5, while the others
    // stay at 0, giving 0550.
    io::allow_execution(to_io(dir / "f"));
    EXPECT_EQ(io::read_metadata(to_io(dir / "f")).permissions, 0550u);
#endif
}

TEST(file_system, current_folder_and_absolute_paths) {
    io::path here = io::current_directory();
    EXPECT_TRUE(same_entry(here, to_io(fs::current_path())));
    io::path relative = io::from_native(std::string("some/where"));
    io::path joined = io::absolute(relative);
    // The current folder's components, then the relative ones.
    ASSERT_GE(joined.size(), 3u);
    // Two components were appended, so going up twice must lead back to the current folder. The
    // size check before it requires that folder to have at least one component of its own.
    EXPECT_EQ(joined.parent().parent(), here);
    EXPECT_EQ(joined.last(), any::string(u"where"));
    EXPECT_EQ(io::absolute(joined), joined);
}

TEST(file_system, paths_from_system_text_keep_dots) {
    // The four components are ".", "a", ".." and "b": nothing is resolved or dropped.
    EXPECT_EQ(io::from_native(std::string("./a/../b")).size(), 4u);
    EXPECT_EQ(io::from_native(std::wstring(L"dir/x")), io::path(any::string(u"dir/x")));
    // Beyond the 16-bit range: two UTF-16 units, whatever wchar_t is.
    io::path wide = io::from_native(std::wstring(L"\U0001F600"));
    // One wchar_t where it has 32 bits, already two where it has 16; both must end as the
    // surrogate pair D83D DE00.
    EXPECT_EQ(wide.last().wide(), std::u16string(u"\U0001F600"));
    // Only the system's separators split: on POSIX "x\y" is one name.
    EXPECT_EQ(io::from_native(std::string("a/x\\y")).size(), windows ? 3u : 2u);
    EXPECT_EQ(io::path::from_system(any::string(u"a\\b"), true).size(), windows ? 2u : 1u);
}

// The root may be reached through links; below it, a link is refused,
// the last component only when asked.
TEST(file_system, refuse_links_below_a_root) {
    velmora::test::temp_dir dir;
    fs::create_directories(dir / "real" / "sub");
    try {
        // root is itself a link to real, so root/link below is reached through one link and is
        // another, to real/sub.
        fs::create_directory_symlink(dir / "real", dir / "root");
        fs::create_directory_symlink(dir / "real" / "sub", dir / "real" / "link");
    } catch (const fs::filesystem_error& e) {
        // Making links can need a privilege the user lacks, so the test is skipped then and does
        // not fail.
        GTEST_SKIP() << "no symbolic links here: " << e.what();
    }
    const io::path root = to_io(dir / "root");
    const io::path link = to_io(dir / "root" / "link");
    // Passes although root is a link and x does not exist.
    io::refuse_links_below(root, to_io(dir / "root" / "sub" / "x"), true);
    io::refuse_links_below(root, link, false);
    expect_io_error([&] { io::refuse_links_below(root, link, true); }, "io::file_system",
                    any::message_text(link.text()) + " is a link; not followed", 0);
    // Here the link is no longer the last component, so it is refused even with false, and the
    // message names the link, not the path below it.
    expect_io_error([&] { io::refuse_links_below(root, io::path(link).append(any::string(u"x")), false); },
                    "io::file_system", any::message_text(link.text()) + " is a link; not followed", 0);
}

}  // namespace
