// Every input, whatever mix of get, read, skip, copy_to and unread it is
// given, delivers each byte of its data once and in order, and its position
// always counts the bytes delivered.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>

#include "probe.h"
#include "stream/big_endian.h"
#include "stream/binary_input.h"
#include "stream/buffered_stream.h"
#include "stream/progress_input.h"

namespace {

using velmora::test::counting_bytes;

// An input under test with whatever it is built over.
struct subject {
    // shared_ptr<void> still destroys each object as its real type, so streams of different
    // classes can share one list.
    std::vector<std::shared_ptr<void>> keep;  // the sources, kept alive
    stream::input* in = nullptr;
    bool unread = true;  // whether it takes bytes back
};

// Builds a stream, leaves its ownership with the subject and returns a plain pointer. A nested
// call is evaluated first, so the source exists before the stream over it is constructed. The
// pointers are valid only as long as the subject lives.
template <class T, class... Args>
T* make(subject& s, Args&&... args) {
    auto p = std::make_shared<T>(std::forward<Args>(args)...);
    s.keep.push_back(p);
    return p.get();
}

// The values repeat every 256 bytes, so the position check in the test matters too: a slip of
// exactly 256 bytes would not show in the values alone.
const std::vector<std::uint8_t> data = counting_bytes(3000);

struct kind {
    const char* name;
    std::function<void(subject&)> build;
};
const kind kinds[] = {
    {"input defaults", [](subject& s) { s.in = make<velmora::test::get_only_input>(s, data); }},
    {"array input", [](subject& s) { s.in = make<velmora::test::probe_input>(s, data); }},
    {"random input", [](subject& s) { s.in = make<velmora::test::vector_random_input>(s, data); }},
    {"filter input", [](subject& s) {
         s.in = make<stream::filter_input>(s, make<velmora::test::probe_input>(s, data));
     }},
    {"passthrough input", [](subject& s) {
         s.in = make<stream::big_endian_input>(s, make<velmora::test::probe_input>(s, data));
     }},
    {"buffered input", [](subject& s) {
         s.in = make<stream::buffered_input>(s, make<velmora::test::probe_input>(s, data), 64);
     }},
    {"buffered over buffered", [](subject& s) {
         // The two buffers differ in size, 100 below and 64 above, so their refills do not line
         // up.
         auto* below = make<stream::buffered_input>(s, make<velmora::test::get_only_input>(s, data), 100);
         s.in = make<stream::buffered_input>(s, below, 64);
     }},
    {"progress input", [](subject& s) {
         s.in = make<stream::progress_input>(s, make<velmora::test::probe_input>(s, data), nullptr, 0, 7);
     }},
    {"binary input", [](subject& s) {
         s.in = make<stream::binary_input>(s, make<velmora::test::probe_input>(s, data));
         // This turns the give-back step of the test into one that does nothing.
         s.unread = false;
     }},
    {"binary input off by 3 bits", [](subject& s) {
         // Over the data shifted up by 3 bits, behind 3 bits already read.
         std::vector<std::uint8_t> shifted(data.size() + 1);
         for (std::size_t i = 0; i < data.size(); ++i) {
             // The low 5 bits of each byte go to the top of one shifted byte and its high 3 bits
             // to the bottom of the next, hence the extra byte at the end. For example, 33 puts
             // 0x08 into shifted[33] and 0x01 into shifted[34].
             shifted[i] |= static_cast<std::uint8_t>(data[i] << 3);
             shifted[i + 1] |= static_cast<std::uint8_t>(data[i] >> 5);
         }
         auto* bits = make<stream::binary_input>(s, make<velmora::test::probe_input>(s, shifted));
         // Using up the 3 filler bits makes every following byte straddle two source bytes. At the
         // end only 5 bits are left over, too few for a byte, so the final get must still return
         // -1.
         bits->read_bits(3);
         s.in = bits;
         s.unread = false;
     }},
};

TEST(mixed_reading, every_byte_once_and_in_order) {
    for (const kind& k : kinds) {
        SCOPED_TRACE(k.name);
        for (unsigned seed = 1; seed <= 20; ++seed) {
            SCOPED_TRACE(seed);
            subject s;
            k.build(s);
            stream::input& in = *s.in;
            // The sequence of mt19937 is fixed by the standard for each seed, so a failing kind
            // and seed can be run again with the same steps.
            std::mt19937 random(seed);
            std::vector<std::uint8_t> got;
            std::uint8_t chunk[300];
            // Offsets in data are compared with positions minus the start.
            const std::uint64_t start = in.position();
            while (got.size() < data.size()) {
                // n is at most 299, so it always fits into chunk, and it can be 0, which tests
                // empty calls as well.
                std::uint32_t n = random() % 300;
                switch (random() % 5) {
                case 0: {
                    std::int32_t c = in.get();
                    // The loop only runs while bytes are missing, so the end of data here would
                    // mean that some were lost.
                    ASSERT_GE(c, 0);
                    got.push_back(static_cast<std::uint8_t>(c));
                    break;
                }
                case 1: {
                    std::uint32_t r = in.read(chunk, n);
                    got.insert(got.end(), chunk, chunk + r);
                    break;
                }
                case 2: {
                    auto before = static_cast<long>(got.size());
                    auto skipped = static_cast<long>(in.skip(n));
                    ASSERT_LE(before + skipped, static_cast<long>(data.size()));
                    // Skipped bytes are not seen, so they are filled in from data at the same
                    // offset. The check above keeps that range inside data; a wrong skip count
                    // shows up in the position or in later bytes.
                    got.insert(got.end(), data.begin() + before, data.begin() + before + skipped);
                    break;
                }
                case 3: {
                    if (!s.unread) break;
                    // At most 79 bytes go back, and never more than were delivered. That can
                    // exceed the 64-byte buffers above. The bytes returned are the last n in their
                    // original order, since inputs that seek will deliver the data itself again.
                    n = std::min<std::uint32_t>(n % 80, static_cast<std::uint32_t>(got.size()));
                    in.unread(got.data() + got.size() - n, n);
                    got.resize(got.size() - n);
                    break;
                }
                case 4:
                    if (random() % 8 != 0) break;  // rarely: it ends the run
                    // copy_to takes everything that is left, so got becomes complete and the loop
                    // ends. As this is the last case, no later label jumps past the initialisation
                    // of out.
                    velmora::test::probe_output out;
                    in.copy_to(out);
                    got.insert(got.end(), out.data.begin(), out.data.end());
                    break;
                }
                // Checked after each step, including those that did nothing, so a failure points
                // to the step that caused it.
                ASSERT_EQ(in.position() - start, got.size());
            }
            EXPECT_EQ(got, data);
            EXPECT_EQ(in.get(), -1);
        }
    }
}

}  // namespace
