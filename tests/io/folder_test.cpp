// The contract of folders by handle, the same on every system; links and
// modes, which only POSIX makes without privileges, are at the end.
#include "io/folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "io/fork.h"
#include "io/item.h"
#include "io_support.h"
#include "support/temp_dir.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

namespace fs = std::filesystem;
using velmora::test::read_file;
using velmora::test::temp_dir;
using velmora::test::to_io;
using velmora::test::write_file;

any::string name(const char* text) { return any::string::from_narrow(text); }

// Writes `bytes` into a fresh file `n` of `f` and closes it.
void create_with(const io::folder& f, const char* n, const std::string& bytes) {
    // create_file opens the new file into file.data(), so the write and the close below work on
    // the very object that the folder filled.
    io::file file(f.path_of(name(n)));
    f.create_file(name(n), file.data());
    file.data().write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    // Closed here because the tests read the file by its path, or rename it, as soon as this
    // returns.
    file.data().close();
}

TEST(folder, creates_opens_and_lists_by_name) {
    temp_dir dir;
    io::folder top = io::folder::open(to_io(dir.path()));
    bool made = false;
    io::folder sub = top.make_folder(name("sub"), made);
    EXPECT_TRUE(made);
    // The second call finds the folder, opens it and sets `made` to false. `again` and `sub` are
    // thus two handles on one folder, and the listing through `again` below must show the file
    // made through `sub`.
    io::folder again = top.make_folder(name("sub"), made);
    EXPECT_FALSE(made);
    create_with(sub, "a.txt", "alpha");
    EXPECT_EQ(read_file(dir / "sub" / "a.txt"), "alpha");

    io::entry_status s = sub.status(name("a.txt"));
    EXPECT_EQ(s.kind, io::entry_kind::file);
    EXPECT_EQ(s.size, 5u);
    EXPECT_EQ(top.status(name("sub")).kind, io::entry_kind::directory);
    // A name that is not there is an answer of its own kind, not an exception.
    EXPECT_EQ(top.status(name("none")).kind, io::entry_kind::missing);
    EXPECT_EQ(again.list(), std::vector<any::string>{name("a.txt")});
    EXPECT_EQ(sub.path(), to_io(dir.path() / "sub"));
}

TEST(folder, creating_never_takes_an_existing_name) {
    temp_dir dir;
    write_file(dir / "old.txt", "old");
    io::folder top = io::folder::open(to_io(dir.path()));
    io::file file(top.path_of(name("old.txt")));
    EXPECT_THROW(top.create_file(name("old.txt"), file.data()), io::exception);
    // The throw alone would not show that the old file was spared: opening it could have emptied
    // it first.
    EXPECT_EQ(read_file(dir / "old.txt"), "old");
}

TEST(folder, names_that_are_not_one_component_are_refused) {
    temp_dir dir;
    io::folder top = io::folder::open(to_io(dir.path()));
    // Empty, the folder itself, its parent, and two components in one string. Even a mere query
    // refuses them, with code 0 because no system error is behind the refusal.
    for (const char* bad : {"", ".", "..", "a/b"}) {
        SCOPED_TRACE(bad);
        velmora::test::expect_io_error([&] { top.status(name(bad)); }, "io::folder", "unsafe item name", 0);
    }
}

