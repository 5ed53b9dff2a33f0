// velk create and extract on the kinds of entry a real tree holds: what
// cannot be read, links, and what another user meets.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdio>
#include <functional>
#include <tuple>

#include "velk_cli.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

std::string last_line(const std::string& text) {
    const std::size_t end = text.ends_with('\n') ? text.size() - 1 : text.size();
    const std::size_t start = text.rfind('\n', end == 0 ? 0 : end - 1);
    return text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
}

// velk run as the user nobody, when this process may switch to it.
class as_nobody : public velk_cli {
protected:
    bool can_switch() const { return ::geteuid() == 0 && fs::exists("/usr/bin/setpriv"); }
    result velk_as_nobody(const std::vector<std::string>& words, const std::string& input = {}) {
        std::vector<std::string> all = {"--reuid=nobody", "--regid=nogroup", "--clear-groups", velk_path()};
        all.insert(all.end(), words.begin(), words.end());
        return run(work(), "/usr/bin/setpriv", all, input);
    }
    // Opens the test's folders to nobody (work itself writable).
    void open_to_nobody() {
        fs::permissions(dir.path(), fs::perms(0755));
        fs::permissions(work(), fs::perms(0777));
    }
};

// One entry that cannot be archived never costs the archive: it is named,
// the rest is written, the last line says so, and the exit code is 1.
// With --strict the first one ends the run and nothing is written.
TEST_F(as_nobody, an_entry_that_cannot_be_read_leaves_the_rest_archived) {
    if (!can_switch()) GTEST_SKIP() << "needs root and setpriv to run as nobody";
    open_to_nobody();
    fs::create_directories(at("tree") / "closed");
    write_file(at("tree") / "closed" / "inside", "x");
    write_file(at("tree") / "secret", "only root");
    write_file(at("tree") / "plain", "for all");
    fs::permissions(at("tree") / "secret", fs::perms(0600));
    fs::permissions(at("tree") / "closed", fs::perms(0700));
    write_file(at("list"), "tree/plain\ntree/gone\n");
    const bool shrinking = fs::exists("/sys/devices/system/cpu/online");
    const struct {
        const char* name;
        std::vector<std::string> operands;
        std::string warning;
        std::string listed;
    } cases[] = {
        {"unreadable_file_and_folder", {"tree"}, "skipped tree/secret: Permission denied",
         "tree/\ntree/closed/\ntree/plain\n"},
        {"missing_path", {"tree/plain", "nowhere"}, "skipped nowhere: No such file or directory", "tree/\ntree/plain\n"},
        {"missing_line_of_a_list", {"-T", "list"}, "skipped tree/gone: No such file or directory", "tree/\ntree/plain\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> words = {"create", "-q", "a.velk"};
        words.insert(words.end(), c.operands.begin(), c.operands.end());
        result r = velk_as_nobody(words);
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_NE(r.err.find("velk: " + c.warning + "\n"), std::string::npos) << r.err;
        EXPECT_TRUE(last_line(r.err).starts_with("velk: a.velk was written without ")) << r.err;
        result l = velk({"list", "-q", "a.velk"});
        EXPECT_EQ(l.out, c.listed);
        fs::remove(at("a.velk"));

        words.insert(words.begin() + 2, "--strict");
        result strict = velk_as_nobody(words);
        EXPECT_EQ(strict.code, 1);
        EXPECT_NE(strict.err.find("; nothing was written (--strict)"), std::string::npos) << strict.err;
        EXPECT_FALSE(fs::exists(at("a.velk")));
    }
    result folder = velk_as_nobody({"create", "-q", "a.velk", "tree"});
    EXPECT_NE(folder.err.find("velk: skipped tree/closed: stored without its contents, which cannot be listed "
                              "(Permission denied)\n"),
              std::string::npos)
        << folder.err;
    EXPECT_NE(folder.err.find("without 2 entries that could not be archived (named above)\n"), std::string::npos)
        << folder.err;
    fs::remove(at("a.velk"));

    // A file that says 4096 bytes and gives 5 is stored at the size it
    // said, padded with zeros, and said; one of size 0 (as in /proc) is
    // stored empty without a word.
    if (!shrinking) return;
    result sys = velk({"create", "-q", "-m", "store", "a.velk", "/sys/devices/system/cpu/online", "/proc/self/status"});
    EXPECT_EQ(sys.code, 1) << sys.err;
    EXPECT_NE(sys.err.find("/sys/devices/system/cpu/online: it shrank while it was read; stored padded with zeros "
                           "to the 4096 bytes it had"),
              std::string::npos)
        << sys.err;
    EXPECT_NE(sys.err.find("a.velk was written with 1 file stored other than found (named above)\n"), std::string::npos)
        << sys.err;
    ASSERT_EQ(velk({"extract", "-q", "a.velk", "-o", "out"}).code, 0);
    EXPECT_EQ(fs::file_size(at("out") / "sys" / "devices" / "system" / "cpu" / "online"), 4096u);
    EXPECT_EQ(fs::file_size(at("out") / "proc" / "self" / "status"), 0u);
}

// Links of every kind: to a file, to a folder, to nothing, to a path
// outside the tree, and a hard-linked pair.
void make_linked_tree(const fs::path& root, const fs::path& outside) {
    fs::create_directories(root / "d");
    write_file(root / "f", "the file");
    write_file(root / "d" / "in", "in d");
    fs::create_symlink("f", root / "to_file");
    fs::create_directory_symlink("d", root / "to_folder");
    fs::create_symlink("nothing here", root / "to_nothing");
    fs::create_symlink(outside, root / "to_outside");
    fs::create_hard_link(root / "f", root / "d" / "again");
    // A link's own time is stored and given back.
    timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
    ::utimensat(AT_FDCWD, (root / "to_file").c_str(), times, AT_SYMLINK_NOFOLLOW);
}

std::int64_t link_time(const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return -1;
    return st.st_mtim.tv_sec;
}

// Links are stored as links and come back as they were, made by velk (as
// root and as another user) and by the Linux self-extractor; the link
// that leads outside is made, and nothing is written through it.
TEST_F(as_nobody, links_come_back_as_links) {
    make_linked_tree(at("tree"), at("outside"));
    fs::create_directories(at("outside"));
    write_file(at("outside") / "keep", "outside");
    result c = velk({"create", "a.velk", "tree"});
    ASSERT_EQ(c.code, 0) << c.err;
    EXPECT_NE(c.err.find("2 files, 2 folders, 5 links,"), std::string::npos) << c.err;
    result l = velk({"list", "a.velk"});
    for (const std::string& row : std::vector<std::string>{"tree/to_file -> f\n", "tree/to_folder -> d\n", "tree/to_nothing -> nothing here\n",
                                   "tree/to_outside -> " + at("outside").string() + "\n",
                                   "tree/f (hard link to tree/d/again)\n", "2 files, 2 folders, 5 links, 12 B\n"})
        EXPECT_NE(l.out.find(row), std::string::npos) << row << l.out;
    result j = velk({"list", "--json", "a.velk"});
    EXPECT_NE(j.out.find("{\"path\":\"tree/to_folder\",\"type\":\"link\""), std::string::npos) << j.out;
    EXPECT_NE(j.out.find("{\"path\":\"tree/f\",\"type\":\"hard_link\""), std::string::npos) << j.out;
    EXPECT_NE(j.out.find("\"target\":\"tree/d/again\""), std::string::npos) << j.out;

    const bool others = can_switch();
    if (others) open_to_nobody();
    ASSERT_EQ(velk({"sfx", "-q", "--target=linux", "setup", "tree"}).code, 0);
    result listed = run(work(), at("setup").string(), {"--list"});
    EXPECT_NE(listed.out.find("<link>                    tree/to_folder -> d\n"), std::string::npos) << listed.out;
    const struct {
        const char* name;
        std::function<result(const fs::path&)> extract;
    } runs[] = {
        {"velk", [&](const fs::path& out) { return velk({"extract", "-q", "a.velk", "-o", out.string()}); }},
        {"velk_as_nobody",
         [&](const fs::path& out) { return velk_as_nobody({"extract", "-q", "a.velk", "-o", out.string()}); }},
        {"linux_stub",
         [&](const fs::path& out) {
             fs::create_directories(out);
             return run(out, at("setup").string(), {"-q"});
         }},
    };
    for (const auto& r : runs) {
        SCOPED_TRACE(r.name);
        if (std::string(r.name) == "velk_as_nobody" && !others) continue;
        const fs::path out = at(std::string("out-") + r.name), tree = out / "tree";
        result x = r.extract(out);
        ASSERT_EQ(x.code, 0) << x.err << x.out;
        EXPECT_EQ(read_file(tree / "f"), "the file");
        EXPECT_EQ(fs::read_symlink(tree / "to_file"), "f");
        EXPECT_EQ(fs::read_symlink(tree / "to_folder"), "d");
        EXPECT_EQ(fs::read_symlink(tree / "to_nothing"), "nothing here");
        EXPECT_EQ(fs::read_symlink(tree / "to_outside"), at("outside"));
        EXPECT_EQ(link_time(tree / "to_file"), 1000000000);
        EXPECT_TRUE(fs::equivalent(tree / "f", tree / "d" / "again"));
        EXPECT_EQ(fs::hard_link_count(tree / "f"), 2u);
        EXPECT_EQ(read_file(at("outside") / "keep"), "outside");
        EXPECT_EQ(std::distance(fs::directory_iterator(at("outside")), fs::directory_iterator()), 1);
    }

    // -h packs what the links lead to, as before: a copy of the file, the
    // links to folders left out, the dangling one skipped.
    result h = velk({"create", "-q", "-h", "b.velk", "tree"});
    EXPECT_EQ(h.code, 1) << h.err;
    EXPECT_NE(h.err.find("skipped tree/to_nothing: a link to nothing"), std::string::npos) << h.err;
    result lh = velk({"list", "-q", "b.velk"});
    EXPECT_EQ(lh.out, "tree/\ntree/d/\ntree/d/again\ntree/d/in\ntree/f\ntree/to_file\n");
}

// Extracting again over what an earlier run made: the old links give way
// to the archive's, and an entry of the archive never goes through a link
// that the archive itself made (a folder named like one of its links).
TEST_F(velk_cli, a_link_of_the_archive_is_never_a_way_in) {
    make_linked_tree(at("tree"), at("outside"));
    fs::create_directories(at("outside"));
    ASSERT_EQ(velk({"create", "-q", "a.velk", "tree"}).code, 0);
    ASSERT_EQ(velk({"extract", "-q", "a.velk", "-o", "out"}).code, 0);
    result again = velk({"extract", "-q", "--overwrite=all", "a.velk", "-o", "out"});
    EXPECT_EQ(again.code, 0) << again.err;
    EXPECT_EQ(fs::read_symlink(at("out") / "tree" / "to_outside"), at("outside"));
    // A second archive whose folder is named like the first one's link to
    // the outside: the folder replaces the link (all) or is not extracted
    // (never); nothing is ever written through the link.
    fs::create_directories(at("second") / "tree" / "to_outside");
    write_file(at("second") / "tree" / "to_outside" / "planted", "x");
    ASSERT_EQ(velk({"create", "-q", "-C", "second", "b.velk", "tree"}).code, 0);
    for (const char* policy : {"never", "all"}) {
        SCOPED_TRACE(policy);
        result x = velk({"extract", "-q", std::string("--overwrite=") + policy, "b.velk", "-o", "out"});
        EXPECT_EQ(x.code, 0) << x.err;
        EXPECT_FALSE(fs::exists(at("outside") / "planted"));
        EXPECT_EQ(fs::is_symlink(at("out") / "tree" / "to_outside"), policy == std::string("never"));
    }
    EXPECT_EQ(read_file(at("out") / "tree" / "to_outside" / "planted"), "x");
}

std::uint64_t allocated(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_blocks) * 512 : 0;
}

