/*
 * Writes an archive front to back onto one bit stream: preamble, head, elements, end. Each element
 * starts with a header made from its plan; its data then passes through the codec chain into a
 * chunk run, followed by a second run with the digests. Only one element's data can be open at a
 * time, between begin_data() and end_data(). Data can also be coded into memory by code(), apart
 * from the stream, and put down later by coded(). Once head() has installed the archive-wide
 * ciphers, everything after it goes through them.
 */
#include "format/velk/writer/writer.h"

#include <algorithm>
#include <utility>

#include "format/exception.h"
#include "algorithm/crypto/derive.h"
#include "algorithm/pelamir/compressor.h"
#include "format/velk/writer/bits_internal.h"
#include "format/velk/writer/detail/chunk_output.h"
#include "format/velk/writer/detail/writer_plumbing.h"
#include "stream/input.h"
#include "stream/vector_output.h"

namespace format::velk {

namespace {

constexpr const char* where = "format::velk::writer";

// The top bit of the kind marks an element without a body: 0x80000001 is negative as a signed
// number, so element() leaves out the alignment after its header.
bool has_body(std::uint32_t kind) { return static_cast<std::int32_t>(kind) >= 0; }

// A memory sink that gives up past a limit.
struct limit_reached {};
class limited_output : public stream::vector_output {
public:
    limited_output(std::vector<std::uint8_t>& data, std::uint64_t limit) : vector_output(data), limit_(limit) {}
    using vector_output::write;
    void write(const void* buffer, std::uint32_t count) override {
        // Checked before anything is stored, so the vector never grows past the limit. With a
        // limit of 10 and 8 bytes held, 2 more fit, while 3 throw and none of them is kept.
        if (position() + count > limit_) throw limit_reached{};
        vector_output::write(buffer, count);
    }
    // Goes through write() so that single bytes meet the limit too.
    void put(std::uint8_t byte) override { write(&byte, 1); }

private:
    std::uint64_t limit_;
};

// Must run after finish(), when the compressor has ended its last block, and while the plumbing
// that owns the compressor is alive. With no block-sorting compressor, or several, the inner
// blocks stay empty.
void take_inner_blocks(const writer_plumbing& plumbing, writer::coded_data& result) {
    if (const auto* sorter = plumbing.block_sorter()) result.inner = sorter->blocks();
}

}  // namespace

writer::writer(stream::output& target, std::string passphrase, std::uint32_t chunk_size)
    : target_(target),
      passphrase_(std::move(passphrase)),
      chunk_size_(chunk_size),
      bits_(std::make_unique<stream::bit_output>(&target)) {
    // A zero length closes a chunk run, so it cannot be the size of a data chunk.
    if (chunk_size == 0) throw format::exception("chunk size must be at least 1", where);
}

// Does not call end(): an archive dropped before that has no end element from here, and its cipher
// layers are not finished.
writer::~writer() {
    // Newest stream first, so that none outlives the stream it writes to.
    plumbing_.reset();
    chunks_.reset();
    bits_.reset();
    while (!archive_layers_.empty()) archive_layers_.pop_back();
}

void writer::preamble(std::string_view encoding_name) {
    bits_->write(signature.data(), static_cast<std::uint32_t>(signature.size()));
    if (encoding_name.empty()) {
        bits_->put(binary_kind);
        return;
    }
    bits_->put(encoded_kind);
    bits::bytes(*bits_, encoding_name);
    bits_->put('\n');
}

// Leaves the stream unaligned, because head() and fork() put one more number directly behind the
// lists. Both lists close with a 0, which is why a tag or role of 0 inside them is refused.
void writer::header(const element_plan& plan) {
    bits_->write_bit(plan.active ? 1 : 0);
    bits::number(*bits_, plan.kind);
    for (const auto& [tag, value] : plan.attributes) {
        if (tag == attribute::end) throw format::exception("attribute tag 0 closes the list", where);
        bits::number(*bits_, static_cast<std::uint64_t>(tag));
        bits::number(*bits_, value);
    }
    bits::number(*bits_, static_cast<std::uint64_t>(attribute::end));
    for (const codec& c : plan.codecs) {
        if (c.role == role::end) throw format::exception("algorithm role 0 closes the list", where);
        bits::number(*bits_, c.role);
        bits::number(*bits_, c.type);
        // Only ciphers store a third number; the compressors' extent and level stay out of the
        // list.
        if (c.role == role::cipher) bits::number(*bits_, c.key_length);
    }
    bits::number(*bits_, role::end);
}

void writer::head(const element_plan& plan, std::uint64_t value) {
    header(plan);
    bits::number(*bits_, value);
    // The head must have reached the target in whole bytes before the first cipher layer puts its
    // check value and salt there.
    bits::align(*bits_);
    if (!has_cipher(plan.codecs)) return;
    if (passphrase_.empty()) throw format::exception("valid passphrase required", where);
    // The reader installs the last cipher of the list first, over the stored
    // bytes; each cipher derives a key of its own length from the passphrase.
    stream::output* current = &target_;
    // For ciphers A, B in the list, B is laid over the target and A over B. The bits are then
    // attached to A, so later bytes pass A first and B last.
    for (auto c = plan.codecs.rbegin(); c != plan.codecs.rend(); ++c) {
        if (c->role != role::cipher) continue;
        ::algorithm::crypto::key key = ::algorithm::crypto::derive(passphrase_, c->key_length, cipher::rounds);
        archive_layers_.push_back(writer_plumbing::cipher_layer(*current, key, c->key_length));
        current = archive_layers_.back().get();
    }
    bits_->attach(current);
}

void writer::element(const element_plan& plan) {
    header(plan);
    if (has_body(plan.kind)) bits::align(*bits_);
}

void writer::fork(const element_plan& plan, std::uint32_t fork_type) {
    header(plan);
    bits::number(*bits_, fork_type);
    bits::align(*bits_);
}

// The size is filled in only when the plan has none, so a caller can store another value. The
// filler goes straight onto the stream, without chunks or codecs.
void writer::clue(element_plan plan, std::uint32_t count, std::uint8_t filler) {
    if (!plan.find(attribute::size)) plan.with(attribute::size, count);
    header(plan);
    bits::align(*bits_);
    bits_->fill(count, filler);
}

void writer::catalog(element_plan plan, const std::vector<std::uint8_t>& bytes) {
    if (!plan.find(attribute::size)) plan.with(attribute::size, bytes.size());
    data(plan, bytes.data(), bytes.size(), std::string());
}

void writer::receipt(element_plan plan, std::string_view text) {
    if (!plan.find(attribute::size)) plan.with(attribute::size, text.size());
    data(plan, text.data(), text.size(), std::string());
}

void writer::data(const element_plan& plan, const void* bytes, std::size_t count,
                  const std::string& passphrase) {
    stream::output& out = open_data(plan, passphrase);
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    while (count > 0) {
        // The stream takes 32-bit counts, so large data goes in pieces of at most 1 GiB: 2.5 GiB
        // is written as 1, 1 and 0.5.
        std::uint32_t n = count > 0x40000000 ? 0x40000000 : static_cast<std::uint32_t>(count);
        out.write(p, n);
        p += n;
        count -= n;
    }
    end_data();
}

stream::output& writer::begin_data(const element_plan& plan) { return open_data(plan, passphrase_); }

// The chain writes into the chunk run, so the run is made first. The stream returned belongs to
// the chain and is valid until end_data().
stream::output& writer::open_data(const element_plan& plan, const std::string& passphrase) {
    if (plumbing_) throw format::exception("an element's data is still open", where);
    header(plan);
    bits::align(*bits_);
    chunks_ = std::make_unique<chunk_output>(*bits_, chunk_size_);
    plumbing_ = std::make_unique<writer_plumbing>(*chunks_, plan.codecs, passphrase);
    return plumbing_->contents();
}

std::uint64_t writer::end_data() {
    if (!plumbing_) throw format::exception("no element's data is open", where);
    std::uint64_t count = plumbing_->count();
    // Finishing the chain flushes the encoders' last bytes into the chunk run, so it has to come
    // before the run is closed. The check run follows even without digests, as a lone zero length.
    std::vector<std::uint8_t> check = plumbing_->finish();
    plumbing_.reset();
    chunks_->finish();
    chunk_output check_run(*bits_, chunk_size_);
    if (!check.empty()) check_run.write(check.data(), static_cast<std::uint32_t>(check.size()));
    check_run.finish();
    chunks_.reset();
    return count;
}

// Works on a sink and chain of its own and only reads the passphrase from the writer, so it leaves
// the open element and the bit stream alone. After a stop the result is empty, and the caller has
// to tell that from real data by its own flag.
writer::coded_data writer::code(const codec_list& codecs, const std::uint8_t* contents, std::size_t size,
                                std::atomic<std::uint64_t>* fed, const std::atomic<bool>* stop) const {
    coded_data result;
    stream::vector_output sink(result.stored);
    writer_plumbing plumbing(sink, codecs, passphrase_);
    // Slices small enough that a stop is seen within a moment.
    constexpr std::size_t slice = 1u << 20;
    for (std::size_t at = 0; at < size;) {
        if (stop && stop->load(std::memory_order_relaxed)) return {};
        const std::size_t n = std::min(slice, size - at);
        plumbing.contents().write(contents + at, static_cast<std::uint32_t>(n));
        at += n;
        // Stores the running total, not the step: 2.5 MiB of contents gives 1, 2 and then 2.5 MiB.
        if (fed) fed->store(at, std::memory_order_relaxed);
    }
    result.count = plumbing.count();
    result.check = plumbing.finish();
    take_inner_blocks(plumbing, result);
    return result;
}

// Gives nothing when the coded bytes pass the limit, possibly only while the encoders flush at the
// end. By then the feed has run in part or in full, so another try must feed from the start. The
// feed must let limit_reached through; other exceptions reach the caller.
std::optional<writer::coded_data> writer::code(const codec_list& codecs,
                                               const std::function<void(stream::output&)>& feed,
                                               std::uint64_t limit) const {
    coded_data result;
    try {
        limited_output sink(result.stored, limit);
        writer_plumbing plumbing(sink, codecs, passphrase_);
        feed(plumbing.contents());
        result.count = plumbing.count();
        result.check = plumbing.finish();
        take_inner_blocks(plumbing, result);
    } catch (const limit_reached&) {
        return std::nullopt;
    }
    return result;
}

// The numbers are packed in memory first, since the data stream takes bytes, not bits. Blocks
// stored in 300 and 200 bytes for lengths of 900 and 500 give 2, 300, 900, 200, 500 and the
// alignment.
void writer::block_map(std::uint64_t block_id, const ::algorithm::pelamir::block_map& map) {
    std::vector<std::uint8_t> data;
    {
        stream::vector_output bytes(data);
        stream::bit_output out(&bytes);
        bits::number(out, map.size());
        for (const ::algorithm::pelamir::mapped_block& b : map) {
            bits::number(out, b.stored);
            bits::number(out, b.length);
        }
        bits::align(out);
        out.flush();
    }
    stream::output& body =
        begin_data(element_plan(kind::block_map).with(attribute::block, block_id).coded({codec::crc32()}));
    body.write(data.data(), static_cast<std::uint32_t>(data.size()));
    end_data();
}

// Puts down the same two runs as open_data() and end_data() would, without coding anything. The
// plan only supplies the header, so its codecs must be those the data was coded with.
std::uint64_t writer::coded(const element_plan& plan, const coded_data& data) {
    if (plumbing_) throw format::exception("an element's data is still open", where);
    header(plan);
    bits::align(*bits_);
    for (const std::vector<std::uint8_t>* run : {&data.stored, &data.check}) {
        chunk_output chunks(*bits_, chunk_size_);
        const std::uint8_t* p = run->data();
        std::size_t left = run->size();
        while (left > 0) {
            const std::uint32_t n = left > 0x40000000 ? 0x40000000 : static_cast<std::uint32_t>(left);
            chunks.write(p, n);
            p += n;
            left -= n;
        }
        chunks.finish();
    }
    return data.count;
}

// The count covers the runs as stored, chunk lengths and closing zeros included, and the plan must
// describe the codecs already applied to them.
void writer::copied(const element_plan& plan, stream::input& runs, std::uint64_t count) {
    if (plumbing_) throw format::exception("an element's data is still open", where);
    header(plan);
    bits::align(*bits_);
    // Aligned, the bits pass whole bytes on: the runs land as they were.
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(count, 1u << 16)));
    while (count > 0) {
        const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, buffer.size()));
        const std::uint32_t got = runs.read(buffer.data(), n);
        // A read may return less than asked and the loop goes on, but 0 bytes with some still due
        // would repeat forever.
        if (got == 0) throw format::exception("the element to copy ends early", where);
        bits_->write(buffer.data(), got);
        count -= got;
    }
}

// A second call does nothing. The flag is set last, so it stays clear when a step throws.
void writer::end() {
    if (ended_) return;
    if (plumbing_) throw format::exception("an element's data is still open", where);
    element(element_plan(kind::end));
    bits::align(*bits_);
    // The bits must be handed to the cipher layers before those are finished. The target is only
    // flushed afterwards, not finished, as the writer does not own it.
    bits_->flush();
    // Innermost layer first, so each hands its bytes to the one below.
    for (auto layer = archive_layers_.rbegin(); layer != archive_layers_.rend(); ++layer) {
        (*layer)->finish();
        (*layer)->flush();
    }
    target_.flush();
    ended_ = true;
}

// Counts what has reached the target, so bits still held back in the stream are not included.
std::uint64_t writer::position() { return target_.position(); }

}  // namespace format::velk
