#include "format/velk/detail/reader_plumbing.h"

#include <algorithm>
#include <cstring>

#include "algorithm/crypto/derive.h"
#include "algorithm/digest_input.h"
#include "format/exception.h"
#include "format/velk/detail/chunked_input.h"
#include "format/velk/constants.h"
#include "format/velk/element_header.h"
#include "stream/buffered_stream.h"
#include "stream/output.h"
#include "stream/transform.h"

namespace format::velk {

namespace {
constexpr const char* where = "format::velk::reader_plumbing";
}

reader_plumbing::reader_plumbing(const decoding_options& decoding) : compressor_factory_(decoding) {}

reader_plumbing::~reader_plumbing() { reset(); }

// stages_ and digests_ only borrow from created_, so they are emptied before their streams are
// deleted. Afterwards build() can start afresh.
void reader_plumbing::reset() {
    stages_.clear();
    digests_.clear();
    // Newest first, so no stream outlives the one below it.
    while (!created_.empty()) created_.pop_back();
    bottom_ = nullptr;
}

void reader_plumbing::adopt(stream::input*& current, std::unique_ptr<stream::input> stage) {
    // Recorded as a stage only once owned: a stage lost to a failed
    // allocation is then deleted, and never named.
    created_.push_back(std::move(stage));
    current = created_.back().get();
    stages_.push_back(current);
}

void reader_plumbing::build(stream::input*& current, const algorithm_list& list,
                            const std::string& passphrase) {
    // An empty list leaves current as it was, with no buffer and no bottom_, so the data is copied
    // as stored.
    if (list.empty()) return;
    auto buffer = std::make_unique<stream::buffered_input>(current, buffer_size);
    stream::buffered_input* bottom = buffer.get();
    adopt(current, std::move(buffer));
    bottom_ = bottom;

    ::algorithm::crypto::key key;
    if (list.has_cipher()) key = derive_key(passphrase, list.total_key_length());
    std::size_t left = key.size();
    // Walks from back to front: the last entry reads the stored bytes and the first one hands out
    // the finished data. For compressor, digest, cipher the bytes are decrypted, then digested,
    // then unpacked, so the digest covers the packed form.
    for (auto e = list.entries.rbegin(); e != list.entries.rend(); ++e) {
        switch (e->role) {
        case role::compressor:
            add_compressor(current, e->type);
            break;
        case role::digest:
            add_digest(current, e->type);
            break;
        case role::filter:
            add_filter(current, e->type);
            break;
        case role::cipher: {
            // Shares are cut from the end of the one derived key, matching the backward walk. With
            // key lengths 16 and 32 in list order the key has 48 bytes: the second cipher takes
            // bytes 16 to 47 and the first takes 0 to 15.
            if (e->key_length > left)
                throw format::exception("key is too short to satisfy all algorithms", where);
            ::algorithm::crypto::key share(key.begin() + static_cast<std::ptrdiff_t>(left - e->key_length),
                                         key.begin() + static_cast<std::ptrdiff_t>(left));
            left -= e->key_length;
            add_cipher(current, e->type, std::move(share));
            break;
        }
        default:
            break;
        }
    }
}

void reader_plumbing::add_compressor(stream::input*& current, std::uint32_t type) {
    adopt(current, compressor_factory_.make(*current, type));
}

void reader_plumbing::add_filter(stream::input*& current, std::uint32_t type) {
    adopt(current, filter_factory_.make(*current, type));
}

void reader_plumbing::add_digest(stream::input*& current, std::uint32_t type) {
    // Digests are kept with their own type, since verify() needs value(), and go into digests_
    // instead of stages_.
    std::unique_ptr<::algorithm::digest_input> d = digest_factory_.make(*current, type);
    ::algorithm::digest_input* digest = d.get();
    created_.push_back(std::move(d));
    current = digest;
    digests_.push_back(digest);
}

void reader_plumbing::add_cipher(stream::input*& current, std::uint32_t type,
                                 ::algorithm::crypto::key key) {
    // The passphrase is checked before a stage is made, so after a refusal current still points at
    // the stream below.
    if (!::algorithm::crypto::chopped(*current, key, cipher::check_size, cipher::rounds))
        throw format::passphrase_exception("bad passphrase", where);
    adopt(current, cipher_factory_.make(*current, type, key));
}

// The bottom buffer is released after all the stages have finished, so that the stream below
// stands right behind the bytes really used.
void reader_plumbing::finish() {
    for (auto d = digests_.rbegin(); d != digests_.rend(); ++d) (*d)->finish();
    for (auto s = stages_.rbegin(); s != stages_.rend(); ++s) (*s)->finish();
    // The read-ahead that nobody used goes back below the chain.
    if (bottom_ != nullptr) bottom_->release();
}

void reader_plumbing::verify(chunked_input& chunks) {
    finish();
    // The check run is read from the chunked input itself, below the chain. Without finish()
    // before it, its first bytes could still sit in the bottom buffer.
    chunks.start();
    // build() met the digests from back to front, so walking digests_ backwards restores list
    // order, the order in which the stored values are read.
    for (auto d = digests_.rbegin(); d != digests_.rend(); ++d) {
        const std::vector<std::uint8_t>& computed = (*d)->value();
        const auto n = static_cast<std::uint32_t>(computed.size());
        std::vector<std::uint8_t> expected(n, 0);
        std::uint32_t got = 0;
        while (got < n) {
            std::uint32_t r = chunks.read(expected.data() + got, n - got);
            // A check run that ends early leaves got below n, which counts as a mismatch.
            if (r == 0) break;
            got += r;
        }
        if (got < n || expected != computed)
            throw format::crc_exception("CRC mismatch, data is invalid", where);
    }
}

::algorithm::crypto::key reader_plumbing::derive_key(const std::string& passphrase,
                                                   std::uint64_t length) {
    if (length > cipher::max_total_key_length)
        throw format::exception("key is too long", where);
    return ::algorithm::crypto::derive(std::string_view(passphrase), static_cast<std::size_t>(length),
                                     cipher::rounds);
}

std::uint64_t decode_element_data(const algorithm_list& list, const decoding_options& decoding,
                                  const std::string& passphrase, stream::input& source, stream::output& target) {
    return decode_element_data(list, decoding, passphrase, {}, source, target);
}

std::uint64_t decode_element_data(const algorithm_list& list, const decoding_options& decoding,
                                  std::string passphrase, const std::function<std::string()>& ask_again,
                                  stream::input& source, stream::output& target) {
    const std::uint64_t start = target.position();
    chunked_input chunks(&source);
    reader_plumbing plumbing(decoding);
    stream::input* current = &chunks;
    for (;;) {
        try {
            plumbing.build(current, list, passphrase);
            break;
        } catch (const format::passphrase_exception&) {
            if (!ask_again || !plumbing.refused_at_its_start()) throw;
            plumbing.reset();
            current = &chunks;
            std::string next = ask_again();
            if (next.empty()) throw;
            passphrase = std::move(next);
        }
    }
    stream::copy_transform copy(buffer_size);
    copy.process_full(*current, target);
    // Everything decoded reaches its files before the check: a mismatch then
    // leaves them as written, and nothing is written while it unwinds.
    target.flush();
    plumbing.verify(chunks);
    return target.position() - start;
}

}  // namespace format::velk
