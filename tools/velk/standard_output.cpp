#include "standard_output.h"

#include "console.h"
#include "io/exception.h"
#include "tool.h"

namespace velk {

void standard_output::write(const void* buffer, std::uint32_t count) {
    if (buffer == nullptr || count == 0) return;
    std::uint32_t code = 0;
    switch (write_all(1, static_cast<const char*>(buffer), count, code)) {
    case write_outcome::written: break;
    case write_outcome::reader_gone: throw output_closed{};
    case write_outcome::failed: {
        std::string words = io::system_words(code);
        throw tool_error{"standard output: cannot write: " +
                         (words.empty() ? "system error " + std::to_string(code) : words)};
    }
    }
    written_ += count;
}

}  // namespace velk