TEST(folder, replacing_renames_over_the_old_name_and_keeps_its_other_names) {
    temp_dir dir;
    write_file(dir / "old.txt", "old");
    // The second hard link is the witness. Writing into the old file would change what both names
    // show, while a rename over old.txt leaves the old bytes under other-name.txt.
    fs::create_hard_link(dir / "old.txt", dir / "other-name.txt");
    io::folder top = io::folder::open(to_io(dir.path()));
    // The temporary name is known only once create_temporary_file returns it, so the file object
    // starts out with the folder's path.
    io::file fresh(top.path());
    const any::string temporary = top.create_temporary_file(fresh.data());
    fresh.data().write("new", 3);
    fresh.data().close();
    EXPECT_EQ(temporary.wide().rfind(u".velk-", 0), 0u);

    // Without the replace flag a taken name gives false instead of an exception, and the temporary
    // file must survive that, since the next rename uses it again.
    EXPECT_FALSE(top.rename(temporary, top, name("old.txt"), false));
    EXPECT_EQ(read_file(dir / "old.txt"), "old");
    EXPECT_TRUE(top.rename(temporary, top, name("old.txt"), true));
    EXPECT_EQ(read_file(dir / "old.txt"), "new");
    EXPECT_EQ(read_file(dir / "other-name.txt"), "old");
    EXPECT_EQ(top.status(temporary).kind, io::entry_kind::missing);
}

TEST(folder, renaming_moves_between_folders_and_never_replaces_a_folder) {
    temp_dir dir;
    fs::create_directories(dir / "into" / "taken");
    io::folder top = io::folder::open(to_io(dir.path()));
    io::folder into = top.open_folder(name("into"));
    create_with(top, "f", "f");
    EXPECT_TRUE(top.rename(name("f"), into, name("g"), false));
    EXPECT_EQ(read_file(dir / "into" / "g"), "f");
    create_with(top, "h", "h");
    // The replace flag covers files only: a folder at the target raises an exception even though
    // it is empty, and the source stays where it was.
    EXPECT_THROW(top.rename(name("h"), into, name("taken"), true), io::exception);
    EXPECT_TRUE(fs::is_directory(dir / "into" / "taken"));
    EXPECT_EQ(read_file(dir / "h"), "h");
}

TEST(folder, removes_trees_with_read_only_entries) {
    temp_dir dir;
    fs::create_directories(dir / "t" / "a" / "b");
    write_file(dir / "t" / "a" / "b" / "ro.txt", "x");
    write_file(dir / "t" / "top.txt", "y");
    fs::permissions(dir / "t" / "a" / "b" / "ro.txt", fs::perms::owner_read);
#ifndef _WIN32
    // On POSIX, deleting an entry needs write permission on the folder that holds it, and entering
    // a folder needs execute permission. So remove_tree has to change the modes on its way down.
    // `b` is changed before `a`, because an `a` without permissions would bar an ordinary user's
    // path to `b`.
    fs::permissions(dir / "t" / "a" / "b", fs::perms::owner_read | fs::perms::owner_exec);
    fs::permissions(dir / "t" / "a", fs::perms::none);
#endif
    io::folder top = io::folder::open(to_io(dir.path()));
    top.remove_tree(name("t"));
    EXPECT_FALSE(fs::exists(dir / "t"));
    top.remove_tree(name("t"));  // nothing there: nothing to do
}

TEST(folder, a_deep_chain_keeps_a_bounded_number_of_handles) {
    temp_dir dir;
    // The 4 is far below the 300 levels made here, so the tree cannot count on a handle for each
    // level staying open.
    io::folder_tree tree(io::folder::open(to_io(dir.path())), 4);
    io::folder_tree::node at = io::folder_tree::top;
    std::vector<io::folder_tree::node> chain;
    for (int depth = 0; depth < 300; ++depth) {
        bool made = false;
        io::folder next = tree.handle(at).make_folder(name("d"), made);
        // The opened folder is moved into the tree, which hands it out again through handle().
        // From here on the loop keeps only the node.
        at = tree.add(at, name("d"), std::move(next));
        chain.push_back(at);
    }
    create_with(tree.handle(at), "deep.txt", "deep");
    // Back near the top and down again: reopened from what is still open.
    EXPECT_EQ(tree.handle(chain[2]).status(name("d")).kind, io::entry_kind::directory);
    EXPECT_EQ(tree.handle(chain.back()).status(name("deep.txt")).size, 4u);
    EXPECT_EQ(tree.path(chain[1]), to_io(dir.path() / "d" / "d"));
    // Removal starts from a fresh folder handle and takes the 300 levels by the name of the first
    // one alone.
    io::folder::open(to_io(dir.path())).remove_tree(name("d"));
    EXPECT_FALSE(fs::exists(dir / "d"));
}

