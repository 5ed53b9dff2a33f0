#include "io/detail/system_error.h"

#include "any/utf8_coder.h"
#include "io/exception.h"
#include "io/platform_internal.h"

#include <string>
#include <utility>

namespace io {

exception::exception(std::string what, std::string where, std::uint32_t code)
    : un::exception(std::move(what), std::move(where)), code_(code) {}

void throw_system_error(const io::path& p, const std::string& what, const std::string& where) {
    std::uint32_t code = platform::last_error();
    if (code == platform::broken_pipe) return;
    raise_system_error(code, platform::error_text(code), p, what, where);
}

void raise_system_error(std::uint32_t code, std::string system_text, const io::path& p,
                        const std::string& what, const std::string& where) {
    if (code == platform::broken_pipe) return;
    while (!system_text.empty() &&
           (system_text.back() == '\r' || system_text.back() == '\n' || system_text.back() == '.'))
        system_text.pop_back();
    // Messages are UTF-8 everywhere: a name in any script reaches the user.
    const std::string name = any::utf8_coder::to_utf8(p.text());
    // Built by appending: g++ 12 warns falsely (-Wrestrict) on a chain of
    // operator+ that starts from a short literal.
    std::string text = what;
    text.append(" \"").append(name).append("\"; ");
    text.append(std::to_string(code)).append(" ").append(system_text);
    throw io::exception(std::move(text), where, code);
}

void raise_about(const char* what, const io::path& p, const char* suffix, const char* where) {
    const any::string text = p.text();
    std::string message = what;
    message.append(text.narrow()).append(suffix);
    throw io::exception(std::move(message), where, 0);
}

}  // namespace io
