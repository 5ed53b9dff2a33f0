#include "reading.h"

#include "any/string.h"
#include "any/visible.h"
#include "archive_source.h"
#include "format/exception.h"
#include "format/velk/archive.h"
#include "io/file_system.h"
#include "io/path.h"
#include "progress.h"
#include "tool.h"

namespace velk {

reader_session::reader_session(archive_source& archive, const format::velk::decoding_options& decoding,
                               passphrase_source& passphrases, progress_meter* meter)
    : client(archive.input(), decoding), name_(archive.name()), passphrases_(passphrases), meter_(meter) {}

reader_session::~reader_session() = default;

reader_session::file_choice reader_session::begin_file(const file_offer& offer) {
    check_interruption();
    if (on_begin_file) on_begin_file(offer.path);
    return file_choice::write;
}

reader_session::in_use_choice reader_session::file_in_use(const io::path& path) {
    if (meter_) meter_->finish();
    // The name comes from the archive: escaped, it cannot rewrite the line.
    say(any::visible(display(path)) + " is open in another program; it was not extracted");
    ++files_in_use;
    return in_use_choice::skip;
}

void reader_session::link_not_made(const io::path& path, const std::string& reason) {
    if (on_link_not_made) return on_link_not_made(path, reason);
    say(display(path) + ": the link was not made: " + reason);
}

reader_session::file_choice reader_session::name_taken(const io::path& path, const std::string& first,
                                                      const std::string& second) {
    if (on_name_taken) return on_name_taken(path, first, second);
    return client::name_taken(path, first, second);
}

void reader_session::request_passphrase(std::string& passphrase) {
    // Takes the bar away first, so that a prompt does not land on its line.
    if (meter_) meter_->finish();
    passphrase = passphrases_.for_reading(name_);
}

void reader_session::progress(std::uint64_t position) {
    check_interruption();
    if (meter_) meter_->update(position);
}

void reader_session::run(const std::function<void()>& body, bool open) {
    try {
        if (open) reader().open_sequential();
        body();
    } catch (const un::exception& e) {
        const int code = reading_exit_code(e);
        if (code != damaged && code != passphrase_failure) throw;
        const auto* f = dynamic_cast<const format::exception*>(&e);
        if (f != nullptr && f->kind() == format::failure::passphrase) {
            if (passphrases_.given()) throw tool_error{name_ + ": wrong passphrase", passphrase_failure};
            throw tool_error{name_ + ": a passphrase is needed (give it on the terminal, or with --passphrase-file "
                                     "or --passphrase-fd)",
                             passphrase_failure};
        }
        throw tool_error{name_ + ": " + archive_failure_text(e), code};
    }
}

}  // namespace velk
