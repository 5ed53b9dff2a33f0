// The self-extractor's own command line: what a run is asked to do, from
// the words after the program's name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "any/string.h"

namespace velmora::self {

struct command_line {
    enum class action { extract, help, list, check };
    action what = action::extract;
    bool quiet = false;      // -q: no destination or progress dialog
    bool yes = false;        // -y: every overwrite question and the message answered Yes
    bool no_exec = false;    // --noexec: an installer's command is not run
    bool has_target = false; // --target DIR
    any::string target;
    bool has_arguments = false;          // "--" was given
    std::vector<any::string> arguments;  // the words after "--", for the installer's command
    // Not empty: the words cannot be understood; the sentence says why.
    std::string error;
};

// `windows` also takes "/?" for --help.
command_line parse_command_line(const std::vector<any::string>& words, bool windows);

// The words of a Windows command-line tail (the text after the program's
// own name), split as the C runtime splits them: blanks separate, double
// quotes group, 2n backslashes before a quote give n and the quote groups,
// 2n+1 give n and a quote, "" inside quotes is a quote.
std::vector<any::string> split_windows_tail(std::u16string_view tail);
// The tail after the program's own name in a whole command line (the name
// quoted or up to the first blank, no backslash rules).
std::u16string_view windows_tail(std::u16string_view command_line);
// One word quoted so that split_windows_tail gives it back unchanged.
std::u16string quote_windows_word(const std::u16string& word);

// The usage text that --help prints, and its first lines, which follow
// every error; `program` is the executable's own name.
std::string usage_text(const std::string& program);
std::string usage_lines(const std::string& program);

}  // namespace velmora::self
