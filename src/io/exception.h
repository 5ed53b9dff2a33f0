// File system failures: what was being done, to which path, and the
// operating system's error number (0 where the failure has no system
// cause). The program entry chooses the sentence a person reads from these
// fields, never from the text.
#pragma once

#include <cstdint>
#include <string>

#include "any/string.h"
#include "un/exception.h"

namespace io {

// The operation that failed.
enum class operation : std::uint8_t {
    other,  // none of these, or not told
    open,
    create,
    read,
    write,
    close,
    flush,
    resize,
    position,  // get or set a fork's position
    measure,   // determine a size
    examine,   // what kind of entry a path names
    list,      // a folder's entries
    remove,
    rename,
    set_time,
    make_executable,
    find_name,  // a free numbered name for a name that is taken
};

// What the operation's path names, as far as the raiser knows.
enum class subject : std::uint8_t { file, folder };

class exception : public un::exception {
public:
    exception(std::string what, std::string where, std::uint32_t code);
    exception(std::string what, std::string where, std::uint32_t code, io::operation op, io::subject of,
              any::string path);

    std::uint32_t code() const noexcept { return code_; }
    io::operation operation() const noexcept { return operation_; }
    io::subject subject() const noexcept { return subject_; }
    // The full path the operation was on; empty when the failure names none.
    const any::string& path() const noexcept { return path_; }

private:
    std::uint32_t code_;
    io::operation operation_ = io::operation::other;
    io::subject subject_ = io::subject::file;
    any::string path_;
};

// The system's words for an error number ("No such file or directory"), as
// UTF-8, without trailing line breaks or full stops; empty when the system
// has none.
std::string system_words(std::uint32_t code);

}  // namespace io
