// How the program entry turns the end of a run into what the user sees and
// into the process exit code.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "format/exception.h"
#include "un/exception.h"

namespace velmora::self {

enum exit_code : int {
    exit_success = 0,    // normal end
    exit_cancelled = 1,  // evacuation, Ctrl-C or a termination request: not shown
    exit_failure = 2,    // any other member of the error family: shown
    exit_unexpected = 3, // out of memory (shown), anything else (not shown)
};

// The run went to its end but left files out (a folder was in the way of
// one): exit 1, and the message, lines for people with every name already
// escaped, says which.
class left_out : public un::exception {
public:
    explicit left_out(std::string lines) : un::exception(std::move(lines), "velmora::self::extraction") {}
};

// The archive's elements stop before its end element, where its bytes
// do: a download cut short (or a length that claims what is not there).
class incomplete_archive : public format::exception {
public:
    incomplete_archive() : format::exception("the archive ends before its end element", "velmora::self::extraction") {}
};

inline constexpr const char* out_of_memory = "Not enough memory to extract the archive.";

struct outcome {
    int code = exit_success;
    // The error box's text, for failures of the family only.
    std::optional<std::string> message;
};

// The first sentence of the error box, for people, chosen from what the
// error carries (its class, kind, operation, system error number and path),
// never from its text: "The archive is damaged.", "The passphrase is
// wrong.", "The disk is full.", "You cannot write in ...", "Could not
// create the file ...".
std::string headline(const un::exception& e);

// The text of the one error box: the headline; on the next line where +
// " exception: " + what + "." (scripts and support rely on it); and on a
// line of its own what the failure left behind, when that is known.
std::string error_message(const un::exception& e);

// Runs `body` and maps how it ended. Catches everything: cancellation
// first, then the family, then the end of memory, then anything else.
outcome run_guarded(const std::function<void()>& body) noexcept;

}  // namespace velmora::self
