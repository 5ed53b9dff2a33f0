// What the subcommands share: exit codes, messages, interruption, the
// passphrase sources and the way archives are found inside files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "arguments.h"
#include "un/cancel.h"

namespace io {
class exception;
class fork;
class path;
}

namespace velk {

// Exit codes that scripts can rely on.
enum exit_code : int {
    success = 0,
    failure = 1,           // a file cannot be read or written, an output exists, a stub is missing
    usage_failure = 2,     // the command line is wrong
    damaged = 3,           // the archive is damaged or not an archive, a CRC does not match
    passphrase_failure = 4,  // a passphrase is needed, or the one given is wrong
    out_of_memory = 5,       // an allocation failed (an archive asking for a larger model than there is memory)
    interrupted_exit = 130,  // Ctrl-C or a termination request
};

// Thrown where an interruption is noticed (here, or by the reader and the
// codecs, which look at the same flag); the command cleans up and the entry
// exits with interrupted_exit.
using interruption = un::cancelled;
void check_interruption();
// What the entry says when an interruption ends the command ("a.velk was
// not written"), set by the command once it knows its files.
void when_interrupted(std::string consequence);
const std::string& interruption_consequence();
// What a command was doing, for messages: "create the archive", "test the
// archive", ...
std::string command_purpose(const std::string& command);

// The exit code for a failure that ends the reading of an archive:
// `damaged` for the archive's own faults (a structure that does not hold
// together, data that does not decode or check, a method this reader does
// not have), `passphrase_failure` for a missing or wrong passphrase, and
// `failure` for what is not the archive's (a file that cannot be read or
// written, a thread the system refuses, an interruption).
int reading_exit_code(const un::exception& e);

// What the reader found wrong with an archive (a failure whose
// reading_exit_code is `damaged`), as said after the archive's name:
// "damaged archive: block is longer than its coded data".
std::string archive_failure_text(const un::exception& e);

// A failure the tool reports itself (with its exit code).
struct tool_error {
    std::string message;
    int code = failure;
};

struct verbosity {
    bool quiet = false;
    bool verbose = false;
};

// The system's words for a file system failure, after what was being done
// where the words alone would not say it ("cannot create: Permission
// denied"); never the error's number. The failure's own text when it has
// no system cause.
std::string io_reason(const io::exception& e);
// A failure as the tool says it: "NAME: reason", NAME the file or folder
// it is about and the reason in the system's words.
std::string failure_text(const un::exception& e);

// "velk: " and the text, on standard error.
void say(const std::string& text);

// Where passphrases come from: a file, a descriptor, or the terminal.
class passphrase_source {
public:
    passphrase_source(const arguments& args);
    // For writing: from the file or descriptor, else asked twice on the
    // terminal. Raises tool_error when none can be had or the two differ.
    std::string for_writing();
    // For reading: the first call gives the passphrase from the file or
    // descriptor, or asks on the terminal; later calls ask again on the
    // terminal only, first saying that the last answer was wrong (the
    // reader asks again after an answer only when it refused it). Empty
    // when nothing more can be had.
    std::string for_reading(const std::string& archive);
    bool given() const { return given_; }

private:
    std::string from_option();

    std::optional<std::string> file_;
    std::optional<int> descriptor_;
    bool used_ = false;
    bool given_ = false;
    bool answered_ = false;  // the last terminal answer was not empty
};

// Where the archive inside the open data fork of a file that can be
// positioned begins (its position moves): 0 for a plain archive, the end
// of the executable image for a self-extractor. Raises tool_error (damaged)
// when the file holds no archive, io::exception when it cannot be read;
// `name` is the file as the messages name it. (A pipe: archive_source.h.)
std::uint64_t archive_offset(io::fork& data, const std::string& name);

// Refuses (usage_error) an archive read from standard input ("-") when
// --passphrase-fd=0 reads the passphrase from it too.
void refuse_shared_input(const arguments& args, const std::string& archive);

// A path as messages show it: the components joined with the platform's
// separator, as UTF-8.
std::string display(const io::path& p);

// The size of the named file, 0 when it cannot be known (progress only).
std::uint64_t file_size_or_zero(const std::string& name);

// A size for people: "512 B", "1.5 KiB", "27.0 MiB".
std::string size_text(std::uint64_t bytes);

// A count with its noun: "1 file", "0 files", "2 folders"; `plural` when
// the noun does not just take an "s".
std::string counted(std::uint64_t n, const std::string& singular, const std::string& plural = {});

int create_command(const std::vector<std::string>& words, bool sfx);
int list_command(const std::vector<std::string>& words);
int test_command(const std::vector<std::string>& words);
int extract_command(const std::vector<std::string>& words);
int update_command(const std::vector<std::string>& words);
int delete_command(const std::vector<std::string>& words);
int diff_command(const std::vector<std::string>& words);

}  // namespace velk
