// The system's words for an error number, for programs that word their own
// messages; in an object of its own, which the stub does not link.
#include "io/exception.h"
#include "io/platform_internal.h"

namespace io {

std::string system_words(std::uint32_t code) {
    std::string text = platform::error_text(code);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == '.')) text.pop_back();
    try {
        return any::message_text(any::string::from_narrow(text));
    } catch (const un::exception&) {
        return text;
    }
}

}  // namespace io
