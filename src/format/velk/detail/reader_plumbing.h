// The data path: turns the stored bytes of an element's data run into its
// contents through the codecs its algorithm list names, and checks the
// digests against the check run.
//
// The list is undone from its last entry to its first: the stream made for
// the last entry reads the stored bytes, the one made for the first entry
// delivers the contents. All ciphers of a list share one key derived from
// the passphrase; the first cipher gets the key's first bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "algorithm/crypto/key.h"
#include "format/velk/detail/factories.h"
#include "stream/transform.h"

namespace algorithm {
class digest_input;
}

namespace stream {
class output;
class buffered_input;
}

namespace format::velk {

class algorithm_list;
class chunked_input;

class reader_plumbing : public stream::transform {
public:
    // Its decompressors run as `decoding` says.
    explicit reader_plumbing(const decoding_options& decoding);
    // Releases every stream it made, newest first.
    ~reader_plumbing() override;

    // Makes the decoding chain over `current`; afterwards `current` points
    // at the decoded stream. An empty list leaves it as it is.
    void build(stream::input*& current, const algorithm_list& list,
               const std::string& passphrase);

    void add_compressor(stream::input*& current, std::uint32_t type);
    void add_digest(stream::input*& current, std::uint32_t type);
    void add_filter(stream::input*& current, std::uint32_t type);
    // Checks the key against the data first: "bad passphrase" when it does
    // not match, with the two check bytes given back.
    void add_cipher(stream::input*& current, std::uint32_t type, ::algorithm::crypto::key key);

    // Completes every digest, then gives unused look-ahead back down the
    // chain, newest first.
    void finish() override;
    // Ends the decoding and compares the digests with the check run.
    void verify(chunked_input& chunks);

    // The passphrase's key of `length` bytes.
    static ::algorithm::crypto::key derive_key(const std::string& passphrase, std::uint64_t length);

    // Resets to an empty chain.
    void reset();
    // After build() raised "bad passphrase": whether no byte of the data
    // was taken beyond the read-ahead, which reset() gives back, so that
    // the chain can be built again with another passphrase.
    bool refused_at_its_start() const noexcept { return stages_.size() == 1 && digests_.empty(); }

private:
    // Takes ownership of `stage`, which then reads on from `current`.
    void adopt(stream::input*& current, std::unique_ptr<stream::input> stage);

    digest_factory digest_factory_;
    compressor_factory compressor_factory_;
    cipher_factory cipher_factory_;
    filter_factory filter_factory_;
    std::vector<stream::input*> stages_;
    std::vector<::algorithm::digest_input*> digests_;
    // Owns the stages and digests, in creation order, for the release order.
    std::vector<std::unique_ptr<stream::input>> created_;
    stream::buffered_input* bottom_ = nullptr;  // the read-ahead at the bottom
};

// Decodes one element's data, read from `source` at its data run, into
// `target`, its decompressors running as `decoding` says; returns the
// number of bytes `target` received. Both chunk runs are consumed whatever
// happens.
std::uint64_t decode_element_data(const algorithm_list& list, const decoding_options& decoding,
                                  const std::string& passphrase, stream::input& source, stream::output& target);
// As above; when a cipher's check refuses the passphrase before anything
// of the data was taken, `ask_again` gives another one and the data is
// decoded with it. An empty answer gives up ("bad passphrase").
std::uint64_t decode_element_data(const algorithm_list& list, const decoding_options& decoding,
                                  std::string passphrase, const std::function<std::string()>& ask_again,
                                  stream::input& source, stream::output& target);

}  // namespace format::velk
