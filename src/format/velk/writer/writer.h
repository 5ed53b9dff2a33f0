// Writes a velk archive, element by element, onto an output stream: the
// preamble, the head element (optionally with archive-wide ciphers), then
// any elements in any order, then the end element.
//
// The writer checks nothing about how elements refer to each other, so it
// can write every archive the reader may meet, broken ones included; the
// builder (archive_builder.h) makes well-formed archives from files.
// Element data streams through: only one chunk is held in memory.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "algorithm/pelamir/block_map.h"
#include "format/velk/writer/element_plan.h"

namespace stream {
class input;
class output;
class bit_output;
}  // namespace stream

namespace format::velk {

class chunk_output;
class writer_plumbing;

inline constexpr std::uint32_t default_chunk_size = 65536;

class writer {
public:
    // `passphrase` keys the ciphers of block data and of the head;
    // catalogs and receipts are keyed with an empty passphrase, as the
    // reader decodes them.
    explicit writer(stream::output& target, std::string passphrase = {},
                    std::uint32_t chunk_size = default_chunk_size);
    ~writer();
    writer(const writer&) = delete;
    writer& operator=(const writer&) = delete;

    // "Velmora!"; with an encoding name, "Velmora?" and the name on a line.
    void preamble(std::string_view encoding_name = {});
    // The first element: its header (normally kind 7), one integer, and
    // then, for every cipher of its list from the last to the first, the
    // archive-wide cipher layer: all later bytes are encrypted.
    void head(const element_plan& plan, std::uint64_t value = 0);

    // An element whose body is only the alignment: end, file, directory,
    // marker, plain item; a kind beyond the known ones with no data; a kind
    // that is negative as a signed 32-bit number (it has no body at all).
    void element(const element_plan& plan);
    void fork(const element_plan& plan, std::uint32_t fork_type);
    // `count` bytes of the clue filler, after `size` = count in the header
    // unless the plan gives a size.
    void clue(element_plan plan, std::uint32_t count, std::uint8_t filler = clue_byte);
    // A catalog whose data is `data`; `size` is added when the plan has none.
    void catalog(element_plan plan, const std::vector<std::uint8_t>& data);
    // A receipt whose data is the text; `size` is added when missing.
    void receipt(element_plan plan, std::string_view text);

    // An element with data (a block, or an unknown kind): writes the header
    // and returns the stream that takes the data's contents. end_data
    // closes the data run, writes the check run and returns the number of
    // contents bytes taken.
    stream::output& begin_data(const element_plan& plan);
    std::uint64_t end_data();

    // A block's data coded ahead of its turn, in memory.
    struct coded_data {
        std::vector<std::uint8_t> stored;  // the data run's bytes
        std::vector<std::uint8_t> check;   // the check run's bytes
        std::uint64_t count = 0;           // contents bytes
        // The inner blocks of its block-sorting compressor (when its
        // codecs have exactly one).
        ::algorithm::pelamir::block_map inner;
    };
    // Codes `contents` through `codecs` (keyed with the writer's passphrase)
    // into memory, as begin_data and end_data would. It reads nothing the
    // writer changes, so worker threads may call it while the writer goes
    // on. `fed`, when given, counts the contents bytes coded so far; `stop`,
    // once set, ends the coding early with a result to drop.
    coded_data code(const codec_list& codecs, const std::uint8_t* contents, std::size_t size,
                    std::atomic<std::uint64_t>* fed = nullptr, const std::atomic<bool>* stop = nullptr) const;
    // As above, the contents being what `feed` writes into the stream it
    // is given (on this thread); nothing once the coded bytes would pass
    // `limit` (the feed is then cut short).
    std::optional<coded_data> code(const codec_list& codecs, const std::function<void(stream::output&)>& feed,
                                   std::uint64_t limit) const;
    // An element with data coded by code(): the bytes that begin_data, the
    // same contents and end_data write. Returns the contents bytes.
    std::uint64_t coded(const element_plan& plan, const coded_data& data);
    // An element with data taken as it is stored in another archive: the
    // header of `plan`, then `count` bytes of `runs` (its data run and its
    // check run, chunk lengths included) copied verbatim. Raises when
    // `runs` ends first.
    void copied(const element_plan& plan, stream::input& runs, std::uint64_t count);

    // A block map element for the block `block_id` (which should follow),
    // its data checked by a CRC-32.
    void block_map(std::uint64_t block_id, const ::algorithm::pelamir::block_map& map);

    // The end element, then everything that is pending reaches the target
    // (the archive-wide cipher included). The target is not closed.
    void end();

    // Bytes handed to the target so far (of the stored archive).
    std::uint64_t position();

private:
    void header(const element_plan& plan);
    stream::output& open_data(const element_plan& plan, const std::string& passphrase);
    void data(const element_plan& plan, const void* bytes, std::size_t count, const std::string& passphrase);

    stream::output& target_;
    std::string passphrase_;
    std::uint32_t chunk_size_;
    // Destroyed from the last up: each stream goes before the one it writes to.
    std::vector<std::unique_ptr<stream::output>> archive_layers_;  // archive-wide ciphers, outermost first
    std::unique_ptr<stream::bit_output> bits_;
    std::unique_ptr<chunk_output> chunks_;
    std::unique_ptr<writer_plumbing> plumbing_;
    bool ended_ = false;
};

}  // namespace format::velk
