// Suffix sorting for the block-sorting compressor.
//
// Both sorters give the plain suffix order of text[0..n): a suffix that is a
// prefix of another sorts first. `sort_suffixes` is the one the build picked
// (a library where the platform has one); `sort_suffixes_portable` is our own
// induced sorter, built everywhere so that it can be tested everywhere.
#pragma once

#include <cstdint>

namespace algorithm::pelamir {

// Stores the start of every suffix of text[0..n) in `sa`, in suffix order.
// n is below 2^31; `sa` has room for n entries.
void sort_suffixes(const std::uint8_t* text, std::int32_t* sa, std::int32_t n);
void sort_suffixes_portable(const std::uint8_t* text, std::int32_t* sa, std::int32_t n);

}  // namespace algorithm::pelamir
