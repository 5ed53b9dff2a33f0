#include "format/velk/tree.h"

#include "format/exception.h"
#include "format/velk/client.h"
#include "format/velk/detail/element.h"
#include "format/velk/detail/pseudo_random_input.h"
#include "format/velk/detail/reader_plumbing.h"
#include "io/fork_stream.h"
#include "io/item.h"
#include "stream/binary_input.h"
#include "stream/buffered_stream.h"

namespace format::velk {

namespace {
constexpr const char* where = "format::velk::tree";
}

tree::tree(io::file& source, client* callbacks, const decoding_options& decoding)
    : owned_input_(std::make_unique<stream::random::fork_input>(source.data())),
      source_input_(owned_input_.get()),
      archive_path_(std::make_unique<io::path>(source.path())),
      callbacks_(callbacks),
      decoding_(decoding),
      head_(std::make_unique<head_element>(element_header{})),
      archive_decoding_(std::make_unique<reader_plumbing>(decoding)) {}

tree::~tree() { close(); }

void tree::input_deleter::operator()(stream::input* doomed) const noexcept { delete doomed; }

// Streams go before those they read from: the decoding first, the buffers last. The start position
// and the passphrase stay, so the tree can be opened again.
void tree::close() {
    archive_decoding_->reset();
    archive_stream_ = nullptr;
    random_source_ = nullptr;
    random_seekable_ = nullptr;
    pseudo_random_.reset();
    random_buffer_.reset();
    sequential_buffer_.reset();
}

void tree::rewind_source() {
    // The first opening finds the source at the archive's first byte, which
    // need not be the file's first byte; every later opening starts there too.
    if (!start_known_) {
        archive_start_ = source_input_->position();
        start_known_ = true;
    } else {
        source_input_->seek(archive_start_);
    }
}

void tree::open_sequential() {
    archive_decoding_->reset();
    random_source_ = nullptr;
    random_seekable_ = nullptr;
    // The buffers give their read-ahead back to the source when released:
    // no other buffer may be using it then.
    pseudo_random_.reset();
    random_buffer_.reset();
    sequential_buffer_.reset();
    rewind_source();
    sequential_buffer_ = std::make_unique<stream::buffered_input>(source_input_, buffer_size);
    read_head(*sequential_buffer_);
}

void tree::read_head(stream::input& input) {
    archive_decoding_->reset();
    archive_stream_ = &input;
    settings_.reset();
    random_source_ = nullptr;
    random_seekable_ = nullptr;
    preamble_.read(input, true);
    {
        stream::binary_input bits(archive_stream_);
        element_header header;
        header.read(bits, true);
        *head_ = head_element(header);
        head_->read(bits, true);
    }
    const auto& entries = head_->header.algorithms.entries;
    for (auto e = entries.rbegin(); e != entries.rend(); ++e) {
        if (e->role == role::compressor)
            throw format::exception("I don't do archive-level compression", where);
        if (e->role == role::cipher) install_cipher(e->type, e->key_length);
    }
    // The settings come right after the head (through the archive-wide
    // cipher): taken here, before any command sees an item.
    settings_ = read_settings(*archive_stream_, decoding_);
}

void tree::install_cipher(std::uint32_t type, std::uint32_t key_length) {
    std::string rejected;
    bool any_rejected = false;
    do {
        // A known passphrase is tried first without a question. A refusal clears it, so the next
        // round asks; success stores it, which ends the loop.
        std::string p = passphrase_;
        if (p.empty()) {
            p = ask_passphrase();
            // The same answer again after a rejection would only loop.
            if (any_rejected && p == rejected) p.clear();
        }
        // Reached with no client, an empty answer or a repeated one: if "abc" is refused and "abc"
        // comes again, the opening ends here.
        if (p.empty()) throw format::passphrase_exception("valid passphrase required", where);
        try {
            // The stream pointer is passed by reference and moves up to the decrypting stream,
            // from which the next cipher or element then reads.
            archive_decoding_->add_cipher(archive_stream_, type,
                                          reader_plumbing::derive_key(p, key_length));
            passphrase_ = std::move(p);
        } catch (const format::passphrase_exception&) {
            passphrase_.clear();
            rejected = std::move(p);
            any_rejected = true;
            if (callbacks_ != nullptr) callbacks_->passphrase_refused();
        }
    } while (passphrase_.empty());
}

std::string tree::ask_passphrase() {
    std::string answer;
    if (callbacks_ != nullptr) callbacks_->request_passphrase(answer);
    return answer;
}

const std::string& tree::passphrase_for(bool encrypted) {
    // Unencrypted elements never cause a question; they get whatever is known, perhaps an empty
    // string.
    if (encrypted && passphrase_.empty() && callbacks_ != nullptr)
        callbacks_->request_passphrase(passphrase_);
    return passphrase_;
}

const algorithm_list& tree::head_algorithms() const { return head_->header.algorithms; }

const std::string& tree::passphrase_refused() {
    std::string rejected = std::move(passphrase_);
    // A string that was moved from holds an unspecified value, so it is emptied before the client
    // may fill it.
    passphrase_.clear();
    if (callbacks_ != nullptr) {
        callbacks_->passphrase_refused();
        callbacks_->request_passphrase(passphrase_);
    }
    if (passphrase_ == rejected) passphrase_.clear();
    return passphrase_;
}

}  // namespace format::velk