// A file of 32 MiB that holds two blocks of data: packed without reading
// its holes, and given back with holes by velk and the Linux stub, its
// bytes (and those of a file that ends in zeros) as they were.
TEST_F(velk_cli, sparse_files_come_back_sparse) {
    fs::create_directories(at("tree"));
    const fs::path sparse = at("tree") / "sparse";
    {
        std::FILE* f = std::fopen(sparse.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fseek(f, 8 << 20, SEEK_SET);
        std::fputs("data in the middle", f);
        std::fseek(f, (32 << 20) - 4, SEEK_SET);
        std::fputs("end\n", f);
        std::fclose(f);
    }
    fs::resize_file(at("tree") / "sparse", 32u << 20);
    write_file(at("tree") / "zero_tail", std::string(10000, '\0'));
    if (allocated(sparse) > (1u << 20)) GTEST_SKIP() << "this file system keeps no holes";
    ASSERT_EQ(velk({"create", "-q", "-m", "store", "a.velk", "tree"}).code, 0);
    ASSERT_EQ(velk({"sfx", "-q", "-m", "store", "--target=linux", "setup", "tree"}).code, 0);
    fs::create_directories(at("by_stub"));
    for (const auto& [name, r] : std::vector<std::pair<std::string, result>>{
             {"velk", velk({"extract", "-q", "a.velk", "-o", "by_velk"})},
             {"stub", run(at("by_stub"), at("setup").string(), {"-q"})}}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(r.code, 0) << r.err;
        const fs::path back = at("by_" + name) / "tree";
        EXPECT_EQ(fs::file_size(back / "sparse"), 32u << 20);
        EXPECT_LT(allocated(back / "sparse"), 1u << 20);
        EXPECT_TRUE(read_file(back / "sparse") == read_file(sparse));
        EXPECT_EQ(read_file(back / "zero_tail"), std::string(10000, '\0'));
    }
}

// A name repaired at creation never takes the name of another entry of
// its folder: p\q beside a real p_q is stored as p_q_1, said with both
// paths, and both come back whatever the overwrite policy.
TEST_F(velk_cli, a_repaired_name_takes_a_free_one) {
    fs::create_directories(at("in") / "sub");
    write_file(at("in") / "sub" / "p\\q", "backslash");
    write_file(at("in") / "sub" / "p_q", "real");
    result c = velk({"create", "-q", "a.velk", "in"});
    EXPECT_EQ(c.code, 0) << c.err;
    EXPECT_EQ(c.err, "velk: storing in/sub/p\\q as in/sub/p_q_1: a backslash or a drive's colon cannot be stored in "
                     "a name, and in/sub/p_q is another entry's\n");
    for (const char* policy : {"never", "all"}) {
        SCOPED_TRACE(policy);
        result x = velk({"extract", "-q", std::string("--overwrite=") + policy, "a.velk", "-o", "out"});
        EXPECT_EQ(x.code, 0) << x.err;
        EXPECT_EQ(read_file(at("out") / "in" / "sub" / "p_q"), "real");
        EXPECT_EQ(read_file(at("out") / "in" / "sub" / "p_q_1"), "backslash");
    }
}

std::string attribute_of(const fs::path& p, const char* name) {
    char value[256];
    const ssize_t n = ::getxattr(p.c_str(), name, value, sizeof value);
    return n < 0 ? std::string("(none)") : std::string(value, static_cast<std::size_t>(n));
}

// An access ACL that also lets user 1 read and write, in the system's
// form: a version, then (tag, permissions, id) entries, little-endian.
std::string acl_letting_user_1_write() {
    std::string acl;
    const auto put = [&acl](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) acl += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    put(2, 4);
    for (const auto& [tag, permissions, id] : std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>>{
             {0x01, 6, ~0u}, {0x02, 6, 1}, {0x04, 4, ~0u}, {0x10, 6, ~0u}, {0x20, 4, ~0u}}) {
        put(tag, 2);
        put(permissions, 2);
        put(id, 4);
    }
    return acl;
}

// Extended attributes (the user namespace and ACLs) travel only when asked
// for on both sides.
TEST_F(velk_cli, extended_attributes_with_xattrs_on_both_sides) {
    fs::create_directories(at("tree") / "d");
    write_file(at("tree") / "f", "x");
    if (::setxattr((at("tree") / "f").c_str(), "user.note", "on f", 4, 0) != 0 ||
        ::setxattr((at("tree") / "d").c_str(), "user.note", "on d", 4, 0) != 0)
        GTEST_SKIP() << "this file system keeps no user attributes";
    const std::string acl = acl_letting_user_1_write();
    const bool acls = ::geteuid() == 0 && ::setxattr((at("tree") / "f").c_str(), "system.posix_acl_access", acl.data(),
                                                     acl.size(), 0) == 0;
    const std::string stored_acl = attribute_of(at("tree") / "f", "system.posix_acl_access");
    ASSERT_EQ(velk({"create", "-q", "--xattrs", "with.velk", "tree"}).code, 0);
    ASSERT_EQ(velk({"create", "-q", "without.velk", "tree"}).code, 0);
    const struct {
        const char* archive;
        bool extract_option;
        const char* on_f;
        const char* on_d;
    } cases[] = {
        {"with.velk", true, "on f", "on d"},
        {"with.velk", false, "(none)", "(none)"},
        {"without.velk", true, "(none)", "(none)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.archive) + (c.extract_option ? " --xattrs" : ""));
        std::vector<std::string> words = {"extract", "-q", c.archive, "-o", "out"};
        if (c.extract_option) words.push_back("--xattrs");
        result x = velk(words);
        ASSERT_EQ(x.code, 0) << x.err;
        EXPECT_EQ(attribute_of(at("out") / "tree" / "f", "user.note"), c.on_f);
        EXPECT_EQ(attribute_of(at("out") / "tree" / "d", "user.note"), c.on_d);
        if (acls) {
            EXPECT_EQ(attribute_of(at("out") / "tree" / "f", "system.posix_acl_access") == stored_acl,
                      c.on_f == std::string("on f"));
        }
        fs::remove_all(at("out"));
    }
}

struct entry_facts {
    unsigned mode;
    unsigned user;
    unsigned group;
};

entry_facts facts_of(const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return {0, 0, 0};
    return {static_cast<unsigned>(st.st_mode & 07777), static_cast<unsigned>(st.st_uid),
            static_cast<unsigned>(st.st_gid)};
}

// Modes and owners as each extractor gives them back: as root exactly,
// owners by name (by number with --numeric-owner, not at all with
// --no-same-owner); for another user the bits less the umask, read-only
// staying read-only, set-id bits only with -p; the self-extractor by its
// own rule (owner-writable, never set-id, owners untouched).
TEST_F(as_nobody, modes_and_owners_as_each_extractor_restores_them) {
    if (!can_switch()) GTEST_SKIP() << "needs root and setpriv to own files as others";
    open_to_nobody();
    const fs::path t = at("tree");
    fs::create_directories(t / "locked");
    write_file(t / "locked" / "inside", "in a read-only folder");
    write_file(t / "plain", "plain");
    write_file(t / "read_only", "read only");
    write_file(t / "set_id", "#!/bin/sh\n");
    ASSERT_EQ(::chmod((t / "plain").c_str(), 0664), 0);
    ASSERT_EQ(::chmod((t / "read_only").c_str(), 0444), 0);
    ASSERT_EQ(::chmod((t / "set_id").c_str(), 04755), 0);
    ASSERT_EQ(::chmod((t / "locked").c_str(), 0555), 0);
    ASSERT_EQ(::chown((t / "plain").c_str(), 1, 1), 0);  // daemon's on Debian
    // Stored owners by name and number: a name this system knows, with
    // another number, and one it does not know.
    ASSERT_EQ(velk({"create", "-q", "a.velk", "tree"}).code, 0);
    ASSERT_EQ(velk({"create", "-q", "--owner=daemon:4242", "--group=nobody-knows:4343", "named.velk", "tree"}).code, 0);
    ASSERT_EQ(velk({"sfx", "-q", "--target=linux", "setup", "tree"}).code, 0);
    result l = velk({"list", "-l", "named.velk"});
    EXPECT_NE(l.out.find(" -rwsr-xr-x  daemon/nobody-knows "), std::string::npos) << l.out;
    EXPECT_NE(l.out.find(" dr-xr-xr-x  daemon/nobody-knows "), std::string::npos) << l.out;
    result j = velk({"list", "--json", "a.velk", "tree/plain"});
    EXPECT_NE(j.out.find(R"("mode":"0664","uid":1,"gid":1,"owner":"daemon","group":"daemon",)"), std::string::npos)
        << j.out;
    const std::string nobody_with_umask_077 =
        "umask 077; exec /usr/bin/setpriv --reuid=nobody --regid=nogroup --clear-groups \"$0\" \"$@\"";
    const unsigned nobody = 65534;
    const struct {
        const char* name;
        std::vector<std::string> words;  // a shell's, run in work
        entry_facts plain, read_only, set_id, locked;
    } cases[] = {
        {"root", {velk_path(), "extract", "-q", "a.velk", "-o", "out"}, {0664, 1, 1}, {0444, 0, 0}, {04755, 0, 0},
         {0555, 0, 0}},
        {"root_no_same_owner", {velk_path(), "extract", "-q", "--no-same-owner", "a.velk", "-o", "out"}, {0664, 0, 0},
         {0444, 0, 0}, {04755, 0, 0}, {0555, 0, 0}},
        {"root_by_name", {velk_path(), "extract", "-q", "named.velk", "-o", "out"}, {0664, 1, 4343}, {0444, 1, 4343},
         {04755, 1, 4343}, {0555, 1, 4343}},
        {"root_by_number", {velk_path(), "extract", "-q", "--numeric-owner", "named.velk", "-o", "out"},
         {0664, 4242, 4343}, {0444, 4242, 4343}, {04755, 4242, 4343}, {0555, 4242, 4343}},
        {"nobody_umask_077", {"/bin/sh", "-c", nobody_with_umask_077, velk_path(), "extract", "-q", "a.velk", "-o", "out"},
         {0600, nobody, nobody}, {0400, nobody, nobody}, {0700, nobody, nobody}, {0500, nobody, nobody}},
        {"nobody_preserving", {"/bin/sh", "-c", nobody_with_umask_077, velk_path(), "extract", "-q", "-p", "a.velk", "-o", "out"},
         {0664, nobody, nobody}, {0444, nobody, nobody}, {04755, nobody, nobody}, {0555, nobody, nobody}},
        {"linux_stub_as_root", {"/bin/sh", "-c", "mkdir out && cd out && exec ../setup -q"}, {0664, 0, 0},
         {0644, 0, 0}, {0755, 0, 0}, {0755, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> rest(c.words.begin() + 1, c.words.end());
        result x = run(work(), c.words.front(), rest);
        ASSERT_EQ(x.code, 0) << x.err << x.out;
        const fs::path out = at("out") / "tree";
        for (const auto& [name, expected] : std::vector<std::pair<std::string, entry_facts>>{
                 {"plain", c.plain}, {"read_only", c.read_only}, {"set_id", c.set_id}, {"locked", c.locked}}) {
            const entry_facts got = facts_of(out / name);
            EXPECT_EQ(got.mode, expected.mode) << name;
            EXPECT_EQ(got.user, expected.user) << name;
            EXPECT_EQ(got.group, expected.group) << name;
        }
        EXPECT_EQ(read_file(out / "locked" / "inside"), "in a read-only folder");
        fs::permissions(out / "locked", fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(at("out"));
    }
    // Extracting again over a read-only folder that the first run left.
    for (int run_number = 0; run_number < 2; ++run_number) {
        result x = velk_as_nobody({"extract", "-q", "--overwrite=all", "a.velk", "-o", "again"});
        ASSERT_EQ(x.code, 0) << run_number << ": " << x.err;
    }
    EXPECT_EQ(facts_of(at("again") / "tree" / "locked").mode, 0555u);
    EXPECT_EQ(read_file(at("again") / "tree" / "locked" / "inside"), "in a read-only folder");
    fs::permissions(at("again") / "tree" / "locked", fs::perms::owner_all, fs::perm_options::add);
}

}  // namespace
}  // namespace velmora::test
