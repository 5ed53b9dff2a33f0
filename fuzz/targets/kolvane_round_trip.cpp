// Method 0 round trip: what the compressor makes of any bytes, written in
// any pieces, the decompressor gives back exactly, taking exactly the
// compressed bytes.
#include <cstdint>
#include <string>
#include <vector>

#include "algorithm/kolvane/compressor.h"
#include "algorithm/kolvane/decompressor.h"
#include "decoding.h"
#include "stream/array_stream.h"
#include "stream/vector_output.h"
#include "writes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velmora::fuzz;
    if (size == 0) return 0;
    // The settings byte: order 2 to 16, memory 2^16 to 2^19 bytes (small,
    // so that the model also starts over).
    const unsigned level = 2 + data[0] % 15;
    const unsigned extent = 16 + (data[0] >> 4) % 4;
    const std::string_view contents(reinterpret_cast<const char*>(data) + 1, size - 1);
    choices sizes(data + 1, size - 1);

    std::vector<std::uint8_t> packed;
    {
        stream::vector_output out(packed);
        algorithm::kolvane::compressor packer(&out, level, extent);
        write_in_pieces(packer, contents, sizes);
        packer.finish();
        if (packer.position() != contents.size()) fail("the compressor miscounts what it took");
        if (packer.compressed_size() != packed.size()) fail("the compressor miscounts what it made");
    }
    // A byte after the stream must stay unread.
    packed.push_back(0x5A);
    choices pattern(data + 1, size - 1);
    decode_back<algorithm::kolvane::decompressor>(contents, packed, pattern);
    return 0;
}
