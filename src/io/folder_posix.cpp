// POSIX folders by handle: a folder is an O_DIRECTORY descriptor opened
// with O_NOFOLLOW below the anchor, and every entry is reached with the
// *at calls relative to it, so that no link swapped into the tree is ever
// followed.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "io/detail/system_error.h"
#include "io/exception.h"
#include "io/folder.h"
#include "io/fork.h"
#include "io/platform_internal.h"

namespace io {

namespace {

// Maps each folder operation onto system calls that take a descriptor and a single name, and turns
// a failing errno into an io::exception with the entry's path. Methods that take a name check it
// before the first call, since the flags against links guard only the last component of a path.
// New descriptors pass straight into a folder, which closes them, or into a fork through adopt.
// remove_tree combines these pieces with a folder_tree to walk to any depth on a bounded number of
// descriptors.
constexpr const char* where = "io::folder";

int fd_of(std::intptr_t h) { return static_cast<int>(h); }

[[noreturn]] void fail(int code, const io::path& p, const char* what) {
    raise_system_error(static_cast<std::uint32_t>(code), platform::error_text(static_cast<std::uint32_t>(code)), p,
                       what, where);
    // Keeps the noreturn promise should raise_system_error come back without throwing; this
    // message carries no path.
    throw io::exception(what, where, static_cast<std::uint32_t>(code));
}

file_time to_file_time(const timespec& t) {
    // A tick is 100 ns. The sum is signed until the end, so times before 1970 work: tv_sec -1 with
    // tv_nsec 500000000 gives minus 5000000 ticks, which lands half a second below unix_epoch.
    return unix_epoch + static_cast<std::uint64_t>(static_cast<std::int64_t>(t.tv_sec) * ticks_per_second + t.tv_nsec / 100);
}

entry_kind kind_of_mode(mode_t mode) {
    if (S_ISREG(mode)) return entry_kind::file;
    if (S_ISDIR(mode)) return entry_kind::directory;
    if (S_ISLNK(mode)) return entry_kind::link;
    // Sockets, pipes and devices.
    return entry_kind::other;
}

template <class Call>
int again_on_signal(Call call) {
    // The call must report failure as a negative result with errno set; errno is left as the last
    // attempt set it, so callers can read it afterwards.
    int r;
    do {
        r = call();
    } while (r < 0 && errno == EINTR);
    return r;
}

// Opens the folder `name` below `parent` without following a link. With
// `force_access`, a folder of ours that its mode closes to us (a command
// may leave 0000 folders) is opened for what remains to be done in it: its
// mode is widened through a handle that cannot be a link's.
int open_below(int parent, const char* name, bool force_access) {
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int f = again_on_signal([&] { return ::openat(parent, name, flags); });
#ifdef O_PATH
    // Only a permission failure is worth a second try. Where O_PATH is not defined, the EACCES
    // goes back to the caller.
    if (f < 0 && errno == EACCES && force_access) {
        // An O_PATH descriptor needs no permission on the folder itself, so it opens even at mode
        // 0000, and O_NOFOLLOW still applies.
        int path_only = ::openat(parent, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (path_only < 0) return -1;
        char proc[32];
        // fchmod refuses an O_PATH descriptor, so the mode is changed through its /proc entry,
        // which leads to the very folder held open and not to whatever bears the name now.
        std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", path_only);
        struct stat st {};
        bool widened = ::fstat(path_only, &st) == 0 && S_ISDIR(st.st_mode) && ::chmod(proc, (st.st_mode & 07777) | S_IRWXU) == 0;
        // Opening "." from the held descriptor reaches the same folder even if its name was
        // swapped meanwhile.
        if (widened) f = again_on_signal([&] { return ::openat(path_only, ".", flags); });
        else errno = EACCES;
        // close may overwrite errno, which the caller reads, so the code is saved across it.
        const int code = f < 0 ? errno : 0;
        ::close(path_only);
        errno = code;
    }
#endif
    return f;
}

}  // namespace

void folder::release(std::intptr_t handle) noexcept { ::close(fd_of(handle)); }

folder folder::open(const io::path& p) {
    any::string text = p.text();
    int f = again_on_signal([&] { return ::open(text.narrow(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (f < 0) fail(errno, p, "cannot open");
    return folder(f, p);
}

entry_status folder::status(const any::string& name) const {
    check_name(name);
    entry_status result;
    struct stat st {};
    if (::fstatat(fd_of(handle_), name.narrow(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        // The default result already says missing, with zeros elsewhere; any other error raises,
        // so missing is never reported for an entry that merely could not be examined.
        if (errno == ENOENT) return result;
        fail(errno, path_of(name), "cannot examine");
    }
    result.kind = kind_of_mode(st.st_mode);
    // Filled in for every kind: for a link it is the length of its text, so it counts as a file's
    // size only when kind is file.
    result.size = static_cast<std::uint64_t>(st.st_size);
    result.modified = to_file_time(st.st_mtim);
    result.device = static_cast<std::uint64_t>(st.st_dev);
    result.entry = static_cast<std::uint64_t>(st.st_ino);
    // Drops the type bits and keeps the permissions with setuid, setgid and sticky: 0100644
    // becomes 0644.
    result.mode = static_cast<std::uint32_t>(st.st_mode & 07777);
    return result;
}

folder folder::open_folder(const any::string& name) const {
    check_name(name);
    int f = open_below(fd_of(handle_), name.narrow(), false);
    if (f >= 0) return folder(f, path_of(name));
    // Saved first, because the status call below makes system calls that can change errno.
    const int code = errno;
    // Systems differ in which of the two codes they give for a link opened with these flags, so
    // the entry is examined to choose the message. If it is a folder or gone by then, it changed
    // after the open, and the first error is reported.
    if (code == ELOOP || code == ENOTDIR) {
        entry_kind kind = status(name).kind;
        if (kind == entry_kind::link) raise_about("", path_of(name), " is a link; not followed", where);
        if (kind != entry_kind::directory && kind != entry_kind::missing)
            raise_about("", path_of(name), " is not a folder", where);
    }
    fail(code, path_of(name), "cannot open");
}

folder folder::make_folder(const any::string& name, bool& made, bool private_folder) const {
    check_name(name);
    // The process's umask still takes bits away from this mode. When the name is taken, nothing
    // about the entry there changes.
    made = ::mkdirat(fd_of(handle_), name.narrow(), private_folder ? 0700 : 0777) == 0;
    if (!made && errno != EEXIST) fail(errno, path_of(name), "cannot create");
    // Also settles what EEXIST meant: a file or link under that name raises here.
    return open_folder(name);
}

void folder::create_file(const any::string& name, io::fork& f) const {
    check_name(name);
    // O_EXCL makes the test for the name and the creation one step, and fails on a link too, even
    // one that points nowhere.
    int h = again_on_signal([&] {
        return ::openat(fd_of(handle_), name.narrow(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    });
    if (h < 0) fail(errno, path_of(name), "cannot create");
    f.adopt(h);
}

bool folder::rename(const any::string& from, const folder& target, const any::string& to, bool replace) const {
    check_name(from);
    check_name(to);
    const int source = fd_of(handle_), destination = fd_of(target.handle_);
    if (replace) {
        // An empty folder would be replaced by a folder moved over it.
        if (target.status(to).kind == entry_kind::directory) fail(EISDIR, target.path_of(to), "cannot replace");
        if (::renameat(source, from.narrow(), destination, to.narrow()) != 0)
            fail(errno, target.path_of(to), "cannot rename to");
        return true;
    }
#ifdef SYS_renameat2
    // Called by number, so no library wrapper is needed. The kernel tests the name and renames in
    // one step.
    constexpr unsigned no_replace = 1;  // RENAME_NOREPLACE
    if (::syscall(SYS_renameat2, source, from.narrow(), destination, to.narrow(), no_replace) == 0) return true;
    if (errno == EEXIST) return false;
    // EINVAL means that the file system does not take the flag and ENOSYS that the kernel lacks
    // the call; both go on to the ways below.
    if (errno != EINVAL && errno != ENOSYS) fail(errno, target.path_of(to), "cannot rename to");
#endif
    // A file system without the flag: a file is linked under its new name
    // (which fails when the name is taken) and loses the old one.
    if (status(from).kind != entry_kind::directory) {
        // With flags 0 a link is linked itself. Both names exist until the unlink below, so a
        // failure in between loses no contents.
        if (::linkat(source, from.narrow(), destination, to.narrow(), 0) != 0) {
            if (errno == EEXIST) return false;
            fail(errno, target.path_of(to), "cannot rename to");
        }
        if (::unlinkat(source, from.narrow(), 0) != 0) fail(errno, path_of(from), "cannot delete");
        return true;
    }
    // Folders cannot be hard-linked, so the name is looked at before a plain rename. A folder
    // filled there since then makes the rename fail with EEXIST or ENOTEMPTY, which also counts as
    // taken.
    if (target.status(to).kind != entry_kind::missing) return false;
    if (::renameat(source, from.narrow(), destination, to.narrow()) != 0) {
        if (errno == EEXIST || errno == ENOTEMPTY) return false;
        fail(errno, target.path_of(to), "cannot rename to");
    }
    return true;
}

void folder::remove_file(const any::string& name) const {
    check_name(name);
    if (::unlinkat(fd_of(handle_), name.narrow(), 0) != 0) fail(errno, path_of(name), "cannot delete");
}

void folder::remove_folder(const any::string& name) const {
    check_name(name);
    if (::unlinkat(fd_of(handle_), name.narrow(), AT_REMOVEDIR) != 0) fail(errno, path_of(name), "cannot delete");
}

void folder::remove_tree(const any::string& name) const {
    check_name(name);
    if (status(name).kind != entry_kind::directory) {
        if (::unlinkat(fd_of(handle_), name.narrow(), 0) != 0 && errno != ENOENT)
            fail(errno, path_of(name), "cannot delete");
        return;
    }
    // Depth first with an explicit stack; every level is entered by handle
    // from the one above, and the tree keeps only a few handles open.
    int copy = ::fcntl(fd_of(handle_), F_DUPFD_CLOEXEC, 0);
    if (copy < 0) fail(errno, path_, "cannot open");
    // The tree closes its anchor when it ends, so it gets a duplicate and this folder's own
    // descriptor stays open.
    folder_tree tree(folder(copy, path_));
    struct level {
        folder_tree::node node;
        std::vector<any::string> names;
    };
    // Names are taken from the back. For a folder holding "a" (with "x" inside) and "b", listed in
    // that order: "b" is unlinked, "a" is entered, "x" is unlinked, "a" is removed, and the outer
    // folder goes last.
    std::vector<level> stack;
    // Returns false when the child turned out not to be a folder and was removed as a file
    // instead; no level is pushed then.
    auto enter_level = [&](folder_tree::node parent, const any::string& child) -> bool {
        int f = open_below(fd_of(tree.handle(parent).handle_), child.narrow(), true);
        if (f < 0) {
            const int code = errno;
            // The entry was a folder when examined but is a link or file now.
            if (code == ELOOP || code == ENOTDIR) {
                tree.handle(parent).remove_file(child);
                return false;
            }
            fail(code, tree.path_of(parent, child), "cannot open");
        }
        // Its entries can go only when it lets its owner write.
        struct stat st {};
        // For example 0555 becomes 0755. This also lets the tree open the folder again by name
        // after its handle was closed to stay within the limit.
        if (::fstat(f, &st) == 0 && (st.st_mode & S_IRWXU) != S_IRWXU) ::fchmod(f, (st.st_mode & 07777) | S_IRWXU);
        folder_tree::node n = tree.add(parent, child, folder(f, tree.path_of(parent, child)));
        // The whole list is read before anything is deleted, so removals cannot disturb the
        // reading.
        std::vector<any::string> names = tree.handle(n).list();
        stack.push_back(level{n, std::move(names)});
        return true;
    };
    if (!enter_level(folder_tree::top, name)) return;
    while (!stack.empty()) {
        level& at = stack.back();
        if (at.names.empty()) {
            // Copied out because pop_back destroys the level that `at` refers to. The node itself
            // stays in the tree, so its name and parent can still be asked for.
            const folder_tree::node done = at.node;
            stack.pop_back();
            tree.handle(tree.parent(done)).remove_folder(tree.name(done));
            continue;
        }
        // Moved into a local because enter_level may grow the stack, which invalidates `at` and
        // its names.
        any::string child = std::move(at.names.back());
        at.names.pop_back();
        const folder_tree::node parent = at.node;
        // Valid only until the tree is next asked for a handle or given a node, so it is not used
        // after enter_level.
        const folder& here = tree.handle(parent);
        if (here.status(child).kind == entry_kind::directory) {
            enter_level(parent, child);
        } else if (::unlinkat(fd_of(here.handle_), child.narrow(), 0) != 0 && errno != ENOENT) {
            fail(errno, here.path_of(child), "cannot delete");
        }
    }
}

void folder::open_file(const any::string& name, io::fork& f) const {
    check_name(name);
    int h = again_on_signal([&] { return ::openat(fd_of(handle_), name.narrow(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC); });
    if (h < 0) {
        if (errno == ELOOP) raise_about("", path_of(name), " is a link; not followed", where);
        fail(errno, path_of(name), "cannot open");
    }
    f.adopt(h);
}

// Only the link's own name is checked; the target is stored as text and may hold separators or
// "..".
void folder::make_link(const any::string& name, const any::string& target) const {
    check_name(name);
    if (::symlinkat(target.narrow(), fd_of(handle_), name.narrow()) != 0)
        fail(errno, path_of(name), "cannot create");
}

void folder::make_hard_link(const folder& source, const any::string& from, const any::string& name) const {
    source.check_name(from);
    check_name(name);
    if (::linkat(fd_of(source.handle_), from.narrow(), fd_of(handle_), name.narrow(), 0) != 0)
        fail(errno, path_of(name), "cannot create");
}

void folder::set_entry_time(const any::string& name, file_time modified) const noexcept {
    try {
        check_name(name);
        timespec times[2];
        times[0].tv_sec = 0;
        // Leaves the access time as it is.
        times[0].tv_nsec = UTIME_OMIT;
        const auto since = static_cast<std::int64_t>(modified) - static_cast<std::int64_t>(unix_epoch);
        times[1].tv_sec = static_cast<time_t>(since / ticks_per_second);
        times[1].tv_nsec = static_cast<long>((since % ticks_per_second) * 100);
        // Division rounds toward zero, but tv_nsec must not be negative, so a second is borrowed.
        // Half a second before 1970 is -5000000 ticks: 0 seconds and -500000000 ns become -1
        // second and 500000000 ns.
        if (times[1].tv_nsec < 0) {
            times[1].tv_nsec += 1000000000L;
            --times[1].tv_sec;
        }
        ::utimensat(fd_of(handle_), name.narrow(), times, AT_SYMLINK_NOFOLLOW);
    } catch (...) {
    }
}

// The result of the call is ignored, and the catch swallows what check_name raises, so a bad name
// changes nothing.
void folder::set_entry_owner(const any::string& name, std::uint32_t user, std::uint32_t group) const noexcept {
    try {
        check_name(name);
        ::fchownat(fd_of(handle_), name.narrow(), user, group, AT_SYMLINK_NOFOLLOW);
    } catch (...) {
    }
}

std::vector<any::string> folder::list() const {
    std::vector<any::string> names;
    if (!platform::list_open_folder(handle_, names)) fail(errno, path_, "cannot list");
    return names;
}

void folder::store_metadata(const item_metadata& m) const {
    if (is_open()) platform::store_metadata(handle_, m);
}

// On POSIX an open descriptor does not stop others from renaming or removing the file, so no error
// code stands for this case.
bool in_use(const io::exception&) noexcept { return false; }

}  // namespace io
