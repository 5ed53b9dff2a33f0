/*
 * Checks how items and folders come to a name that they can have on disk, and how they are then
 * created and removed. An item carries its path with it, and repairing or numbering changes that
 * path in place, so most tests compare both the returned flag and the path afterwards. Tests that
 * touch the disk work in a temporary folder of their own, filled beforehand with the names that
 * are to be taken. Where Windows and POSIX differ, the expected values are chosen by a constant or
 * by conditional rows.
 */
#include "io/item.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io_support.h"
#include "support/temp_dir.h"

namespace {

using velmora::test::expect_io_error;
using velmora::test::shown;
using velmora::test::system_what;
using velmora::test::to_io;
using velmora::test::write_file;

#ifdef _WIN32
// Lets a test compile the same way on both systems and choose only its expected value.
constexpr bool windows = true;
#else
constexpr bool windows = false;
#endif

TEST(item, resolve_name_conflict_numbers_before_the_extension) {
    struct row {
        const char* name;
        std::vector<const char*> taken;  // besides the name itself
        const char* resolved;
    };
    const row rows[] = {
        {"Report.txt", {}, "Report_1.txt"},
        {"Report.txt", {"Report_1.txt"}, "Report_2.txt"},
        {"archive.tar.gz", {}, "archive.tar_1.gz"},
        // A hidden file stays hidden.
        {".profile", {}, ".profile_1"},
        {".config.old", {}, ".config_1.old"},
        {"Makefile", {}, "Makefile_1"},
        // Numbers of more than one digit, in the right order.
        {"n.x", {"n_1.x", "n_2.x", "n_3.x", "n_4.x", "n_5.x", "n_6.x", "n_7.x", "n_8.x", "n_9.x", "n_10.x", "n_11.x"},
         "n_12.x"},
    };
    // Each row gets a fresh folder, so names taken in one row cannot push the numbers up in
    // another. For "Report.txt" with "Report_1.txt" taken, 1 is tried and found in use, then 2 is
    // free. The number goes before the last dot only, and a dot at the very start does not begin
    // an extension.
    for (const row& r : rows) {
        velmora::test::temp_dir dir;
        write_file(dir / r.name, "");
        for (const char* t : r.taken) write_file(dir / t, "");
        io::item item(to_io(dir / r.name));
        // True means that the path was changed. 999 is the highest number that may be tried, far
        // above what the rows need.
        EXPECT_TRUE(item.resolve_name_conflict(999)) << r.name;
        EXPECT_EQ(item.path(), to_io(dir / r.resolved));
    }
}

TEST(item, resolve_name_conflict_of_a_free_name_changes_nothing) {
    velmora::test::temp_dir dir;
    io::item item(to_io(dir / "free.txt"));
    EXPECT_FALSE(item.resolve_name_conflict(999));
    EXPECT_EQ(item.path(), to_io(dir / "free.txt"));
}

TEST(item, resolve_name_conflict_gives_up_at_the_limit) {
    velmora::test::temp_dir dir;
    // With a limit of 3, the name itself and all three numbered ones are taken, so no candidate is
    // left.
    for (const char* name : {"a.b", "a_1.b", "a_2.b", "a_3.b"}) write_file(dir / name, "");
    io::item item(to_io(dir / "a.b"));
    expect_io_error([&] { item.resolve_name_conflict(3); }, "io::item",
                    "cannot resolve name conflict for " + shown(to_io(dir / "a_3.b")), 0);
    // The path is not put back on failure. It stays at the last name tried, which is also the one
    // in the message.
    EXPECT_EQ(item.path(), to_io(dir / "a_3.b"));
}

TEST(item, repair_touches_only_the_items_own_name) {
    // Each bad character becomes one underscore, but only in the last component: the bar in the
    // folder's name stays.
    io::item item(io::path(any::string(u"C:\\odd|dir\\x?y*z")));
    EXPECT_TRUE(item.repair_names());
    EXPECT_EQ(item.path(), io::path(any::string(u"C:\\odd|dir\\x_y_z")));
    EXPECT_FALSE(item.repair_names());
    // Five characters, a control character among them, give five underscores.
    io::item control(io::path(any::string(u"C:\\dir\\\x1f\"<>:")));
    EXPECT_TRUE(control.repair_names());
    EXPECT_EQ(control.path().last().wide(), u"_____");

    // Names the system reserves: devices (any case, any extension, spaces
    // before the extension) and trailing dots and spaces.
    struct reserved {
        std::u16string_view name;
        std::u16string_view windows;  // the repaired name on Windows
    };
    // The part before the first dot decides about devices: "Aux.tar.gz" is one and "a.CON" is not.
    // The underscore goes right behind the device name, before spaces and extension. Each trailing
    // dot or space becomes an underscore of its own, so "x.txt. ." ends in three, and in "lpt1."
    // that one underscore also ends the likeness to a device. "COM10" has a digit too many, and
    // names made only of dots and spaces stay as they are.
    const reserved names[] = {
        {u"CON", u"CON_"},           {u"prn.txt", u"prn_.txt"},     {u"Aux.tar.gz", u"Aux_.tar.gz"},
        {u"nul  .x", u"nul_  .x"},   {u"COM9", u"COM9_"},           {u"lpt1.", u"lpt1_"},
        {u"COM\u00B9", u"COM\u00B9_"}, {u"CONIN$", u"CONIN$_"},     {u"NUL.", u"NUL_"},
        {u"a.", u"a_"},              {u"a b  ", u"a b__"},          {u"x.txt. .", u"x.txt___"},
        {u"COM10", u"COM10"},        {u"CONSOLE.txt", u"CONSOLE.txt"}, {u"xCON", u"xCON"},
        {u"a.CON", u"a.CON"},        {u"...", u"..."},              {u" . ", u" . "},
        {u"..", u".."},
    };
    for (const reserved& n : names) {
        io::item item(io::path(any::string(u"C:\\dir")));
        // Appended as one component, so that the name reaches the item as it stands.
        item.path().append(any::string(std::u16string(n.name)));
        // Outside Windows the name itself is expected, and repair_names then has to return false.
        const std::u16string expected(windows ? n.windows : n.name);
        EXPECT_EQ(item.repair_names(), expected != n.name);
        EXPECT_EQ(item.path().last().wide(), expected);
    }
}

TEST(item, a_plain_item_cannot_be_created) {
    io::item item(io::path(any::string(u"x")));
    expect_io_error([&] { item.create(false); }, "io::item", "cannot be created generically", 0);
}

TEST(item, queries_tell_files_and_folders_apart) {
    velmora::test::temp_dir dir;
    write_file(dir / "f", "");
    EXPECT_TRUE(io::item(to_io(dir / "f")).exists());
    EXPECT_FALSE(io::item(to_io(dir / "f")).is_directory());
    EXPECT_TRUE(io::item(to_io(dir.path())).is_directory());
    EXPECT_FALSE(io::item(to_io(dir / "none")).exists());
    EXPECT_FALSE(io::item().exists());
}

TEST(directory, create_makes_repairs_and_numbers_folders) {
    velmora::test::temp_dir dir;
    io::directory plain(to_io(dir / "plain"));
    // The result tells whether the path had to change, not whether a folder was made: it is false
    // both for a new folder and for one that was there.
    EXPECT_FALSE(plain.create());
    EXPECT_TRUE(plain.is_directory());
    EXPECT_FALSE(plain.create()) << "an existing folder is left as it is";

    write_file(dir / "a_b", "a file");
    io::directory odd(to_io(dir.path()));
    // append keeps "a/b" as a single component, where a parsed path would have two. The slash is
    // repaired to "a_b", a file has that name, and so the folder becomes "a_b_1".
    odd.path().append(any::string(u"a/b"));
    EXPECT_TRUE(odd.create());
    EXPECT_EQ(odd.path(), to_io(dir / "a_b_1"));
    EXPECT_TRUE(odd.is_directory());
    EXPECT_FALSE(std::filesystem::exists(dir / "a"));

    EXPECT_FALSE(io::directory().create());
}

// Names that the system would take for another place: a stream of another
// item, a device, or the name without its trailing dots. Each folder gets a
// name of its own and leaves what exists alone.
TEST(directory, create_repairs_names_the_system_takes_for_another_place) {
    struct row {
        std::u16string_view name;
        const char* existing;  // a folder made before, or null
        const char* created;
    };
    // On Windows "b." would lead to the existing "b", so it has to become "b_" instead of taking
    // that folder over. "b " is repaired to "b_", finds this taken and goes on to "b__1". On the
    // other systems these names are ordinary and stay.
    const row rows[] = {
#ifdef _WIN32
        {u"colon:name", nullptr, "colon_name"},
        {u"colon:name", "colon", "colon_name"},
        {u"NUL", nullptr, "NUL_"},
        {u"Com3.d", nullptr, "Com3_.d"},
        {u"CONOUT$", nullptr, "CONOUT$_"},
        {u"b.", "b", "b_"},
        {u"b ", "b_", "b__1"},
#else
        {u"colon:name", nullptr, "colon:name"},
        {u"NUL", nullptr, "NUL"},
        {u"b.", "b", "b."},
#endif
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.created);
        velmora::test::temp_dir dir;
        if (r.existing) std::filesystem::create_directory(dir / r.existing);
        io::directory folder(to_io(dir.path()));
        folder.path().append(any::string(std::u16string(r.name)));
        EXPECT_FALSE(folder.exists()) << "what the system finds there is not this folder";
        folder.create();
        EXPECT_EQ(folder.path(), to_io(dir / r.created));
        EXPECT_TRUE(std::filesystem::is_directory(dir / r.created));
        // Counts the entries, so that a stray folder or file made on the way would show: one for
        // the new folder, and one more if the row made a folder before.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()),
                  r.existing ? 2 : 1);
    }
}

