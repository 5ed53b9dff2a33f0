// Element headers, element bodies and property blocks read straight from
// the fuzzer's bytes: as an element stream (the walk's reading without the
// disk), and as the property blocks of a catalog. Every outcome is a value
// or an error of the family; every element read moves the stream on.
#include <cstdint>
#include <exception>
#include <string>

#include "format/velk/block_map.h"
#include "format/velk/detail/element.h"
#include "format/velk/element_header.h"
#include "format/velk/item_properties.h"
#include "fuzz_support.h"
#include "stream/array_stream.h"
#include "stream/binary_input.h"
#include "un/exception.h"

namespace {

using namespace format::velk;
using velmora::fuzz::fail;

// Leaves through an end element, through an exception from one of the reads, or through fail().
void read_elements(const std::uint8_t* data, std::uint32_t size) {
    stream::array_input memory(data, size);
    stream::binary_input bits(&memory);
    // One header serves the whole loop: each round overwrites it, and the element built from it
    // then reads its body from the same bit stream.
    element_header header;
    // Each header takes at least its active bit.
    for (std::uint64_t count = 0;; ++count) {
        // A stream of size bytes has 8 * size bits, so more headers than that means one took
        // nothing. The 64-bit factor keeps the product from wrapping for large sizes.
        if (count > 8ull * size + 1) fail("elements are read without the stream moving on");
        header.read(bits, true);
        switch (header.kind) {
        case kind::end:
            end_element(header).read(bits, true);
            return;
        case kind::file:
            file_element(header).read(bits, true);
            break;
        case kind::directory:
            directory_element(header).read(bits, true);
            break;
        case kind::fork:
            fork_element(header).read(bits, true);
            break;
        case kind::catalog:
            catalog_element(header).read(bits, true);
            break;
        case kind::block:
            block_element(header).read(bits, true);
            // The block's data follows its body and must be passed over, or the next header would
            // be read out of the middle of it.
            skip_element_data(bits);
            break;
        case kind::clue:
            clue_element(header).read(bits, true);
            break;
        case kind::head:
            head_element(header).read(bits, true);
            break;
        case kind::marker:
            marker_element(header).read(bits, true);
            break;
        case kind::plain_item:
            plain_item_element(header).read(bits, true);
            break;
        case kind::receipt:
            receipt_element(header).read(bits, true);
            break;
        default:
            // Kinds that are negative as signed numbers have no data, so the next header follows
            // at once.
            if (static_cast<std::int32_t>(header.kind) > 0) {
                // No body reader runs for an unknown kind, so the move to a byte boundary happens
                // here, before the data is skipped.
                bits.align();
                skip_element_data(bits);
            }
            break;
        }
    }
}

void read_properties(const std::uint8_t* data, std::uint32_t size) {
    stream::array_input memory(data, size);
    stream::binary_input bits(&memory);
    while (memory.position() < memory.size()) {
        const std::uint64_t before = memory.position();
        // A fresh object for each block, so no property carries over from the one before.
        item_properties p;
        p.read(bits, true);
        // Without progress the loop condition would stay true forever; this turns a hang into a
        // reported fault.
        if (memory.position() == before) fail("a property block took no bytes");
    }
}

template <class F>
void guarded(F read) {
    // An error of the family is an accepted outcome and ends just this reader, so the next one
    // still runs.
    try {
        read();
    } catch (const un::exception&) {
    } catch (const std::exception& e) {
        fail(std::string("an error outside the family: ") + e.what());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto n = static_cast<std::uint32_t>(size);
    // Three independent readings of the same bytes, each guarded by itself and each starting from
    // the first byte.
    guarded([&] { read_elements(data, n); });
    guarded([&] { read_properties(data, n); });
    guarded([&] { parse_block_map(std::vector<std::uint8_t>(data, data + size)); });
    return 0;
}
