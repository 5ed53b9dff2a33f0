// The branch filters: decoding any bytes through the input filter gives what
// one call of the converter gives, under any mix of reads and give-backs
// and however the converter's calls cut the stream; encoding through the
// output filter and decoding again gives back the input.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "algorithm/converter_input.h"
#include "algorithm/converter_output.h"
#include "algorithm/ppc_converter.h"
#include "algorithm/x86_converter.h"
#include "decoding.h"
#include "stream/array_stream.h"
#include "stream/vector_output.h"

namespace {

using namespace velmora::fuzz;

std::unique_ptr<algorithm::branch_converter> make(bool x86, bool encoding) {
    if (x86) return std::make_unique<algorithm::x86_converter>(encoding);
    return std::make_unique<algorithm::ppc_converter>(encoding);
}

// One call over the whole stream; the undecided tail stays as it is.
std::string converted_at_once(bool x86, bool encoding, std::string data) {
    auto c = make(x86, encoding);
    c->convert(reinterpret_cast<std::uint8_t*>(data.data()), static_cast<std::uint32_t>(data.size()));
    return data;
}

// Calls over pieces whose lengths `cuts` draws, the undecided bytes handed in
// again at the front of the next piece.
std::string converted_in_pieces(bool x86, const std::string& data, choices& cuts) {
    auto c = make(x86, false);
    std::string out, pending;
    std::size_t at = 0;
    while (at < data.size()) {
        const std::size_t n = std::min<std::size_t>(data.size() - at, 1 + cuts.below(64));
        pending.append(data, at, n);
        at += n;
        const std::uint32_t done = c->convert(reinterpret_cast<std::uint8_t*>(pending.data()),
                                              static_cast<std::uint32_t>(pending.size()));
        if (done > pending.size()) fail("the converter claims more bytes than it was given");
        out.append(pending, 0, done);
        pending.erase(0, done);
    }
    return out + pending;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A settings byte, four bytes that shape the reads, then the stream.
    if (size < 1 + pattern_size) return 0;
    const bool x86 = (data[0] & 1) != 0;
    choices pattern(data + 1, pattern_size);
    choices cuts(data + 1, size - 1);
    const std::string stream(reinterpret_cast<const char*>(data) + 1 + pattern_size, size - 1 - pattern_size);

    const std::string expected = converted_at_once(x86, false, stream);
    if (converted_in_pieces(x86, stream, cuts) != expected) fail("cutting the stream changed the result");

    stream::array_input source(stream.data(), static_cast<std::uint32_t>(stream.size()));
    algorithm::converter_input decoder(&source, make(x86, false));
    if (drain(decoder, &pattern, stream.size(), true).bytes != expected)
        fail("the input filter differs from the converter");

    std::vector<std::uint8_t> encoded;
    {
        stream::vector_output target(encoded);
        algorithm::converter_output encoder(&target, make(x86, true));
        choices writes(data + 1, size - 1);
        std::size_t at = 0;
        while (at < stream.size()) {
            const std::size_t n = std::min<std::size_t>(stream.size() - at, 1 + writes.below(300));
            if (n == 1)
                encoder.put(static_cast<std::uint8_t>(stream[at]));
            else
                encoder.write(stream.data() + at, static_cast<std::uint32_t>(n));
            at += n;
        }
        encoder.finish();
    }
    if (encoded.size() != stream.size()) fail("encoding changed the length");
    stream::array_input coded(encoded.data(), static_cast<std::uint32_t>(encoded.size()));
    algorithm::converter_input restorer(&coded, make(x86, false));
    if (drain(restorer, nullptr, stream.size(), true).bytes != stream) fail("decoding does not restore what was encoded");
    return 0;
}