TEST(folder, metadata_goes_on_through_the_handle) {
    temp_dir dir;
    io::folder top = io::folder::open(to_io(dir.path()));
    io::file file(top.path_of(name("f")));
    top.create_file(name("f"), file.data());
    io::item_metadata m;
    m.modified_present = true;
    // Times count in units of 100 nanoseconds: 10000000 of them make a second, and 1000000000
    // seconds are added to the Unix epoch.
    m.modified = io::unix_epoch + 10000000ull * 1000000000ull;  // 2001-09-09
    // The time is set through the open file, so this has to come before close().
    file.data().store_metadata(m);
    file.data().close();
    EXPECT_EQ(top.status(name("f")).modified, m.modified);
    bool made = false;
    io::folder sub = top.make_folder(name("s"), made);
    sub.store_metadata(m);
    EXPECT_EQ(top.status(name("s")).modified, m.modified);
}

#ifndef _WIN32

TEST(folder, links_below_the_anchor_are_never_followed) {
    temp_dir dir;
    fs::create_directories(dir / "outside");
    write_file(dir / "outside" / "precious", "keep");
    fs::create_directories(dir / "top");
    fs::create_directory_symlink(dir / "outside", dir / "top" / "link");
    fs::create_symlink(dir / "outside" / "precious", dir / "top" / "file-link");
    // Only the anchor is opened by a path. What lies below it is reached by single names, and
    // there a link is refused.
    io::folder top = io::folder::open(to_io(dir.path() / "top"));

    velmora::test::expect_io_error([&] { top.open_folder(name("link")); }, "io::folder",
                                   velmora::test::shown(to_io(dir.path() / "top" / "link")) +
                                       " is a link; not followed",
                                   0);
    bool made = false;
    EXPECT_THROW(top.make_folder(name("link"), made), io::exception);
    io::file f(top.path_of(name("file-link")));
    // The link's target exists and could be written, so following the link would put "precious" at
    // risk. The check of its text at the end covers this call too.
    EXPECT_THROW(top.create_file(name("file-link"), f.data()), io::exception);
    // status describes the link itself and not the folder that it points to.
    EXPECT_EQ(top.status(name("link")).kind, io::entry_kind::link);
    // Removing a link removes the link, and a tree never goes through one.
    top.remove_tree(name("link"));
    top.remove_file(name("file-link"));
    EXPECT_EQ(read_file(dir / "outside" / "precious"), "keep");
    EXPECT_TRUE(fs::is_empty(dir / "top"));
}

TEST(folder, a_link_inside_a_tree_being_removed_is_removed_not_followed) {
    temp_dir dir;
    fs::create_directories(dir / "outside");
    write_file(dir / "outside" / "precious", "keep");
    fs::create_directories(dir / "t" / "a");
    // Here the link lies two levels down, so it is met during the walk and not as the name given
    // to remove_tree.
    fs::create_directory_symlink(dir / "outside", dir / "t" / "a" / "way-out");
    io::folder::open(to_io(dir.path())).remove_tree(name("t"));
    EXPECT_FALSE(fs::exists(dir / "t"));
    EXPECT_EQ(read_file(dir / "outside" / "precious"), "keep");
}

TEST(folder, a_private_folder_is_its_owners_alone) {
    temp_dir dir;
    ::umask(0);
    io::folder top = io::folder::open(to_io(dir.path()));
    bool made = false;
    // The umask is 0 while both folders are made, so the modes seen below come from make_folder
    // alone: 0700 when the third argument asks for a private folder, 0777 otherwise. With a umask
    // of 077 both would read 0700 and the test would tell nothing.
    top.make_folder(name("private"), made, true);
    top.make_folder(name("shared"), made);
    ::umask(022);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "private").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((dir / "shared").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0777u);
}

#endif

}  // namespace
