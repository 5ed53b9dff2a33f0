/*
 * Pulls a stream dry with a mix of reads, single gets, skips and give-backs, and checks its
 * bookkeeping after each step. One pattern byte picks a step: the low two bits choose the
 * operation, the upper six the size n. When the pattern is missing or used up, 0xFC stands in, a
 * plain read of 63505 bytes, so the loop runs on to the end of the data.
 */
#include "decoding.h"

#include <algorithm>
#include <vector>

namespace velmora::fuzz {

drained drain(stream::input& in, choices* pattern, std::uint64_t limit, bool keep_skipped) {
    drained out;
    // Has to hold the largest n, 1 + 63 * 63 * 16 = 63505.
    std::vector<std::uint8_t> buffer(70000);
    const std::uint64_t start = in.position();
    auto take = [&](std::uint32_t n) {
        const std::uint32_t got = in.read(buffer.data(), n);
        if (got > n) fail("read() stored more than asked");
        out.bytes.append(reinterpret_cast<const char*>(buffer.data()), got);
        return got;
    };
    for (;;) {
        const unsigned how = pattern != nullptr && !pattern->empty() ? pattern->byte() : 0xFC;
        const std::uint32_t n = 1 + (how >> 2) * (how >> 2) * 16;  // 1 to 61505
        std::uint64_t got = 0;
        switch (how & 3) {
        case 0:
            got = take(n);
            break;
        case 1: {
            const std::int32_t b = in.get();
            if (b < -1 || b > 255) fail("get() gave a value outside -1 to 255");
            if (b >= 0) {
                out.bytes += static_cast<char>(b);
                got = 1;
            }
            break;
        }
        case 2:
            if (keep_skipped) {
                got = take(n);
            } else {
                got = in.skip(n);
                if (got > n) fail("skip() went further than asked");
            }
            break;
        default: {
            // Give the last bytes back; they must come again first.
            const auto k = static_cast<std::uint32_t>(std::min<std::size_t>(out.bytes.size(), n % 64));
            // Copied before the resize below drops these bytes. As n is 16 times a square plus 1,
            // n % 64 is 1 or 17, so at most 17 bytes go back.
            const std::string back = out.bytes.substr(out.bytes.size() - k);
            if (k > 0) {
                in.unread(back.data(), k);
                out.bytes.resize(out.bytes.size() - k);
                out.total -= k;
            }
            got = take(n);
            if (out.bytes.compare(out.bytes.size() - got, std::min<std::size_t>(got, k), back, 0,
                                  std::min<std::size_t>(got, k)) != 0)
                fail("given-back bytes did not come first");
            break;
        }
        }
        out.total += got;
        if (out.total > limit) fail("the decoder gives more than its input can back");
        if (in.position() - start != out.total) fail("position() does not count the bytes taken");
        // n is at least 1, so a step that yields nothing means the end of the data.
        if (got == 0) break;
    }
    // The end stays the end.
    if (in.get() != -1 || in.read(buffer.data(), 16) != 0) fail("bytes came after the end");
    return out;
}

}  // namespace velmora::fuzz
