// The method 0 decoder alone: any compressed bytes decode to some bytes or
// end with an algorithm error, under any mix of reads, skips and
// give-backs, and the decoder never takes more input than it was given.
#include <cstdint>
#include <exception>
#include <string>

#include "algorithm/exception.h"
#include "algorithm/kolvane/decompressor.h"
#include "decoding.h"
#include "stream/array_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velmora::fuzz;
    // Four bytes shape the reads; the rest is the compressed stream.
    if (size < pattern_size) return 0;
    choices pattern(data, pattern_size);
    stream::array_input in(data + pattern_size, static_cast<std::uint32_t>(size - pattern_size));
    try {
        algorithm::kolvane::decompressor unpacker(&in);
        // A model of the stream's order gains no more than a few thousand
        // times on one byte of input.
        drain(unpacker, &pattern, 65536 * (size + 64));
        unpacker.finish();
        if (in.position() > size - pattern_size) fail("the decoder stands past its input");
    } catch (const algorithm::exception&) {
    } catch (const std::exception& e) {
        fail(std::string("an error outside the family: ") + e.what());
    }
    return 0;
}
