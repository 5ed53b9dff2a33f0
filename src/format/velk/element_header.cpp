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
        if (tag >= 1 && tag <= attribute::count) set(tag, v);
    }
    if (has(attribute::index) && !has(attribute::catalog)) set(attribute::catalog, 1);
    algorithms.read(input, strict);
}

std::uint64_t skip_element_data(stream::binary_input& input) {
    const std::uint64_t start = input.position();
    for (int run = 0; run < 2; ++run) {
        for (;;) {
            std::uint64_t n = read_integer(input);
            input.align();
            // Aligned, the bit reader holds nothing: skip on its source.
            if (n == 0 || input.attached()->skip(n) < n) break;
        }
    }
    return input.position() - start;
}

}  // namespace format::velk
