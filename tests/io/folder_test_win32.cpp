// What io::folder guarantees on Windows beyond the shared contract: hard
// links, read-only entries, reparse points, private folders, files held
// open by other programs, and depths beyond the classic path limit.
#include <windows.h>
#include <aclapi.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "io/exception.h"
#include "io/folder.h"
#include "io/item.h"
#include "io/metadata.h"
#include "io_support.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using velmora::test::read_file;
using velmora::test::to_io;
using velmora::test::write_file;

// Wine's ntdll exports this function and that of Windows does not. The library is loaded in every
// process, so looking up its module is enough and nothing has to be released.
bool under_wine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

// The attributes are those of the entry itself, not of what it points to. INVALID_FILE_ATTRIBUTES
// has all bits set, so without the first test a missing entry would pass for a reparse point.
bool is_reparse_point(const fs::path& p) {
    DWORD a = GetFileAttributesW(p.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Makes `link` in `dir` a reparse point to the folder `sibling` beside
// `dir`: a junction where the file system takes one, and under Wine,
// which makes neither junctions nor symbolic links, a link of its Unix
// file system, which it shows as a reparse point. Returns why not when
// neither works.
std::string make_folder_link(const fs::path& dir, const std::wstring& link, const std::wstring& sibling) {
    const fs::path at = dir / link;
    // A junction is an ordinary empty folder that gets reparse data afterwards, so the folder has
    // to be there first.
    if (CreateDirectoryW(at.c_str(), nullptr)) {
        // Windows opens a folder this way only with backup semantics, and the second flag makes
        // the handle stand for the entry itself instead of a target.
        HANDLE h = CreateFileW(at.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            // A mount point's data: the NT name to substitute, then an
            // empty name to print.
            std::wstring substitute = L"\\??\\" + (dir.parent_path() / sibling).wstring();
            // Eight bytes of header (tag, length, reserved), eight for two offset and length
            // pairs, then both names, each with a terminating zero. A substitute name of 20
            // characters gives 16 + 22 * 2 = 60 bytes.
            std::vector<unsigned char> data(8 + 8 + (substitute.size() + 2) * sizeof(wchar_t));
            auto put16 = [&](std::size_t offset, std::size_t v) {
                WORD w = static_cast<WORD>(v);
                std::memcpy(data.data() + offset, &w, 2);
            };
            DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
            std::memcpy(data.data(), &tag, 4);
            // The length leaves out the header of eight bytes: 52 in the example of 60.
            put16(4, data.size() - 8);
            put16(8, 0);
            // Name lengths are in bytes and without the terminator: 40 for 20 characters.
            put16(10, substitute.size() * sizeof(wchar_t));
            // The empty print name begins behind the terminator of the first name, at byte 42 for
            // 20 characters. Its length, set next, is 0.
            put16(12, (substitute.size() + 1) * sizeof(wchar_t));
            put16(14, 0);
            // Only the characters are copied. The vector starts out as zeros, which already
            // supplies both terminators.
            std::memcpy(data.data() + 16, substitute.c_str(), substitute.size() * sizeof(wchar_t));
            DWORD got = 0;
            // The outcome is not read from this call: is_reparse_point below decides whether the
            // junction came about.
            DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, data.data(), static_cast<DWORD>(data.size()), nullptr, 0,
                            &got, nullptr);
            // The handle shares nothing, so the folder could not be removed below while it is
            // open.
            CloseHandle(h);
        }
        if (is_reparse_point(at)) return "";
        // The plain folder has to go before ln runs: given an existing folder as the link's name,
        // ln would put the link inside it.
        RemoveDirectoryW(at.c_str());
    }
    if (!under_wine()) return "this file system makes no junctions";
    // Z: is where Wine by default shows the Unix root. A relative target counts from the folder
    // that holds the link, so "../outside" made in "dest" leads to the "outside" beside it.
    std::wstring command = L"Z:\\bin\\ln -s ../" + sibling + L" " + link;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // CreateProcessW may write into its command line, hence the string's own buffer and not a
    // literal. The working folder `dir` is what puts the bare link name in the right place.
    if (!CreateProcessW(L"Z:\\bin\\ln", command.data(), nullptr, nullptr, FALSE, 0, nullptr, dir.c_str(), &si, &pi))
        return "Wine makes no junction, and cannot run ln here";
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    // Wine does not wait for a Unix process: the link is looked for until
    // it is there (ln takes milliseconds).
    for (int i = 0; i < 500 && !is_reparse_point(at); ++i) Sleep(10);
    // The loop above gives up after 500 waits of 10 milliseconds, about five seconds. The entry is
    // looked at once more, since the loop ends in the same way on success and on timeout.
    if (!is_reparse_point(at)) return "Wine does not show the Unix link as a reparse point";
    return "";
}

// Sorting makes the comparison independent of the order in which the folder lists its entries.
std::vector<std::string> sorted_names(const io::folder& f) {
    std::vector<std::string> names;
    for (const any::string& n : f.list()) names.push_back(n.narrow());
    std::sort(names.begin(), names.end());
    return names;
}

// Writes `bytes` to a new file `name` through the folder.
void create_with(const io::folder& f, const any::string& name, const std::string& bytes) {
    io::file owner(f.path_of(name));
    f.create_file(name, owner.data());
    owner.data().write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    owner.data().close();
}

TEST(folder_win32, a_replacement_changes_the_name_and_never_the_other_names) {
    velmora::test::temp_dir dir;
    write_file(dir / "old", "old bytes");
    ASSERT_TRUE(CreateHardLinkW((dir / "other").c_str(), (dir / "old").c_str(), nullptr));
    // Attributes belong to the file and not to one of its names, so both "old" and "other" are
    // read-only now, and the replacement has to get past that.
    SetFileAttributesW((dir / "old").c_str(), FILE_ATTRIBUTE_READONLY);
    io::folder f = io::folder::open(to_io(dir.path()));

    io::file part(f.path());
    any::string name = f.create_temporary_file(part.data());
    part.data().write("new bytes", 9);
    io::item_metadata m;
    m.modified_present = true;
    m.modified = io::unix_epoch + 10000000ull * 1000000000ull;
    m.attributes_present = true;
    // Read-only is asked for on purpose, to show below that it does not arrive on the file.
    m.attributes = io::attribute::read_only | io::attribute::archive;
    // The metadata goes on before the rename, while the temporary file is still open. The rename
    // then carries the time along to the name "old".
    part.data().store_metadata(m);
    part.data().close();

    // Taken names stay without the replace flag.
    EXPECT_FALSE(f.rename(name, f, any::string(u"old"), false));
    EXPECT_EQ(read_file(dir / "old"), "old bytes");
    EXPECT_TRUE(f.rename(name, f, any::string(u"old"), true));
    EXPECT_EQ(read_file(dir / "old"), "new bytes");
    EXPECT_EQ(read_file(dir / "other"), "old bytes");
    // Just the two names are left, so the temporary one went away with the rename.
    EXPECT_EQ(sorted_names(f), (std::vector<std::string>{"old", "other"}));
    // Read-only is never put on a file through its handle (it would stop
    // the rename); the time is.
    io::entry_status s = f.status(any::string(u"old"));
    EXPECT_EQ(s.modified, m.modified);
    EXPECT_EQ(GetFileAttributesW((dir / "old").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    // Before the replacement both names stood for one file. Different entries show that "old" now
    // stands for another one.
    EXPECT_NE(s.entry, f.status(any::string(u"other")).entry);
    // Where the system replaces read-only files itself, the other name
    // keeps the attribute too.
    if (!under_wine()) {
        // Clearing the attribute in order to replace "old" would show here, because the old file
        // lives on under "other".
        EXPECT_NE(GetFileAttributesW((dir / "other").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    }
}

TEST(folder_win32, entries_that_are_no_plain_file_or_folder_name) {
    velmora::test::temp_dir dir;
    write_file(dir / "file", "abc");
    fs::create_directory(dir / "folder");
    io::folder f = io::folder::open(to_io(dir.path()));
    io::file owner(f.path_of(any::string(u"x")));
    // Beyond the shared contract, a colon, which would name a stream of a file, and a backslash,
    // which separates components on Windows, are refused as well.
    for (const char16_t* name : {u"a:stream", u"folder\\x", u"..", u"", u"a/b"}) {
        velmora::test::expect_io_error([&] { f.create_file(any::string(name), owner.data()); }, "io::folder",
                                       "unsafe item name", 0);
    }
    EXPECT_EQ(read_file(dir / "file"), "abc");
    // Windows finds "file" under the name "FILE", so creation fails with 80, file exists. The
    // message carries the name as it was asked for.
    velmora::test::expect_io_error([&] { f.create_file(any::string(u"FILE"), owner.data()); }, "io::folder",
                                   velmora::test::system_what("cannot create", f.path_of(any::string(u"FILE")), 80),
                                   80);
    velmora::test::expect_io_error([&] { f.open_folder(any::string(u"file")); }, "io::folder",
                                   velmora::test::shown(f.path_of(any::string(u"file"))) + " is not a folder", 0);
    // `made` starts as true so that the check shows make_folder writing false into it. "Folder"
    // finds the "folder" made above, by the same rule of case.
    bool made = true;
    io::folder again = f.make_folder(any::string(u"Folder"), made);
    EXPECT_FALSE(made);
    EXPECT_EQ(again.status(any::string(u"x")).kind, io::entry_kind::missing);
    // remove_file does not take folders, not even empty ones: the system's 5, access denied, comes
    // through.
    velmora::test::expect_io_error([&] { f.remove_file(any::string(u"folder")); }, "io::folder",
                                   velmora::test::system_what("cannot delete", f.path_of(any::string(u"folder")), 5),
                                   5);
}

TEST(folder_win32, a_reparse_point_is_never_entered) {
    velmora::test::temp_dir dir;
    fs::create_directory(dir / "outside");
    write_file(dir / "outside" / "precious", "keep");
    fs::create_directory(dir / "dest");
    // "outside" lies beside "dest", as make_folder_link expects of a sibling. Where no link can be
    // made there is nothing to test, and the reason goes into the skip message.
    std::string why = make_folder_link(dir / "dest", L"swapped", L"outside");
    if (!why.empty()) GTEST_SKIP() << why;

    io::folder dest = io::folder::open(to_io(dir / "dest"));
    const any::string link(u"swapped");
    EXPECT_EQ(dest.status(link).kind, io::entry_kind::link);
    velmora::test::expect_io_error([&] { dest.open_folder(link); }, "io::folder",
                                   velmora::test::shown(dest.path_of(link)) + " is a link; not followed", 0);
    bool made = true;
    EXPECT_THROW(dest.make_folder(link, made), io::exception);
    io::folder_tree tree(io::folder::open(to_io(dir / "dest")));
    // Adding a node by name alone opens nothing that could fail here. The refusal comes when
    // handle() has to open the folder.
    io::folder_tree::node n = tree.add(io::folder_tree::top, link);
    EXPECT_THROW(tree.handle(n), io::exception);
    io::file owner(dest.path_of(link));
    EXPECT_THROW(dest.create_file(link, owner.data()), io::exception);
    // Removing takes the link, never what is behind it. Wine opens the
    // folder behind a Unix link and refuses to delete that: the removal
    // fails there, and still nothing behind it goes.
    if (under_wine()) {
        EXPECT_THROW(dest.remove_tree(link), io::exception);
    } else {
        dest.remove_tree(link);
        EXPECT_EQ(dest.status(link).kind, io::entry_kind::missing);
    }
    // Checked under Wine and on Windows alike, and after all the attempts above, so that it covers
    // each of them.
    EXPECT_EQ(read_file(dir / "outside" / "precious"), "keep");
}

TEST(folder_win32, remove_tree_takes_read_only_entries_and_leaves_the_rest) {
    velmora::test::temp_dir dir;
    fs::create_directories(dir / "tree" / "a" / "b");
    write_file(dir / "tree" / "a" / "b" / "locked", "x");
    write_file(dir / "tree" / "top", "y");
    write_file(dir / "beside", "z");
    // Set after the files are written. Windows refuses to delete read-only files, and read-only
    // folders as well, so the tree holds one of each.
    SetFileAttributesW((dir / "tree" / "a" / "b" / "locked").c_str(), FILE_ATTRIBUTE_READONLY);
    SetFileAttributesW((dir / "tree" / "a").c_str(), FILE_ATTRIBUTE_READONLY);
    io::folder f = io::folder::open(to_io(dir.path()));
    f.remove_tree(any::string(u"tree"));
    EXPECT_FALSE(fs::exists(dir / "tree"));
    EXPECT_EQ(read_file(dir / "beside"), "z");
    f.remove_tree(any::string(u"tree"));  // nothing there: nothing to do
    // remove_file has to get past the attribute just as remove_tree does.
    SetFileAttributesW((dir / "beside").c_str(), FILE_ATTRIBUTE_READONLY);
    f.remove_file(any::string(u"beside"));
    EXPECT_FALSE(fs::exists(dir / "beside"));
}

TEST(folder_win32, three_hundred_levels_far_beyond_the_path_limit) {
    velmora::test::temp_dir dir;
    constexpr int depth = 300;
    io::folder_tree tree(io::folder::open(to_io(dir.path())), 16);
    // The list begins with the top, so chain[i] is the folder i levels down: chain[1] is "level0",
    // and chain[3] is "level2", which holds "level3".
    std::vector<io::folder_tree::node> chain{io::folder_tree::top};
    for (int i = 0; i < depth; ++i) {
        any::string name = any::string::from_narrow(("level" + std::to_string(i)).c_str());
        bool made = false;
        // Each level is made through the handle of the one above and by its single name, so no
        // long path has to be given.
        io::folder opened = tree.handle(chain.back()).make_folder(name, made);
        ASSERT_TRUE(made);
        chain.push_back(tree.add(chain.back(), name, std::move(opened)));
    }
    // The names alone come to 10 * 6 + 90 * 7 + 200 * 8 = 2290 characters, many times the classic
    // limit of 260.
    EXPECT_GT(tree.path(chain.back()).text().wide().size(), 2000u);
    create_with(tree.handle(chain.back()), any::string(u"deep"), "bottom");
    // Back near the top (its handle long closed) and down again.
    EXPECT_EQ(tree.handle(chain[3]).status(any::string(u"level3")).kind, io::entry_kind::directory);
    EXPECT_EQ(tree.handle(chain.back()).status(any::string(u"deep")).size, 6u);
}

TEST(folder_win32, remove_tree_of_three_hundred_levels) {
    velmora::test::temp_dir dir;
    fs::path at = dir.path();
    for (int i = 0; i < 300; ++i) {
        at /= "level" + std::to_string(i);
        // Beyond 248 characters a folder needs the long form of its path.
        ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + at.wstring()).c_str(), nullptr)) << i;
    }
    // The prefix switches off the usual rewriting of paths, so it works only with an absolute path
    // written with backslashes.
    write_file(fs::path(L"\\\\?\\" + (at / "deep").wstring()), "bottom");
    // A read-only file at the very bottom makes the removal deal with the attribute at full depth
    // too.
    SetFileAttributesW((L"\\\\?\\" + (at / "deep").wstring()).c_str(), FILE_ATTRIBUTE_READONLY);
    io::folder top = io::folder::open(to_io(dir.path()));
    top.remove_tree(any::string(u"level0"));
    EXPECT_TRUE(top.list().empty());
}

TEST(folder_win32, names_in_any_script) {
    velmora::test::temp_dir dir;
    io::folder f = io::folder::open(to_io(dir.path()));
    const any::string folder_name(u"\u00DCbersicht \u65E5\u672C");
    // The last character before the extension lies beyond 16 bits and takes two units in UTF-16,
    // so a conversion that goes unit by unit would damage it.
    const any::string file_name(u"\u0444\u0430\u0439\u043B \U0001F600.txt");
    bool made = false;
    io::folder inner = f.make_folder(folder_name, made);
    EXPECT_TRUE(made);
    create_with(inner, file_name, "text");
    const fs::path on_disk = dir.path() / fs::path(folder_name.wide()) / fs::path(file_name.wide());
    EXPECT_EQ(read_file(on_disk), "text");
    std::vector<any::string> names = inner.list();
    ASSERT_EQ(names.size(), 1u);
    // Compared as UTF-16, in which the name was given, so that no conversion to narrow text can
    // hide a difference.
    EXPECT_EQ(names[0].wide(), file_name.wide());
    EXPECT_TRUE(inner.rename(file_name, f, file_name, false));
    EXPECT_EQ(f.status(file_name).size, 4u);
}

TEST(folder_win32, a_file_held_open_without_sharing_deletion_is_in_use) {
    velmora::test::temp_dir dir;
    write_file(dir / "held", "abc");
    write_file(dir / "old", "old");
    io::folder f = io::folder::open(to_io(dir.path()));
    // Reading and writing are shared but deletion is not. Renaming and deleting both need the
    // right to delete, so both run into a sharing violation while this handle is open.
    HANDLE other = CreateFileW((dir / "held").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    // "old" is taken, which without the flag would otherwise give a plain false. The exception is
    // expected either way, so the held source counts before the taken target.
    for (bool replace : {false, true}) {
        try {
            f.rename(any::string(u"held"), f, any::string(u"old"), replace);
            ADD_FAILURE() << "renamed a file held open";
        } catch (const io::exception& e) {
            EXPECT_TRUE(io::in_use(e)) << e.what();
            // The message has to name the file that is held, not only the failure.
            EXPECT_NE(std::string(e.what()).find("held"), std::string::npos) << e.what();
        }
    }
    try {
        f.remove_file(any::string(u"held"));
        ADD_FAILURE() << "removed a file held open";
    } catch (const io::exception& e) {
        EXPECT_TRUE(io::in_use(e)) << e.what();
    }
    // Released before the last rename, which succeeds with the same names and so shows that the
    // open handle was the only obstacle.
    CloseHandle(other);
    EXPECT_EQ(read_file(dir / "held"), "abc");
    EXPECT_EQ(read_file(dir / "old"), "old");
    // Access denied is a failure of another kind and must not pass for a file in use.
    EXPECT_FALSE(io::in_use(io::exception("cannot open", "io::folder", ERROR_ACCESS_DENIED)));
    EXPECT_TRUE(f.rename(any::string(u"held"), f, any::string(u"old"), true));
}

TEST(folder_win32, a_private_folder_lets_in_its_user_alone) {
    velmora::test::temp_dir dir;
    io::folder f = io::folder::open(to_io(dir.path()));
    bool made = false;
    io::folder inner = f.make_folder(any::string(u"staging"), made, true);
    ASSERT_TRUE(made);
    // The folder must still let its own user create files in it.
    create_with(inner, any::string(u"inside"), "x");

    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    // The call allocates the descriptor, and `dacl` points into it. So `sd` is freed only after
    // the last look at the entries, or on the way out to a skip.
    ASSERT_EQ(GetNamedSecurityInfoW((dir / "staging").c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                    nullptr, &dacl, nullptr, &sd),
              DWORD{ERROR_SUCCESS});
    if (dacl == nullptr && under_wine()) {
        LocalFree(sd);
        GTEST_SKIP() << "Wine keeps no security descriptor on this file system";
    }
    // A missing list would mean full access for everyone, the opposite of a private folder.
    ASSERT_NE(dacl, nullptr);
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    // The buffer takes the TOKEN_USER structure and the SID behind it. A SID has at most 68 bytes,
    // so 256 are enough. `me` points into this buffer, which therefore has to outlive the loop.
    std::vector<unsigned char> user(256);
    DWORD need = 0;
    ASSERT_TRUE(GetTokenInformation(token, TokenUser, user.data(), static_cast<DWORD>(user.size()), &need));
    CloseHandle(token);
    PSID me = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(sd, &control, &revision);
    if ((control & SE_DACL_PROTECTED) == 0 && under_wine()) {
        LocalFree(sd);
        GTEST_SKIP() << "Wine keeps no security descriptor of a folder's own here (it shows its default one)";
    }
    // Protected means that inheritable entries of the parent folder are kept out. Without it
    // others could get in by way of the parent.
    EXPECT_NE(control & SE_DACL_PROTECTED, 0);
    // Every entry that applies to the folder itself is the user's.
    int mine = 0;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        ASSERT_TRUE(GetAce(dacl, i, &ace));
        auto* header = static_cast<ACE_HEADER*>(ace);
        // Such an entry only passes to things made inside and grants nothing on the folder itself.
        if (header->AceFlags & INHERIT_ONLY_ACE) continue;
        ASSERT_EQ(header->AceType, ACCESS_ALLOWED_ACE_TYPE);
        // SidStart is the first part of a SID stored in place at the end of the entry, so its
        // address is the address of the SID.
        EXPECT_TRUE(EqualSid(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart, me));
        ++mine;
    }
    // The count matters too: an empty list would pass the loop and yet let nobody in.
    EXPECT_EQ(mine, 1);
    LocalFree(sd);
}

TEST(folder_win32, a_folder_gets_its_time_through_its_handle) {
    velmora::test::temp_dir dir;
    io::folder f = io::folder::open(to_io(dir.path()));
    bool made = false;
    io::folder inner = f.make_folder(any::string(u"dated"), made);
    io::item_metadata m;
    m.modified_present = true;
    // 1234567890 seconds after the epoch, in units of 100 nanoseconds: 13 February 2009.
    m.modified = io::unix_epoch + 10000000ull * 1234567890ull;
    m.attributes_present = true;
    // Of these, hidden has to arrive and read-only must not, the same rule as for files.
    m.attributes = io::attribute::directory | io::attribute::read_only | io::attribute::hidden;
    inner.store_metadata(m);
    EXPECT_EQ(f.status(any::string(u"dated")).modified, m.modified);
    DWORD a = GetFileAttributesW((dir / "dated").c_str());
    EXPECT_NE(a & FILE_ATTRIBUTE_HIDDEN, 0u);
    EXPECT_EQ(a & FILE_ATTRIBUTE_READONLY, 0u);
}

}  // namespace
