// POSIX services of the file system layer: names are UTF-8, paths join
// with "/", Windows attribute bits become permissions (an extracted entry
// is always writable by its owner) and file times keep their nanoseconds.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <cstring>
#include <string>
#include <string_view>

#include "io/metadata.h"
#include "io/platform_internal.h"

namespace io::platform {

namespace {

// The narrow text lives as long as the any::string it came from.
struct native {
    explicit native(const io::path& p) : text(p.text()) {}
    const char* c_str() const { return text.narrow(); }
    any::string text;
};

int fd(handle h) { return static_cast<int>(h); }

// Runs a transfer again when a signal interrupted it; stores the bytes
// moved.
template <class Call>
bool transfer(Call call, std::uint32_t& moved) {
    ssize_t r;
    do {
        r = call();
    } while (r < 0 && errno == EINTR);
    moved = r > 0 ? static_cast<std::uint32_t>(r) : 0;
    return r >= 0;
}

timespec to_timespec(file_time t) {
    // Signed arithmetic so that times before 1970 come out right.
    std::int64_t since_epoch = static_cast<std::int64_t>(t - unix_epoch);
    std::int64_t seconds = since_epoch / ticks_per_second;
    std::int64_t rest = since_epoch % ticks_per_second;
    if (rest < 0) {
        rest += ticks_per_second;
        --seconds;
    }
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(seconds);
    ts.tv_nsec = static_cast<long>(rest * 100);
    return ts;
}

}  // namespace

std::uint64_t fresh_seed() noexcept {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return (static_cast<std::uint64_t>(::getpid()) << 40) ^ static_cast<std::uint64_t>(now.tv_sec) * 1000000000ull ^
           static_cast<std::uint64_t>(now.tv_nsec);
}

std::uint32_t last_error() { return static_cast<std::uint32_t>(errno); }

void set_last_error(std::uint32_t code) { errno = static_cast<int>(code); }

std::string error_text(std::uint32_t code) {
    const char* text = std::strerror(static_cast<int>(code));
    return text ? text : "";
}

handle open(const io::path& p, open_mode mode) {
    static constexpr int flags[] = {  // by open_mode
        O_RDONLY,
        O_RDWR,
        O_RDWR | O_CREAT | O_EXCL,
        // Creating never writes through a link: its target may lie
        // anywhere.
        O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW,
    };
    native name(p);
    int f;
    do {
        f = ::open(name.c_str(), flags[static_cast<int>(mode)] | O_CLOEXEC, 0666);
    } while (f < 0 && errno == EINTR);
    if (f < 0) return invalid_handle;
    // A folder is not a fork's file, as on Windows.
    struct stat st {};
    if (::fstat(f, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(f);
        errno = EISDIR;
        return invalid_handle;
    }
    return f;
}

handle standard(standard_stream which) {
    // Writing to a pipe whose reader is gone must give EPIPE, which the
    // broken-pipe rule turns into a normal return, not end the process.
    if (which != standard_stream::input) ::signal(SIGPIPE, SIG_IGN);
    return static_cast<int>(which);  // descriptors 0, 1 and 2
}

bool close(handle h) { return ::close(fd(h)) == 0; }

bool is_character_device(handle h) {
    struct stat st {};
    return ::fstat(fd(h), &st) == 0 && S_ISCHR(st.st_mode);
}

bool is_seekable(handle h) {
    struct stat st {};
    return ::fstat(fd(h), &st) == 0 && (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) &&
           ::lseek(fd(h), 0, SEEK_CUR) >= 0;
}

bool read(handle h, void* buffer, std::uint32_t count, std::uint32_t& got) {
    return transfer([&] { return ::read(fd(h), buffer, count); }, got);
}

bool write(handle h, const void* buffer, std::uint32_t count, std::uint32_t& written) {
    return transfer([&] { return ::write(fd(h), buffer, count); }, written);
}

bool size(handle h, std::uint64_t& result) {
    struct stat st {};
    if (::fstat(fd(h), &st) != 0) return false;
    result = static_cast<std::uint64_t>(st.st_size);
    return true;
}

bool position(handle h, std::uint64_t& result) {
    off_t at = ::lseek(fd(h), 0, SEEK_CUR);
    if (at < 0) return false;
    result = static_cast<std::uint64_t>(at);
    return true;
}

bool set_position(handle h, std::uint64_t position) {
    if (position > static_cast<std::uint64_t>(INT64_MAX)) {
        errno = EINVAL;
        return false;
    }
    return ::lseek(fd(h), static_cast<off_t>(position), SEEK_SET) >= 0;
}

std::uint64_t next_data(handle h, std::uint64_t from) noexcept {
#ifdef SEEK_DATA
    const off_t at = ::lseek(fd(h), static_cast<off_t>(from), SEEK_DATA);
    if (at >= 0) return static_cast<std::uint64_t>(at);
    if (errno == ENXIO) return ~std::uint64_t{0};
#endif
    return from;
}

std::uint64_t next_hole(handle h, std::uint64_t from) noexcept {
#ifdef SEEK_HOLE
    const off_t at = ::lseek(fd(h), static_cast<off_t>(from), SEEK_HOLE);
    if (at >= 0) return static_cast<std::uint64_t>(at);
    if (errno == ENXIO) return ~std::uint64_t{0};
#endif
    return ~std::uint64_t{0};
}

bool set_end(handle h) {
    off_t at = ::lseek(fd(h), 0, SEEK_CUR);
    return at >= 0 && ::ftruncate(fd(h), at) == 0;
}

bool flush(handle h) {
    if (::fsync(fd(h)) == 0) return true;
    // A pipe or terminal has nothing to write to a medium.
    return errno == EINVAL || errno == EROFS;
}

bool remove_file(const io::path& p) { return ::unlink(native(p).c_str()) == 0; }

bool create_directory(const io::path& p) { return ::mkdir(native(p).c_str(), 0777) == 0; }

bool remove_directory(const io::path& p) { return ::rmdir(native(p).c_str()) == 0; }

bool query(const io::path& p, bool& directory) {
    native name(p);
    struct stat st {};
    // A dangling symbolic link is still an entry of that name.
    if (::lstat(name.c_str(), &st) != 0) return false;
    if (S_ISLNK(st.st_mode)) {
        struct stat target {};
        directory = ::stat(name.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
    } else {
        directory = S_ISDIR(st.st_mode);
    }
    return true;
}

namespace {

// The mode an entry whose mode is now `current` gets from `m`.
mode_t mode_to_set(const io::item_metadata& m, mode_t current) {
    if (m.rule == io::item_metadata::mode_rule::exact)
        return m.permissions_present ? static_cast<mode_t>(m.permissions & 07777) : static_cast<mode_t>(current & 07777);
    mode_t mode = m.permissions_present ? static_cast<mode_t>(m.permissions & 0777) : static_cast<mode_t>(current & 0777);
    mode |= S_IWUSR;
    if (S_ISDIR(current)) mode |= S_IRWXU;
    return mode;
}

}  // namespace

void store_metadata(const io::path& p, const io::item_metadata& m) {
    native name(p);
    if (m.modified_present) {
        timespec times[2];
        times[0].tv_sec = 0;
        times[0].tv_nsec = UTIME_OMIT;
        times[1] = to_timespec(m.modified);
        ::utimensat(AT_FDCWD, name.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
    // Hidden, system and archive bits have no POSIX meaning; read-only is
    // cleared as on Windows, so the owner can always write. A folder keeps
    // its owner's access to go on extracting into it. A link gets nothing:
    // its mode would be its target's.
    struct stat st {};
    if (::lstat(name.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return;
    if (m.owner_present && ::lchown(name.c_str(), m.user, m.group) == 0) ::lstat(name.c_str(), &st);
    for (const auto& [key, value] : m.extended) ::lsetxattr(name.c_str(), key.c_str(), value.data(), value.size(), 0);
    const mode_t mode = mode_to_set(m, st.st_mode);
    if (mode != (st.st_mode & 07777)) ::chmod(name.c_str(), mode);
}

void store_metadata(handle h, const io::item_metadata& m) noexcept {
    for (const auto& [name, value] : m.extended) ::fsetxattr(fd(h), name.c_str(), value.data(), value.size(), 0);
    if (m.modified_present) {
        timespec times[2];
        times[0].tv_sec = 0;
        times[0].tv_nsec = UTIME_OMIT;
        times[1] = to_timespec(m.modified);
        ::futimens(fd(h), times);
    }
    // The same rules as by path: the owner keeps writing, a folder keeps
    // its owner's access.
    struct stat st {};
    if (::fstat(fd(h), &st) != 0 || S_ISLNK(st.st_mode)) return;
    if (m.owner_present && ::fchown(fd(h), m.user, m.group) == 0) ::fstat(fd(h), &st);
    const mode_t mode = mode_to_set(m, st.st_mode);
    if (mode != (st.st_mode & 07777)) ::fchmod(fd(h), mode);
}

namespace {
bool missing_error() { return errno == ENOENT || errno == ENOTDIR; }

entry_kind kind_of_mode(mode_t mode) {
    if (S_ISREG(mode)) return entry_kind::file;
    if (S_ISDIR(mode)) return entry_kind::directory;
    if (S_ISLNK(mode)) return entry_kind::link;
    return entry_kind::other;
}

file_time to_file_time(const timespec& t) {
    return unix_epoch + static_cast<std::uint64_t>(static_cast<std::int64_t>(t.tv_sec) * ticks_per_second + t.tv_nsec / 100);
}
}  // namespace

bool kind_of(const io::path& p, bool follow_links, io::entry_kind& result) {
    native name(p);
    struct stat st {};
    int r = follow_links ? ::stat(name.c_str(), &st) : ::lstat(name.c_str(), &st);
    if (r != 0) {
        result = entry_kind::missing;
        return missing_error();
    }
    result = kind_of_mode(st.st_mode);
    return true;
}

namespace {
// The names a folder stream gives; closes it.
bool read_names(DIR* d, std::vector<any::string>& names) {
    if (d == nullptr) return false;
    for (;;) {
        errno = 0;
        dirent* e = ::readdir(d);
        if (e == nullptr) break;
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        names.push_back(any::string::from_narrow(e->d_name));
    }
    int code = errno;
    ::closedir(d);
    errno = code;
    return code == 0;
}
}  // namespace

bool list_directory(const io::path& folder, std::vector<any::string>& names) {
    return read_names(::opendir(native(folder).c_str()), names);
}

bool list_open_folder(handle h, std::vector<any::string>& names) {
    // A descriptor of its own: the stream takes it over and moves its offset.
    const int copy = ::openat(fd(h), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (copy < 0) return false;
    DIR* d = ::fdopendir(copy);
    if (d == nullptr) {
        const int code = errno;
        ::close(copy);
        errno = code;
        return false;
    }
    return read_names(d, names);
}

bool identity(const io::path& p, std::uint64_t& device, std::uint64_t& entry) {
    struct stat st {};
    if (::stat(native(p).c_str(), &st) != 0) return false;
    device = static_cast<std::uint64_t>(st.st_dev);
    entry = static_cast<std::uint64_t>(st.st_ino);
    return true;
}

bool file_size(const io::path& p, std::uint64_t& result) {
    struct stat st {};
    if (::stat(native(p).c_str(), &st) != 0) return false;
    result = static_cast<std::uint64_t>(st.st_size);
    return true;
}

bool read_metadata(const io::path& p, io::item_metadata& m) {
    struct stat st {};
    if (::stat(native(p).c_str(), &st) != 0) return false;
    m.modified_present = true;
    m.modified = to_file_time(st.st_mtim);
    m.permissions_present = true;
    m.permissions = static_cast<std::uint32_t>(st.st_mode & 07777);
    // What a Windows extractor can set again: archive for files, read-only
    // where the owner may not write.
    m.attributes_present = true;
    m.attributes = 0;
    if (!S_ISDIR(st.st_mode)) m.attributes |= attribute::archive;
    if ((st.st_mode & S_IWUSR) == 0) m.attributes |= attribute::read_only;
    return true;
}

bool set_modified_time(const io::path& p, std::uint64_t modified) {
    timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1] = to_timespec(modified);
    return ::utimensat(AT_FDCWD, native(p).c_str(), times, 0) == 0;
}

bool allow_execution(const io::path& p) {
    native name(p);
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) return false;
    mode_t mode = st.st_mode & 0777;
    mode |= (mode & 0444) >> 2;  // execute wherever read is allowed
    return ::chmod(name.c_str(), mode) == 0;
}

bool rename(const io::path& from, const io::path& to) { return ::rename(native(from).c_str(), native(to).c_str()) == 0; }

bool remove_entry(const io::path& p) { return ::unlink(native(p).c_str()) == 0; }

bool addresses_elsewhere(char16_t unit) { return unit == u'/' || unit == 0; }

bool repair_reserved_name(std::u16string&) { return false; }

}  // namespace io::platform

namespace io {

std::vector<std::pair<std::string, std::string>> read_extended_attributes(const std::string& path, bool follow) {
    std::vector<std::pair<std::string, std::string>> out;
    const auto list = [&](char* buffer, std::size_t size) {
        return follow ? ::listxattr(path.c_str(), buffer, size) : ::llistxattr(path.c_str(), buffer, size);
    };
    const auto get = [&](const char* name, void* buffer, std::size_t size) {
        return follow ? ::getxattr(path.c_str(), name, buffer, size) : ::lgetxattr(path.c_str(), name, buffer, size);
    };
    ssize_t n = list(nullptr, 0);
    if (n <= 0) return out;
    std::string names(static_cast<std::size_t>(n), '\0');
    n = list(names.data(), names.size());
    if (n <= 0) return out;
    names.resize(static_cast<std::size_t>(n));
    for (std::size_t at = 0; at < names.size();) {
        const std::string name = names.c_str() + at;
        at += name.size() + 1;
        const bool kept = name.rfind("user.", 0) == 0 || name == "system.posix_acl_access" ||
                          name == "system.posix_acl_default";
        if (!kept) continue;
        ssize_t size = get(name.c_str(), nullptr, 0);
        if (size < 0) continue;
        std::string value(static_cast<std::size_t>(size), '\0');
        size = get(name.c_str(), value.data(), value.size());
        if (size < 0) continue;
        value.resize(static_cast<std::size_t>(size));
        out.emplace_back(name, std::move(value));
    }
    return out;
}

}  // namespace io

namespace io {

std::size_t name_length(const any::string& name) { return std::string_view(name.narrow()).size(); }

}  // namespace io
