// The encoding side of the data path: one output stream per entry of an
// algorithm list, stacked so that the reader's chain undoes them. The
// contents go into the stream of the list's first entry; the stream of its
// last entry writes the stored bytes into the sink.
//
// Ciphers take their key shares from one key derived from the passphrase,
// the first cipher of the list the first bytes; each cipher and the
// scrambling compressor put their check value and salt before their bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "algorithm/crypto/key.h"
#include "format/velk/writer/codec.h"
#include "stream/output.h"

namespace algorithm {
class digest_output;
namespace pelamir {
class compressor;
}
}  // namespace algorithm

namespace format::velk {

class writer_plumbing {
public:
    // Builds the chain over `sink`, which it does not own. Nothing of the
    // sink is finished here. Codecs of a role the reader ignores are
    // stored in the list and applied as nothing.
    writer_plumbing(stream::output& sink, const codec_list& list, const std::string& passphrase);
    ~writer_plumbing();
    writer_plumbing(const writer_plumbing&) = delete;
    writer_plumbing& operator=(const writer_plumbing&) = delete;

    // Where the contents go.
    stream::output& contents() { return *contents_; }
    // Contents bytes taken so far.
    std::uint64_t count();
    // Ends every encoder, the first entry's first, so that each flushes
    // into the next; returns the digest values in list order (the check
    // run). Once only.
    std::vector<std::uint8_t> finish();
    // The chain's block-sorting compressor when it has exactly one, else
    // null: its blocks make the block map.
    const ::algorithm::pelamir::compressor* block_sorter() const { return sorters_ == 1 ? sorter_ : nullptr; }

    // Puts a cipher layer over `target`: the check value of `key`, a random
    // salt as long as the key, then the stream that encrypts with key and
    // salt. The archive-wide cipher uses it too.
    static std::unique_ptr<stream::output> cipher_layer(stream::output& target, ::algorithm::crypto::key key,
                                                        std::uint32_t salt_length);

private:
    static std::unique_ptr<stream::output> make_compressor(stream::output& target, const codec& c);
    static std::unique_ptr<stream::output> make_filter(stream::output& target, const codec& c);

    std::vector<std::unique_ptr<stream::output>> stages_;  // in creation order: last entry first
    std::vector<::algorithm::digest_output*> digests_;      // in creation order
    stream::output* contents_;
    const ::algorithm::pelamir::compressor* sorter_ = nullptr;
    int sorters_ = 0;
    bool finished_ = false;
};

}  // namespace format::velk
