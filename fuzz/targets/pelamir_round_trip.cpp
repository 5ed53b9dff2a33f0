// Method 1 round trip: what the compressor makes of any bytes, written in
// any pieces, the decompressor gives back exactly, taking exactly the
// compressed bytes.
#include <cstdint>
#include <string>
#include <vector>

#include "algorithm/pelamir/compressor.h"
#include "algorithm/pelamir/decompressor.h"
#include "decoding.h"
#include "stream/array_stream.h"
#include "stream/vector_output.h"
#include "writes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velmora::fuzz;
    if (size == 0) return 0;
    // The settings byte: blocks of 2^10 to 2^13 bytes, so that inputs span
    // several.
    const unsigned extent = 10 + data[0] % 4;
    const std::string_view contents(reinterpret_cast<const char*>(data) + 1, size - 1);
    choices sizes(data + 1, size - 1);

    std::vector<std::uint8_t> packed;
    {
        stream::vector_output out(packed);
        algorithm::pelamir::compressor packer(&out, extent);
        write_in_pieces(packer, contents, sizes);
        packer.finish();
        if (packer.position() != contents.size()) fail("the compressor miscounts what it took");
    }
    packed.push_back(0x77);  // a block marker after the end must stay unread
    choices pattern(data + 1, size - 1);
    decode_back<algorithm::pelamir::decompressor>(contents, packed, pattern);
    return 0;
}
