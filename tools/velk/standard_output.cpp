#include "standard_output.h"

namespace velk {

standard_output::standard_output() { file_.data().open_stdout(); }

standard_output::~standard_output() { file_.data().close(false); }

void standard_output::write(const void* buffer, std::uint32_t count) {
    if (buffer == nullptr || count == 0) return;
    file_.data().write(buffer, count);
    written_ += count;
}

}  // namespace velk
