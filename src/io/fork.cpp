/*
 * Carries out a fork's operations as direct system calls on one handle, whose value also tells
 * whether the fork is open: the opening calls set it and close() resets it. The file name is
 * derived from the owner's path on each call of name(), so a name changed during creation takes
 * effect at once.
 */
#include "io/fork.h"

#include <algorithm>
#include <type_traits>

#include "io/item.h"
#include "io/detail/create_repairing.h"
#include "io/platform_internal.h"
#include "io/detail/system_error.h"

namespace io {

static_assert(std::is_same_v<platform::handle, std::intptr_t> && platform::invalid_handle == -1,
              "fork keeps the platform handle as an opaque number");

namespace {
constexpr const char* where = "io::fork";

io::path with_suffix(const io::path& p, const char16_t* suffix) {
    io::path named = p;
    // An empty path has no last component to extend, so the suffix becomes its only one; otherwise
    // "a/b" with ".info" gives "a/b.info".
    if (named.empty())
        named.append(any::string(suffix));
    else
        named.last() += any::string(suffix);
    return named;
}
}  // namespace

fork::~fork() {
    try {
        // The derived object is already destroyed here and name() is pure virtual again, so the
        // close must not reach raise(), which calls it.
        close(false);
    } catch (...) {
    }
}

void fork::raise(const char* what) const { throw_system_error(name(), what, where); }

void fork::open_as(platform::open_mode mode, const char* failure) {
    handle_ = platform::open(name(), mode);
    if (!is_open()) raise(failure);
}

void fork::open() { open_as(platform::open_mode::read, "cannot open"); }

void fork::adopt(std::intptr_t handle) noexcept { handle_ = handle; }

void fork::store_metadata(const item_metadata& m) noexcept {
    if (is_open()) platform::store_metadata(handle_, m);
}


bool fork::create(bool replace) {
    const platform::open_mode mode = replace ? platform::open_mode::create_or_empty : platform::open_mode::create_new;
    // Asks for name() on each run, because the owner's path may have been repaired or numbered
    // since the last one.
    const auto attempt = [&] {
        handle_ = platform::open(name(), mode);
        return is_open();
    };
    const auto taken = [this] { return exists(); };
    const auto shown = [this] { return name(); };
    return detail::create_repairing(*owner_, attempt, taken, shown, where).numbered;
}

void fork::close(bool raise_failure) {
    if (!is_open()) return;
    bool ok = platform::close(handle_);
    // Reset even after a failed close and before raising, so that the destructor does not close
    // the same handle again.
    handle_ = platform::invalid_handle;
    if (!ok && raise_failure) raise("cannot close");
}

std::uint32_t fork::read(void* buffer, std::uint32_t count) {
    if (count == 0) return 0;
    std::uint32_t got = 0;
    if (!platform::read(handle_, buffer, count, got)) raise("cannot read from");
    return got;
}

void fork::write(const void* buffer, std::uint32_t count) {
    // A system write may take fewer bytes than given (a pipe, a full
    // disk); the rest is written again so that nothing is lost silently.
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    while (count > 0) {
        std::uint32_t written = 0;
        if (!platform::write(handle_, bytes, count, written)) {
            raise("cannot write to");
            return;
        }
        // No progress would repeat the loop forever, and a count above the request would wrap the
        // unsigned remainder; both end the write without raising.
        if (written == 0 || written > count) return;
        bytes += written;
        count -= written;
    }
}

std::uint64_t fork::size() {
    std::uint64_t result = 0;
    if (is_open()) {
        if (!platform::size(handle_, result)) raise("cannot determine the size of");
        return result;
    }
    // A closed fork is measured through a temporary handle, so handle_ stays closed and failures
    // give 0 instead of an exception.
    platform::handle h = platform::open(name(), platform::open_mode::read);
    if (h == platform::invalid_handle) return 0;
    if (!platform::size(h, result)) result = 0;
    platform::close(h);
    return result;
}

std::uint64_t fork::position() {
    if (!is_open()) return ~std::uint64_t{0};
    std::uint64_t result = 0;
    if (!platform::position(handle_, result)) raise("cannot get position of");
    return result;
}

void fork::set_position(std::uint64_t position) {
    if (!is_open()) return;
    if (!platform::set_position(handle_, position)) raise("cannot set the position of");
}

std::uint64_t fork::next_data(std::uint64_t from) noexcept {
    // A closed fork answers as if it were all data: data begins at `from` itself, and next_hole
    // finds none.
    return is_open() ? platform::next_data(handle_, from) : from;
}

std::uint64_t fork::next_hole(std::uint64_t from) noexcept {
    return is_open() ? platform::next_hole(handle_, from) : ~std::uint64_t{0};
}

void fork::resize(std::uint64_t size) {
    if (!is_open()) return;
    std::uint64_t before = position();
    // The end is set at the current position, so the position has to move there first.
    bool ok = platform::set_position(handle_, size) && platform::set_end(handle_);
    // Taken before the position is restored, since that call may replace the system's last error.
    std::uint32_t code = platform::last_error();
    // From position 100, a resize to 40 leaves the position at 40, and one to 500 returns it to
    // 100.
    platform::set_position(handle_, std::min(before, size));
    if (!ok) raise_system_error(code, platform::error_text(code), name(), "cannot resize", where);
}

void fork::remove(bool raise_failure) {
    // A failed close goes unreported even with raise_failure set; only the deletion can raise.
    close(false);
    if (!platform::remove_file(name()) && raise_failure) raise("cannot delete");
}

bool fork::exists() const { return item(name()).exists(); }

io::path data_fork::name() const { return owner().path(); }

io::path info_fork::name() const { return with_suffix(owner().path(), u".info"); }

io::path resource_fork::name() const { return with_suffix(owner().path(), resource_suffix); }

}  // namespace io
