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
// place where a text stands for an operation. A text is "cannot " and the
// words of one entry, then its end, a blank or "_" ("cannot open_rw",
// "cannot read from"). Tests provoke each kind of failure and look at the
// operation they carry.
struct failure_text {
    const char* words;
    io::operation op;
};
constexpr failure_text failure_texts[] = {
    {"open", operation::open},
    {"create", operation::create},
    {"read", operation::read},
    {"write", operation::write},
    {"close", operation::close},
    {"flush", operation::flush},
    {"resize", operation::resize},
    {"get position", operation::position},
    {"set the position", operation::position},
    {"determine the size", operation::measure},
    {"examine", operation::examine},
    {"list", operation::list},
    {"delete", operation::remove},
    {"rename", operation::rename},
    {"replace", operation::rename},
    {"set the time", operation::set_time},
    {"make executable", operation::make_executable},
    {"resolve name conflict", operation::find_name},
};

io::operation operation_of(std::string_view what) {
    constexpr std::string_view cannot = "cannot ";
    if (what.substr(0, cannot.size()) != cannot) return operation::other;
    what.remove_prefix(cannot.size());
    for (const failure_text& f : failure_texts) {
        const std::string_view words = f.words;
        if (what.substr(0, words.size()) == words &&
            (what.size() == words.size() || what[words.size()] == ' ' || what[words.size()] == '_'))
            return f.op;
    }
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
