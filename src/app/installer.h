// Installer mode: the steps a self-extractor's settings add around the
// extraction, and what they ask of the system (the folder's name, a
// private temporary folder, the command).
//
// The command is the archive creator's text, run as written: nothing of it
// comes from the names of the files extracted.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "any/string.h"
#include "io/exception.h"

namespace velmora::self::installer {

// The destination as the system's text: a leading "~" becomes the user's
// home folder, %NAME% the environment variable (left as written when it is
// not set).
any::string expand(const std::string& destination);

// Makes a new folder that only this user may use (0700, or an access list
// that names the user alone) below `base`, named "velk-" and 16 hexadecimal
// digits from `random_name`'s answers; a name that is taken (by anything,
// a link included) is never used, the next answer is tried. Raises
// io::exception when no folder can be made.
any::string make_private_folder(const any::string& base, const std::function<std::string()>& random_name);
// The same below the system's temporary folder with unpredictable names.
any::string make_private_folder();
// 16 hexadecimal digits from the system's random source.
std::string random_name();
// Bytes as lower-case hex digits (random_name's form).
std::string hex_text(const unsigned char* bytes, std::size_t count);

// The command's program does not exist: `path()` is its name as the
// command writes it, `code()` the system's "not found".
class program_not_found : public io::exception {
public:
    program_not_found(const std::string& command, const any::string& program, std::uint32_t code)
        : io::exception("cannot run \"" + command + "\": the program was not found", "velmora::self::installer", code,
                        io::operation::open, io::subject::file, program) {}
};

// Runs `command` with `folder` as its current folder and waits for it;
// returns its exit code. POSIX: /bin/sh -c COMMAND in a process group of
// its own (given the terminal when the program has it), with every signal
// at its default and none blocked; SIGINT and SIGTERM sent to the program
// meanwhile are passed on to that group, and once the command has ended
// un::cancelled is raised. Windows: the command line as written, no shell;
// a program named without a folder is looked for in `folder`, then along
// PATH. Raises program_not_found when the program is not there (POSIX: the
// command's first word, looked for as the shell would, unless the shell
// itself gives it its meaning), io::exception "cannot run \"COMMAND\":
// REASON" when it does not start otherwise, and un::cancelled without
// starting it when a cancellation was already requested.
// `arguments` (the words after "--" on the program's command line) follow
// the command's own: POSIX as "$@" of `sh -c 'COMMAND "$@"' sh ARGUMENTS`,
// never read as shell text; Windows appended, each quoted by the C
// runtime's rules so that the program's argv holds them as given.
int run_command(const std::string& command, const any::string& folder,
                const std::vector<any::string>& arguments = {});

// Removes the folder and everything in it: links are removed and never
// followed, folders the command left locked are unlocked first, nothing on
// another volume is entered. Never raises; returns what stays, a sentence
// naming the folder ("" when it is gone).
std::string remove_folder(const any::string& folder) noexcept;

}  // namespace velmora::self::installer
