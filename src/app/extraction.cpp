#include "app/extraction.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <string_view>
#include <utility>

#include "any/visible.h"
#include "app/dialogs.h"
#include "app/ending.h"
#include "app/evacuation.h"
#include "app/host.h"
#include "app/outcome.h"
#include "format/velk/archive.h"
#include "io/item.h"
#include "io/exception.h"
#include "io/path.h"
#include "stream/counting_output.h"
#include "stream/input.h"
#include "un/cancel.h"

namespace velmora::self {

extraction::extraction(io::file& source, bool quiet, const format::velk::decoding_options& decoding)
    : format::velk::client(source, decoding),
      total_(source.data().size()),
      share_(total_),
      quiet_(quiet),
      executable_(source.path().text()) {}

extraction::~extraction() {
    // The passphrase lives no longer than the run that needed it.
    for (std::string* s : {&passphrase_, &code_page_form_, &refused_entry_}) std::fill(s->begin(), s->end(), '\0');
}

namespace {

// The pre-scan's end of the walk: no block is decoded, so no piece begins.
struct step_over : format::velk::walk_events {
    stream::counting_output nowhere;
    stream::output& fork_begun(const format::velk::fork_piece&) override { return nowhere; }
};

}  // namespace

void extraction::open_checked() {
    format::velk::archive& r = reader();
    r.open_sequential();
    try {
        step_over events;
        r.walk(events, format::velk::block_data::skip);
    } catch (const un::cancelled&) {
        throw;
    } catch (const io::exception&) {
        throw;
    } catch (const un::exception&) {
        // Elements that stop where the bytes do were cut short; damage
        // before the end is told by the walk that meets it.
        std::uint8_t next = 0;
        bool at_end = false;
        try {
            at_end = r.archive_stream().read(&next, 1) == 0;
        } catch (const un::exception&) {
        }
        if (at_end) throw incomplete_archive();
    }
    // The tree keeps the passphrase: an archive-wide cipher asks no more.
    r.open_sequential();
}

void extraction::run(io::directory& destination) {
    {
        std::optional<dialogs::progress> dialog(std::in_place, quiet_);
        dialog_ = &*dialog;
        try {
            reader().walk(destination);
            // The last report comes at the end of the last block, before the
            // archive's closing elements: show the finished run as finished.
            dialog->set_percent(100);
        } catch (const un::exception& e) {
            dialog_ = nullptr;
            dialog.reset();
            // A cancellation is not shown as a failure, but what it took
            // back is said, after the progress line.
            const bool cancelled =
                dynamic_cast<const un::cancelled*>(&e) != nullptr || dynamic_cast<const evacuation*>(&e) != nullptr;
            if (cancelled && !e.consequence().empty()) ending::cancelled(any::visible(e.consequence()));
            throw;
        } catch (...) {
            dialog_ = nullptr;
            throw;
        }
        dialog_ = nullptr;
    }
    const std::string summary = ending::summary(placed_, destination.path().text());
    if (!left_out_.empty()) {
        std::string lines;
        for (const std::string& path : left_out_) lines += path + " is a folder; the file of that name was not extracted.\n";
        throw left_out(lines + summary);
    }
    if (tell_ending_ && !quiet_) ending::finished(summary);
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
    const std::u16string_view resource(io::resource_suffix);
    for (const io::path& p : paths) {
        host::copy_origin_mark(executable_, p.text());
        // Files are counted by their data forks.
        const std::u16string& name = p.last().wide();
        if (name.size() <= resource.size() || std::u16string_view(name).substr(name.size() - resource.size()) != resource)
            ++placed_;
    }
}

bool extraction::folder_in_the_way(const io::path& path) {
    left_out_.push_back(any::visible(any::message_text(path.text())));
    return true;
}

void extraction::request_passphrase(std::string& passphrase) {
    const bool wrong_before = std::exchange(refused_, false);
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
    // An empty entry, or the same wrong one again, is said and asked about
    // again, whichever cipher asks: the reader is never given up on.
    // A dialog that cannot be shown leaves the text as it was: a bounded
    // number of tries, then the reader ends the run.
    dialogs::passphrase_note note = wrong_before ? dialogs::passphrase_note::wrong : dialogs::passphrase_note::none;
    for (int tries = 0; tries < 20; ++tries) {
        if (!dialogs::passphrase(passphrase_, note)) throw evacuation();
        if (passphrase_.empty())
            note = dialogs::passphrase_note::empty;
        else if (wrong_before && passphrase_ == refused_entry_)
            note = dialogs::passphrase_note::wrong;
        else
            break;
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
