// The standard streams, read-write opening, flushing and the terminal test:
// apart from fork.cpp, so that a program that only extracts links none of
// them.
#include "io/fork.h"
#include "io/platform_internal.h"

namespace io {

void fork::open_rw() { open_as(platform::open_mode::read_write, "cannot open_rw"); }

void fork::open_standard(platform::standard_stream which, const char* failure) {
    handle_ = platform::standard(which);
    if (!is_open()) raise(failure);
}

void fork::open_stdin() { open_standard(platform::standard_stream::input, "cannot open stdin"); }

void fork::open_stdout() { open_standard(platform::standard_stream::output, "cannot open stdout"); }

void fork::open_stderr() { open_standard(platform::standard_stream::error, "cannot open stderr"); }

bool fork::is_character_device() { return is_open() && platform::is_character_device(handle_); }

bool fork::is_seekable() { return is_open() && platform::is_seekable(handle_); }

void fork::flush(bool raise_failure) {
    if (!is_open()) return;
    if (!platform::flush(handle_) && raise_failure) raise("cannot flush");
}

}  // namespace io
