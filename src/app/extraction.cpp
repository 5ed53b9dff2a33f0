#include "app/extraction.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "app/dialogs.h"
#include "app/evacuation.h"
#include "app/host.h"
#include "format/velk/archive.h"
#include "io/item.h"
#include "io/path.h"

namespace velmora::self {

extraction::extraction(io::file& source, bool quiet, const format::velk::decoding_options& decoding)
    : format::velk::client(source, decoding),
      total_(source.data().size()),
      quiet_(quiet),
      share_(total_),
      executable_(source.path().text()) {}

extraction::~extraction() {
    // The passphrase lives no longer than the run that needed it.
    for (std::string* s : {&passphrase_, &code_page_form_, &refused_entry_}) std::fill(s->begin(), s->end(), '\0');
}

void extraction::run(io::directory& destination) {
    dialogs::progress dialog(quiet_);
    dialog_ = &dialog;
    try {
        reader().walk(destination);
        // The last report comes at the end of the last block, before the
        // archive's closing elements: show the finished run as finished.
        dialog.set_percent(100);
    } catch (...) {
        dialog_ = nullptr;
        throw;
    }
    dialog_ = nullptr;
}

format::velk::client::file_choice extraction::begin_file(const file_offer& offer) {
    // The run is ending by an exception (a write-behind buffer emptied while
    // unwinding, say): no further file is begun, and nothing is asked.
    if (std::uncaught_exceptions() > 0) throw evacuation();
    const unsigned percent = share_.file_begun(offer.files_begun, offer.files_named);
    if (dialog_) dialog_->set_percent(percent);
    if (keep_all_ && offer.exists) return file_choice::skip;
    if (!overwrite_all_ && offer.exists) {
        const dialogs::overwrite_facts facts{offer.existing_size, offer.existing_modified, offer.size,
                                             offer.modified_present ? offer.modified : 0};
        switch (dialogs::overwrite(offer.path.text(), facts)) {
        case dialogs::overwrite_answer::yes: break;
        case dialogs::overwrite_answer::yes_to_all: overwrite_all_ = true; break;
        case dialogs::overwrite_answer::no: return file_choice::skip;
        case dialogs::overwrite_answer::no_to_all: keep_all_ = true; return file_choice::skip;
        case dialogs::overwrite_answer::cancel: throw evacuation("file already exists");
        }
    }
    if (dialog_) dialog_->set_file(offer.path.text());
    return file_choice::write;
}

format::velk::client::in_use_choice extraction::file_in_use(const io::path& path) {
    switch (dialogs::file_in_use(path.text())) {
    case dialogs::in_use_answer::retry: return in_use_choice::retry;
    case dialogs::in_use_answer::skip: return in_use_choice::skip;
    case dialogs::in_use_answer::cancel: break;
    }
    throw evacuation();
}

void extraction::files_placed(const std::vector<io::path>& paths) {
    for (const io::path& p : paths) host::copy_origin_mark(executable_, p.text());
}

void extraction::request_passphrase(std::string& passphrase) {
    bool wrong_before = std::exchange(refused_, false);
    if (wrong_before) {
        refused_entry_ = passphrase_;
        if (!code_page_form_.empty()) {
            // Not shown: the entry as the code page writes it.
            passphrase = std::exchange(code_page_form_, std::string());
            return;
        }
    }
    std::fill(code_page_form_.begin(), code_page_form_.end(), '\0');
    code_page_form_.clear();
    // A dialog that cannot be shown leaves the text as it was: a bounded
    // number of tries, then the reader ends the run.
    for (int tries = 0;; ++tries) {
        if (!dialogs::passphrase(passphrase_, wrong_before)) throw evacuation();
        if (!wrong_before || passphrase_ != refused_entry_ || tries == 20) break;
    }
    code_page_form_ = dialogs::code_page_form(passphrase_);
    passphrase = passphrase_;
}

void extraction::progress(std::uint64_t position) {
    // A last report while the run unwinds shows nothing.
    if (!dialog_ || std::uncaught_exceptions() > 0) return;
    dialog_->set_percent(share_.read_to(position));
    dialog_->pump();
}

}  // namespace velmora::self