TEST(item, a_drive_designator_names_the_drive) {
    // "C:" alone is the drive's current folder, never a stream to repair.
    io::directory drive(io::path(any::string(u"C:")));
    EXPECT_FALSE(drive.name_needs_early_repair());
    io::item named(io::path(any::string(u"C:\\x:y")));
    // Behind the drive, a colon inside the name would mean a stream on Windows. Elsewhere it is a
    // character like others.
    EXPECT_EQ(named.name_needs_early_repair(), windows);
}

TEST(directory, remove_needs_an_empty_folder) {
    velmora::test::temp_dir dir;
    std::filesystem::create_directory(dir / "full");
    write_file(dir / "full" / "x", "");
    io::directory full(to_io(dir / "full"));
    // With false a failure is kept quiet, and with true the same failure raises an exception.
    EXPECT_NO_THROW(full.remove(false));
    expect_io_error([&] { full.remove(true); }, "io::directory", "cannot delete " + shown(full.path()), 0);
    std::filesystem::remove(dir / "full" / "x");
    // A plain item can remove a folder too, once that is empty.
    io::item(full.path()).remove(true);
    EXPECT_FALSE(full.exists());
}

TEST(item, create_with_parent_makes_only_the_immediate_parent) {
    velmora::test::temp_dir dir;
    io::file one(to_io(dir / "x" / "z"));
    EXPECT_FALSE(one.create_with_parent());
    // Creation leaves the file open, so it is closed before the disk is looked at.
    one.data().close();
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "x" / "z"));

    // Both "p" and "q" are missing. Only "q" is tried, which fails for want of "p", so the error
    // names the parent and not "r".
    io::directory two(to_io(dir / "p" / "q" / "r"));
    const io::path parent = to_io(dir / "p" / "q");
    expect_io_error([&] { two.create_with_parent(); }, "io::directory",
                    system_what("cannot create", parent, velmora::test::path_not_found),
                    velmora::test::path_not_found);
    EXPECT_FALSE(std::filesystem::exists(dir / "p"));
    EXPECT_EQ(two.path(), to_io(dir / "p" / "q" / "r"));

#ifdef _WIN32
    // A parent that the system finds is taken as it is named, even where
    // the name would not do for an item of its own: "out." is "out".
    std::filesystem::create_directory(dir / "out");
    io::directory inner(to_io(dir.path()));
    inner.path().append(any::string(u"out."));
    inner.path().append(any::string(u"inner"));
    // False shows that no name was changed, although "out." would be repaired if it were the
    // item's own name.
    EXPECT_FALSE(inner.create_with_parent());
    EXPECT_TRUE(std::filesystem::is_directory(dir / "out" / "inner"));
    EXPECT_FALSE(std::filesystem::exists(dir / "out_"));
#else
    // The parent of a folder at the root ("/tmp") is nothing to create.
    io::directory top(to_io(dir.path()));
    // Two components are the root and the first name below it.
    top.path().components().resize(2);
    EXPECT_FALSE(top.create_with_parent());
#endif

}

}  // namespace
