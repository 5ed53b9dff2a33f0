/*
 * Decodes the frame around an element: the header with its flag bit, kind, tagged attributes and
 * algorithm list, and the chunk runs behind it. The parts of a header must be read in exactly that
 * order, since nothing in the stream marks where one begins.
 */
#include "format/velk/element_header.h"

#include "format/exception.h"
#include "stream/binary_input.h"
#include "stream/number_coder.h"

namespace format::velk {

std::uint64_t read_integer(stream::binary_input& input) {
    return stream::bitcount_code.read_number(input);
}

void algorithm_list::read(stream::binary_input& input, bool) {
    entries.clear();
    for (;;) {
        algorithm entry;
        entry.role = static_cast<std::uint32_t>(read_integer(input));
        if (entry.role == role::end) break;
        entry.type = static_cast<std::uint32_t>(read_integer(input));
        if (entry.role == role::cipher)
            entry.key_length = static_cast<std::uint32_t>(read_integer(input));
        // Tested before adding, so a list of exactly max_algorithms entries passes and one more
        // raises.
        if (entries.size() == max_algorithms)
            throw format::exception("too many algorithms for one element", "format::velk::algorithm_list");
        entries.push_back(entry);
    }
}

bool algorithm_list::has_cipher() const {
    for (const auto& e : entries)
        if (e.role == role::cipher) return true;
    return false;
}

std::uint64_t algorithm_list::total_key_length() const {
    // Summed in 64 bits, as two lengths of 0x80000000 would already wrap to 0 in 32.
    std::uint64_t total = 0;
    for (const auto& e : entries)
        if (e.role == role::cipher) total += e.key_length;
    return total;
}

void element_header::read(stream::binary_input& input, bool strict) {
    attributes_ = {};
    const std::int32_t first = input.read_bit();
    at_end = first == -1;
    active = first != 0;
    kind = static_cast<std::uint32_t>(read_integer(input));
    for (;;) {
        auto tag = static_cast<std::int64_t>(read_integer(input));
        if (tag == attribute::end) break;
        std::uint64_t v = read_integer(input);
        // The value of an unknown tag has been read by now, which keeps the reader in step, and is
        // dropped. The range test also guards set, which stores tag 1 at index 0 and checks
        // nothing.
        if (tag >= 1 && tag <= attribute::count) set(tag, v);
    }
    if (has(attribute::index) && !has(attribute::catalog)) set(attribute::catalog, 1);
    algorithms.read(input, strict);
}

// Each of the two runs is a row of chunks, a length and then that many bytes from the next byte
// boundary, and a length of 0 ends it. The count returned includes lengths and padding.
std::uint64_t skip_element_data(stream::binary_input& input, std::vector<std::uint8_t>* check_run) {
    // Check runs hold a few digests; more is not kept.
    constexpr std::uint64_t longest_kept = 1024;
    const std::uint64_t start = input.position();
    for (int run = 0; run < 2; ++run) {
        for (;;) {
            std::uint64_t n = read_integer(input);
            input.align();
            if (n == 0) break;
            // Aligned, the bit reader holds nothing: read or skip on its source.
            if (run == 1 && check_run != nullptr && check_run->size() + n <= longest_kept) {
                const std::size_t at = check_run->size();
                check_run->resize(at + n);
                const std::uint32_t got = input.attached()->read(check_run->data() + at, static_cast<std::uint32_t>(n));
                // Cuts off the part a short read did not fill.
                check_run->resize(at + got);
                if (got < n) break;
            } else if (input.attached()->skip(n) < n) {
                break;
            }
        }
    }
    return input.position() - start;
}

}  // namespace format::velk
