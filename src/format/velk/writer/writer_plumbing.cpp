/*
 * Builds the chain of output streams that turns an element's contents into stored bytes, and later
 * closes it. The constructor walks the codec list backwards, from the stage beside the sink to the
 * one nearest the contents, so that bytes written at the top meet the codecs in list order. A
 * counter goes on last and is where contents enter. finish() drains the stages from the top down
 * and then gathers the digest values, so it has to come after the last contents byte.
 */
#include "format/velk/writer/detail/writer_plumbing.h"

#include <utility>

#include "algorithm/converter_output.h"
#include "algorithm/crc32.h"
#include "algorithm/crypto/derive.h"
#include "algorithm/crypto/encrypting_output.h"
#include "algorithm/crypto/key.h"
#include "algorithm/crypto/key_writer.h"
#include "algorithm/digest_output.h"
#include "algorithm/kolvane/compressor.h"
#include "algorithm/pelamir/compressor.h"
#include "algorithm/ppc_converter.h"
#include "algorithm/x86_converter.h"
#include "format/exception.h"
#include "stream/filter.h"

namespace format::velk {

namespace {

constexpr const char* where = "format::velk::writer_plumbing";

// Counts the contents on their way into the chain.
class counting_filter : public stream::filter_output {
public:
    explicit counting_filter(stream::output* target) : filter_output(target) {}
    void write(const std::string& bytes) override {
        write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    }
    void write(const void* buffer, std::uint32_t count) override {
        // An empty write stops here: the stage below doesn't see it and the count stays as it was.
        if (buffer == nullptr || count == 0) return;
        next_->write(buffer, count);
        // Added after the write, so bytes whose write threw are not counted.
        count_ += count;
    }
    void put(std::uint8_t byte) override {
        next_->put(byte);
        ++count_;
    }
    // count_ grows only in write and put, so filled and copied bytes are counted only if they pass
    // through one of these.
    void fill(std::uint64_t count, std::uint8_t byte) override { output::fill(count, byte); }
    void copy_from(stream::input& source) override { output::copy_from(source); }
    std::uint64_t position() override { return count_; }

private:
    std::uint64_t count_ = 0;
};

}  // namespace

// The cipher header goes to the target at once, ahead of any encrypted byte. Within a chain it
// passes through the stages already built, so a digest listed after the cipher covers the header
// too.
std::unique_ptr<stream::output> writer_plumbing::cipher_layer(stream::output& target, ::algorithm::crypto::key key,
                                                              std::uint32_t salt_length) {
    ::algorithm::crypto::salted_key keyed = ::algorithm::crypto::salt_key(std::move(key), salt_length);
    ::algorithm::crypto::write_cipher_header(target, keyed);
    return std::make_unique<::algorithm::crypto::encrypting_output>(&target, keyed);
}

std::unique_ptr<stream::output> writer_plumbing::make_compressor(stream::output& target, const codec& c) {
    switch (c.type) {
    case compressor::scrambled:
        // Takes no share of the passphrase's key, so the constructor's cutting position is
        // unaffected.
        return cipher_layer(target, {}, 1);
    case compressor::kolvane:
        return std::make_unique<::algorithm::kolvane::compressor>(&target, c.level, c.extent);
    case compressor::pelamir:
        return std::make_unique<::algorithm::pelamir::compressor>(&target, c.extent, c.threads);
    default:
        throw format::exception("unknown compressor type", where);
    }
}

std::unique_ptr<stream::output> writer_plumbing::make_filter(stream::output& target, const codec& c) {
    switch (c.type) {
    case filter::x86:
        return std::make_unique<::algorithm::converter_output>(&target,
                                                               std::make_unique<::algorithm::x86_converter>(true));
    case filter::ppc:
        return std::make_unique<::algorithm::converter_output>(&target,
                                                               std::make_unique<::algorithm::ppc_converter>(true));
    default:
        throw format::exception("unknown filter type", where);
    }
}

writer_plumbing::writer_plumbing(stream::output& sink, const codec_list& list,
                                 const std::string& passphrase) {
    ::algorithm::crypto::key key;
    // One derivation serves all ciphers of the list. With two ciphers of key length 16, 32 bytes
    // are derived: the last cipher, met first here, takes bytes 16 to 31, the first takes 0 to 15,
    // and unused ends at 0.
    if (has_cipher(list)) key = ::algorithm::crypto::derive(passphrase, total_key_length(list), cipher::rounds);
    std::size_t unused = key.size();  // shares are cut from the end, for the last cipher first

    stream::output* current = &sink;
    for (auto c = list.rbegin(); c != list.rend(); ++c) {
        std::unique_ptr<stream::output> stage;
        switch (c->role) {
        case role::digest: {
            if (c->type != digest::crc32) throw format::exception("unknown digest type", where);
            auto digest = std::make_unique<::algorithm::digest_output>(current, std::make_unique<::algorithm::crc32>());
            // The plain pointer is taken before ownership moves to stages_; it stays valid while
            // the stage lives, even when the vector grows.
            digests_.push_back(digest.get());
            stage = std::move(digest);
            break;
        }
        case role::cipher: {
            if (c->type != cipher::rc4) throw format::exception("unknown cipher type", where);
            ::algorithm::crypto::key share(key.begin() + (unused - c->key_length), key.begin() + unused);
            unused -= c->key_length;
            stage = cipher_layer(*current, share, c->key_length);
            break;
        }
        case role::compressor:
            stage = make_compressor(*current, *c);
            if (c->type == compressor::pelamir) {
                // With several such compressors this keeps the one built last, the nearest to the
                // list's start; sorters_ tells whether it is the only one.
                sorter_ = dynamic_cast<const ::algorithm::pelamir::compressor*>(stage.get());
                ++sorters_;
            }
            break;
        case role::filter:
            stage = make_filter(*current, *c);
            break;
        default:
            // Goes on to the next list entry, skipping the lines below the switch, which would
            // make an empty stage the new target.
            continue;  // stored, and ignored by the reader
        }
        current = stage.get();
        stages_.push_back(std::move(stage));
    }
    // With an empty list the counter writes straight to the sink.
    stages_.push_back(std::make_unique<counting_filter>(current));
    contents_ = stages_.back().get();
}

// The standard sets no order in which a vector destroys its elements, hence the explicit popping.
writer_plumbing::~writer_plumbing() {
    while (!stages_.empty()) stages_.pop_back();  // newest first: none outlives its target
}

std::uint64_t writer_plumbing::count() { return contents_->position(); }

std::vector<std::uint8_t> writer_plumbing::finish() {
    std::vector<std::uint8_t> check;
    // A second call returns no check bytes and leaves the stages alone.
    if (finished_) return check;
    finished_ = true;
    // A stage may release held bytes when it finishes, so those below it must still be open. The
    // digests are read only after this loop, once those last bytes have passed them.
    for (auto s = stages_.rbegin(); s != stages_.rend(); ++s) {
        (*s)->finish();
        (*s)->flush();
    }
    // The digest made last belongs to the entry nearest the list's start.
    for (auto d = digests_.rbegin(); d != digests_.rend(); ++d) {
        const auto& value = (*d)->value();
        check.insert(check.end(), value.begin(), value.end());
    }
    return check;
}

}  // namespace format::velk
