// How the program talks to the user: the destination, passphrase and
// progress dialogs, the overwrite and file-in-use questions and the error
// box.
//
// Windows shows the dialogs built from the program's resources; elsewhere
// they are prompts on the controlling terminal with the same texts and the
// same confirmed or cancelled results. Every caption is "Self-Extracting
// Archive". Nothing here raises except progress::pump (the Cancel).
#pragma once

#include <cstdint>
#include <string>

#include "any/string.h"

namespace velmora::self::dialogs {

inline constexpr const char* caption = "Self-Extracting Archive";

// The caption of every dialog from now on: an installer's title, UTF-8;
// empty gives the usual one back.
void set_caption(const std::string& title);
// The caption now in force.
const any::string& current_caption();

// An installer's message, with OK and Cancel. False when cancelled, and
// when it cannot be shown (no terminal, no desktop), which is said on
// standard error: no one agreed.
bool message(const std::string& text);

// Shows `folder` and lets the user change it; `problem`, when not empty,
// says first why the last choice could not be used. `not_shown`: the
// dialog cannot be shown (no terminal), `folder` stays as it was.
enum class destination_answer { confirmed, cancelled, not_shown };
destination_answer destination(any::string& folder, const std::string& problem = {});

// Text for people outside any dialog (the usage, a listing, a check's
// result): on standard output, or standard error when `error`; where
// the program has neither (a Windows program started from the desktop),
// in a box, with the error icon when `error`.
void say(const std::string& text, bool error);

// Asks for the passphrase, saying first what was wrong with the last
// answer. False when cancelled. On confirmation `passphrase` holds the text
// entered; when the question cannot be asked at all it is left as it was.
enum class passphrase_note { none, wrong, empty };
bool passphrase(std::string& passphrase, passphrase_note note = passphrase_note::none);
// What the note says: "The passphrase is wrong.", "No passphrase was
// entered."; empty for none.
const char* passphrase_note_text(passphrase_note note);

// The same passphrase as the system's code page writes it, for archives
// made where the passphrase was code-page text; empty when that form is the
// UTF-8 one or does not exist (and always outside Windows).
std::string code_page_form(const std::string& utf8);

// What the overwrite question tells about the file on disk and the one in
// the archive. A time of 0 is not known.
struct overwrite_facts {
    std::uint64_t existing_size = 0;
    std::uint64_t existing_modified = 0;  // 100 ns ticks since 1601, UTC
    std::uint64_t size = 0;
    std::uint64_t modified = 0;
};

// "<path> already exists. Overwrite it?", the path shortened in the middle
// when long (its name and the question always show), with the size and
// time of both files; Yes, Yes to All, No (skip this file), No to All
// (skip every file that exists) and Cancel. A question that cannot be
// asked is cancelled.
enum class overwrite_answer { yes, yes_to_all, no, no_to_all, cancel };
overwrite_answer overwrite(const any::string& path, const overwrite_facts& facts);

// "<path> is open in another program." with Retry, Skip (the file is not
// written; the old one stays) and Cancel; a question that cannot be asked
// is cancelled.
enum class in_use_answer { retry, skip, cancel };
in_use_answer file_in_use(const any::string& path);

// The error box: one message (UTF-8; its first line is the sentence for
// people), the error icon, one OK button.
void error(const std::string& message);

// The progress dialog, shown while it lives (not at all when quiet).
class progress {
public:
    explicit progress(bool quiet);
    ~progress();
    progress(const progress&) = delete;
    progress& operator=(const progress&) = delete;

    // The full path of the file about to be written.
    void set_file(const any::string& path);
    // 0 to 100; larger values show as 100.
    void set_percent(unsigned percent);
    // Lets the dialog react (also when quiet: the Cancel of the terminal
    // port arrives here). Raises velmora::self::evacuation when the user has
    // asked to cancel since the last call.
    void pump();

    struct state;  // the platform's own

private:
    state* state_;
};

}  // namespace velmora::self::dialogs
