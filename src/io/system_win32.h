// What the Windows parts of the program above the file system layer share
// with it: long names, the system's own error texts and handles that close
// themselves. Free of the Windows header, like every io header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace io::windows {

// Below this length every call takes a plain name (folders are limited to
// 248 characters, files to 260).
inline constexpr std::size_t plain_limit = 240;

// The name as the system takes it at any length: from `from` units on, the
// full name in its "\\?\" form (a network name as "\\?\UNC\..."); shorter
// ones, names in that form already and names the system cannot complete
// stay as they are.
std::u16string long_form(const std::u16string& name, std::size_t from = plain_limit);

// The system's text for an error number, as UTF-8, without its trailing
// line break and full stop; "error <number>" when the system has none.
std::string system_text(std::uint32_t code);

// Closes the handle (a HANDLE) when it goes out of scope.
class scoped_handle {
public:
    explicit scoped_handle(void* h) noexcept : h_(h) {}
    scoped_handle(const scoped_handle&) = delete;
    scoped_handle& operator=(const scoped_handle&) = delete;
    ~scoped_handle();
    bool valid() const noexcept { return h_ != nullptr && h_ != reinterpret_cast<void*>(std::intptr_t(-1)); }
    void* get() const noexcept { return h_; }

private:
    void* h_;
};

}  // namespace io::windows
