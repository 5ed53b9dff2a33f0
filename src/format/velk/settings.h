// The installer settings of a self-extractor: the dialogs' caption, a
// message shown first, the default destination and a command run after the
// files are out. They travel as one element of their own kind right after
// the head, so that a reader that does not know them steps over it and the
// archive stays an ordinary archive. This reader takes them at the opening
// (tree::settings()), so every command refuses what the self-extractor
// refuses, before anything is written.
//
// The element's data is a property block of UTF-8 strings, one tag each:
// 1 title, 2 message, 3 destination, 4 run, 5 temporary (empty string;
// present means true). Anything else is refused: the settings decide what
// runs on the user's machine, so a reader never guesses at them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "format/velk/decoding.h"

namespace stream {
class input;
}

namespace format::velk {

namespace settings_tag {
inline constexpr std::int64_t end = 0;
inline constexpr std::int64_t title = 1;
inline constexpr std::int64_t message = 2;
inline constexpr std::int64_t destination = 3;
inline constexpr std::int64_t run = 4;
inline constexpr std::int64_t temporary = 5;
}  // namespace settings_tag

// The longest value of one setting, in bytes, and of the element's data.
inline constexpr std::size_t max_setting_length = 8192;
inline constexpr std::size_t max_settings_size = 6 * (max_setting_length + 16);

struct installer_settings {
    std::string title;        // empty: the usual caption
    std::string message;      // empty: none shown
    std::string destination;  // empty: the current folder
    std::string run;          // empty: nothing runs
    bool temporary = false;   // extract into a private temporary folder, removed afterwards

    bool empty() const { return title.empty() && message.empty() && destination.empty() && run.empty() && !temporary; }
    friend bool operator==(const installer_settings&, const installer_settings&) = default;
};

// Raises format::exception "bad installer settings: ..." when `value` cannot
// be the setting `name`: too long, not UTF-8, or holding control characters
// (line ends and tabs are allowed in the message and the command only).
void check_setting(const char* name, const std::string& value);

// The settings from an element's decoded data; raises "bad installer
// settings: ..." for an unknown tag, a value too long or no text, and
// data that does not end where the block ends.
installer_settings parse_settings(const std::vector<std::uint8_t>& data);

// Reads the element that follows the head from `elements` (the archive
// stream, aligned): the settings when it is an active settings element;
// nothing otherwise, and that element is given back, so that the walk reads
// it from where the head ended. The tree's opening is the one caller.
std::optional<installer_settings> read_settings(stream::input& elements, const decoding_options& decoding);

// The lines that `velk list -v` shows, "title: ..." and so on.
std::vector<std::string> describe(const installer_settings& s);

}  // namespace format::velk
