// POSIX entry facts: lstat, readlink and the user and group databases.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "io/detail/system_error.h"
#include "io/entry_facts.h"
#include "io/exception.h"
#include "io/platform_internal.h"

namespace io {

namespace {

constexpr const char* where = "io::file_system";

// The code comes in by value, so later calls that change errno can't alter it. raise_system_error
// may return for some errors; the throw after it keeps the promise not to return.
[[noreturn]] void fail(int code, const io::path& p, const char* what) {
    raise_system_error(static_cast<std::uint32_t>(code), platform::error_text(static_cast<std::uint32_t>(code)), p,
                       what, where);
    throw io::exception(what, where, static_cast<std::uint32_t>(code));
}

}  // namespace

entry_facts facts_of(const io::path& p, bool follow_links) {
    const any::string text = p.text();
    struct stat st {};
    entry_facts f;
    if ((follow_links ? ::stat(text.narrow(), &st) : ::lstat(text.narrow(), &st)) != 0) {
        // ENOTDIR means that something above the entry is not a folder, which also counts as
        // missing. The other fields keep their defaults, so owned stays false.
        if (errno == ENOENT || errno == ENOTDIR) return f;
        fail(errno, p, "cannot examine");
    }
    if (S_ISREG(st.st_mode)) f.kind = entry_kind::file;
    else if (S_ISDIR(st.st_mode)) f.kind = entry_kind::directory;
    else if (S_ISLNK(st.st_mode)) f.kind = entry_kind::link;
    else f.kind = entry_kind::other;
    // Inode numbers are unique only within one device, so hard links are recognised by both values
    // together.
    f.device = static_cast<std::uint64_t>(st.st_dev);
    f.entry = static_cast<std::uint64_t>(st.st_ino);
    f.links = static_cast<std::uint64_t>(st.st_nlink);
    // Drops the file type bits: 0100644 becomes 0644.
    f.mode = static_cast<std::uint32_t>(st.st_mode & 07777);
    f.user = static_cast<std::uint32_t>(st.st_uid);
    f.group = static_cast<std::uint32_t>(st.st_gid);
    f.owned = true;
    // The seconds are multiplied as signed numbers, so times before 1970 work: the cast wraps and
    // the sum lands below unix_epoch. Nanoseconds become units of 100, so 500 adds 5.
    f.modified = unix_epoch + static_cast<std::uint64_t>(static_cast<std::int64_t>(st.st_mtim.tv_sec) * ticks_per_second +
                                                         st.st_mtim.tv_nsec / 100);
    return f;
}

any::string link_target(const io::path& p) {
    const any::string text = p.text();
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t n = ::readlink(text.narrow(), buffer.data(), buffer.size());
        if (n < 0) fail(errno, p, "cannot read the link");
        // readlink cuts a long text silently and adds no terminator, so a full buffer may hold
        // only part of it. A text of 255 bytes is accepted at once; one of 256 is read again with
        // 1024.
        if (static_cast<std::size_t>(n) < buffer.size())
            return any::string::from_narrow(std::string(buffer.data(), static_cast<std::size_t>(n)));
        buffer.resize(buffer.size() * 4);
    }
}

std::string user_name(std::uint32_t id) {
    struct passwd record {};
    std::vector<char> buffer(4096);
    struct passwd* found = nullptr;
    // A failed lookup and an unknown number both give an empty name.
    if (::getpwuid_r(static_cast<uid_t>(id), &record, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return {};
    // pw_name points into the local buffer; the returned string copies it before the buffer goes.
    return record.pw_name;
}

std::string group_name(std::uint32_t id) {
    struct group record {};
    // A group's record includes its member list, which has to fit here too; if it doesn't, the
    // lookup fails and the name is empty.
    std::vector<char> buffer(1 << 16);
    struct group* found = nullptr;
    if (::getgrgid_r(static_cast<gid_t>(id), &record, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return {};
    return record.gr_name;
}

std::optional<std::uint32_t> user_id(const std::string& name) {
    struct passwd record {};
    std::vector<char> buffer(4096);
    struct passwd* found = nullptr;
    // An empty name is turned away before the database is asked.
    if (name.empty() || ::getpwnam_r(name.c_str(), &record, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return std::nullopt;
    return static_cast<std::uint32_t>(record.pw_uid);
}

std::optional<std::uint32_t> group_id(const std::string& name) {
    struct group record {};
    std::vector<char> buffer(1 << 16);
    struct group* found = nullptr;
    if (name.empty() || ::getgrnam_r(name.c_str(), &record, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return std::nullopt;
    return static_cast<std::uint32_t>(record.gr_gid);
}

// Goes by the effective user, so a set-user-ID program owned by root counts as root.
bool running_as_root() noexcept { return ::geteuid() == 0; }

std::uint32_t creation_mask() noexcept {
    // Read by setting it: put back at once.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return static_cast<std::uint32_t>(mask);
}

}  // namespace io
