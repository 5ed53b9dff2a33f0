#include "standard_output.h"

#include "io/exception.h"
#include "tool.h"

namespace velk {

standard_output::standard_output() { file_.data().open_stdout(); }

standard_output::~standard_output() { file_.data().close(false); }

void standard_output::write(const void* buffer, std::uint32_t count) {
    if (buffer == nullptr || count == 0) return;
    try {
        file_.data().write(buffer, count);
    } catch (const io::exception& e) {
        throw tool_error{"standard output: " + io_reason(e)};
    }
    written_ += count;
}

}  // namespace velk
