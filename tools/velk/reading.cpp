#include "reading.h"

#include <filesystem>

#include "algorithm/exception.h"
#include "any/exception.h"
#include "any/string.h"
#include "format/exception.h"
#include "format/velk/archive.h"
#include "format/velk/element_header.h"
#include "format/velk/reader_plumbing.h"
#include "io/path.h"
#include "progress.h"
#include "tool.h"

namespace velk {

archive_file::archive_file(const std::string& name)
    : file(io::path(any::string(std::filesystem::path(name).u16string()))) {
    offset = archive_offset(name);
    file.data().open();
    file.data().set_position(offset);
}

reader_session::reader_session(const std::string& archive, passphrase_source& passphrases, progress_meter* meter)
    : archive_file(archive), client(file), name_(archive), passphrases_(passphrases), meter_(meter) {}

reader_session::~reader_session() { file.data().close(false); }

void reader_session::begin_file(const io::path& path) {
    check_interruption();
    if (on_begin_file) on_begin_file(path);
}

void reader_session::request_passphrase(std::string& passphrase) {
    if (meter_) meter_->finish();
    passphrase = passphrases_.for_reading(name_);
    if (!passphrase.empty()) known_ = passphrase;
}

void reader_session::progress(std::uint64_t position) {
    check_interruption();
    if (meter_) meter_->update(position);
}

std::string reader_session::passphrase_for(bool encrypted) {
    if (!encrypted) return {};
    if (known_.empty()) known_ = reader().passphrase();
    if (known_.empty()) request_passphrase(known_);
    if (known_.empty())
        throw format::passphrase_exception("valid passphrase required", "velk");
    return known_;
}

std::uint64_t reader_session::decode(const format::velk::algorithm_list& list, const std::string& passphrase,
                                     stream::input& source, stream::output& target) {
    stream::progress_input counted(&source, this, source.position(), format::velk::progress_step);
    std::uint64_t n = format::velk::decode_element_data(list, passphrase, counted, target);
    counted.finish();
    return n;
}

void reader_session::run(const std::function<void()>& body, bool open) {
    try {
        if (open) reader().open_sequential();
        body();
    } catch (const format::passphrase_exception& e) {
        if (passphrases_.given())
            throw tool_error{name_ + ": wrong passphrase", passphrase_failure};
        throw tool_error{name_ + ": a passphrase is needed (give it on the terminal, or with --passphrase-file "
                                 "or --passphrase-fd)",
                         passphrase_failure};
    } catch (const format::exception& e) {
        throw tool_error{name_ + ": " + e.what(), damaged};
    } catch (const algorithm::exception& e) {
        throw tool_error{name_ + ": " + e.what(), damaged};
    } catch (const any::exception& e) {
        throw tool_error{name_ + ": " + e.what(), damaged};
    } catch (const un::implemented& e) {
        throw tool_error{name_ + ": " + e.what(), damaged};
    }
}

}  // namespace velk
