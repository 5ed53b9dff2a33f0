// The bridge between the archive reader and the user: runs one extraction
// into a destination and answers the reader's notifications with the
// progress dialog, the overwrite question and the passphrase dialog.
//
// Every Cancel of the user ends the run with velmora::self::evacuation:
// "file already exists" for the overwrite question's, an empty what for the
// others. No to the overwrite question skips the file, No to All every
// file that exists from then on.
// A failure or a cancellation keeps the files of the blocks checked before
// it; those of the block it stopped never get their names (their temporary
// files are removed), and every old file they would have replaced stays
// exactly as it was.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "any/string.h"
#include "app/progress_share.h"
#include "format/velk/client.h"

namespace io {
class directory;
class file;
}  // namespace io

namespace velmora::self {

namespace dialogs {
class progress;
}

class extraction : public format::velk::client {
public:
    // `source` is the executable, its data fork open; `total` becomes that
    // fork's size, the 100 % of the progress bar. The archive is decoded as
    // `decoding` says.
    extraction(io::file& source, bool quiet, const format::velk::decoding_options& decoding);
    ~extraction() override;

    // Extracts the whole archive below `destination`, walking on from
    // where the reader's opening stopped (the caller opens it first, to
    // see the installer settings). Shows the progress dialog while it runs
    // and, unless quiet or told not to, says at the end how many files went
    // where. Files that a folder kept out end it with left_out (exit 1,
    // naming them) once the others are in place. A cancelled run says what
    // it took back (the empty folders it had made).
    void run(io::directory& destination);
    // Whether run() ends with the line or box that says what was done (by
    // default, unless quiet).
    void tell_ending(bool tell) noexcept { tell_ending_ = tell; }

    // Opens the archive as open_sequential() does, but first steps over
    // all its elements (no block is decoded; only an archive-wide cipher
    // asks for its passphrase, once), so that a download cut short is found
    // before anything is written: raises incomplete_archive when the
    // elements stop before the end element.
    void open_checked();

    // Asks before a file or fork that exists is overwritten (until Yes to
    // All or No to All), then shows the file's name and moves the bar.
    file_choice begin_file(const file_offer& offer) override;
    // Asks whether to retry, skip the file or cancel (the evacuation).
    in_use_choice file_in_use(const io::path& path) override;
    // Gives the placed files the executable's origin mark, and counts them.
    void files_placed(const std::vector<io::path>& paths) override;
    // The file is left out and the run goes on; run() tells it at the end.
    bool folder_in_the_way(const io::path& path) override;
    // The passphrase dialog; Cancel raises the evacuation. A refused
    // entry is tried once more in its code-page form before the dialog says
    // that the passphrase is wrong and asks again; the same wrong entry
    // again is not handed on but asked about once more.
    void request_passphrase(std::string& passphrase) override;
    void passphrase_refused() override { refused_ = true; }
    // One damaged block costs its own files: the files of the blocks after
    // it are extracted too, and the error comes at the end.
    restore_rules restoring() const override {
        restore_rules rules;
        rules.past_damage = true;
        return rules;
    }
    // Moves the bar and lets the dialogs react; the progress dialog's
    // Cancel takes effect here.
    void progress(std::uint64_t position) override;

    // -y: every overwrite question is answered Yes before it is asked.
    void answer_yes_to_all() noexcept { overwrite_all_ = true; }

    std::uint64_t total() const noexcept { return total_; }

private:
    std::uint64_t total_;
    progress_share share_;
    bool quiet_;
    dialogs::progress* dialog_ = nullptr;  // while run() runs
    std::string passphrase_;               // the last one entered
    std::string code_page_form_;           // of passphrase_, not tried yet
    std::string refused_entry_;            // the last entry refused
    bool refused_ = false;
    bool overwrite_all_ = false;
    bool keep_all_ = false;  // No to All: every file that exists is kept
    bool tell_ending_ = true;
    any::string executable_;
    std::uint64_t placed_ = 0;                 // the files placed (their data forks)
    std::vector<std::string> left_out_;        // kept out by a folder: their paths
};

}  // namespace velmora::self
