// How the program talks to the user: the destination, passphrase and
// progress dialogs, the overwrite and file-in-use questions and the error
// box.
//
// Windows shows the dialogs built from the program's resources; elsewhere
// they are prompts on the controlling terminal with the same texts and the
// same confirmed or cancelled results. Every caption is "Self-Extracting
// Archive". Nothing here raises except progress::pump (the Cancel).
#pragma once

#include <string>

#include "any/string.h"

namespace velmora::self::dialogs {

inline constexpr const char* caption = "Self-Extracting Archive";

// The caption of every dialog from now on: an installer's title, UTF-8;
// empty gives the usual one back.
void set_caption(const std::string& title);
// The caption now in force.
const any::string& current_caption();

// An installer's message, with OK and Cancel. False when cancelled; a
// message that cannot be shown counts as confirmed.
bool message(const std::string& text);

// Shows `folder` and lets the user change it. False when cancelled; a dialog
// that cannot be shown counts as confirmed and leaves `folder` as it was.
bool destination(any::string& folder);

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

// "<path> already exists. Overwrite it?" with Yes, Yes to All, No (skip this
// file) and Cancel; a question that cannot be asked is cancelled.
enum class overwrite_answer { yes, yes_to_all, no, cancel };
overwrite_answer overwrite(const any::string& path);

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
