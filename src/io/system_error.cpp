#include "io/detail/system_error.h"

#include "io/exception.h"
#include "io/platform_internal.h"

#include <string>
#include <string_view>
#include <utility>

namespace io {

exception::exception(std::string what, std::string where, std::uint32_t code)
    : un::exception(std::move(what), std::move(where)), code_(code) {}

exception::exception(std::string what, std::string where, std::uint32_t code, io::operation op, io::subject of,
                     any::string path)
    : un::exception(std::move(what), std::move(where)), code_(code), operation_(op), subject_(of),
      path_(std::move(path)) {}

namespace {

// What each of this layer's failure texts says was being done: the one
// place where a text stands for an operation (tests/io provoke each kind of
// failure and look at the operation they carry).
struct failure_text {
    std::string_view what;
    io::operation op;
};
constexpr failure_text failure_texts[] = {
    {"cannot open", operation::open},
    {"cannot open_rw", operation::open},
    {"cannot open stdin", operation::open},
    {"cannot open stdout", operation::open},
    {"cannot open stderr", operation::open},
    {"cannot create", operation::create},
    {"cannot read from", operation::read},
    {"cannot read", operation::read},
    {"cannot write to", operation::write},
    {"cannot close", operation::close},
    {"cannot flush", operation::flush},
    {"cannot resize", operation::resize},
    {"cannot get position of", operation::position},
    {"cannot set the position of", operation::position},
    {"cannot determine the size of", operation::measure},
    {"cannot examine", operation::examine},
    {"cannot list", operation::list},
    {"cannot delete", operation::remove},
    {"cannot rename", operation::rename},
    {"cannot rename to", operation::rename},
    {"cannot replace", operation::rename},
    {"cannot set the time of", operation::set_time},
    {"cannot make executable", operation::make_executable},
    {"cannot resolve name conflict for", operation::find_name},
};

io::operation operation_of(std::string_view what) {
    while (!what.empty() && what.back() == ' ') what.remove_suffix(1);
    for (const failure_text& f : failure_texts)
        if (f.what == what) return f.op;
    return operation::other;
}

// The classes that work on folders; the forks and items are files.
io::subject subject_of(std::string_view where) {
    return where == "io::directory" || where == "io::file_system" ? subject::folder : subject::file;
}

}  // namespace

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
    // The system gives its text as narrow system text (on Windows the ANSI
    // code page); the message is UTF-8.
    try {
        system_text = any::message_text(any::string::from_narrow(system_text));
    } catch (const un::exception&) {
    }
    any::string path = p.text();
    // Built by appending: g++ 12 warns falsely (-Wrestrict) on a chain of
    // operator+ that starts from a short literal.
    std::string text = what;
    text.append(" \"").append(any::message_text(path)).append("\"; ");
    text.append(std::to_string(code)).append(" ").append(system_text);
    throw io::exception(std::move(text), where, code, operation_of(what), subject_of(where), std::move(path));
}

void raise_about(const char* what, const io::path& p, const char* suffix, const char* where) {
    any::string path = p.text();
    std::string message = what;
    message.append(any::message_text(path)).append(suffix);
    throw io::exception(std::move(message), where, 0, operation_of(what), subject_of(where), std::move(path));
}

}  // namespace io
