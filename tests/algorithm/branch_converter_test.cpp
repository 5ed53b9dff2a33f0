/*
 * Runs the x86 and PowerPC converters' core function directly on small buffers, with no streams
 * around it. A table of single calls checks the rewritten bytes, the returned count and the
 * advanced position. A second test follows the x86 state that an unconverted opcode leaves behind,
 * and checks that an encoder undoes what the decoder did to the opcode after it.
 */
#include <gtest/gtest.h>

#include "algorithm/ppc_converter.h"
#include "algorithm/test_streams.h"
#include "algorithm/x86_converter.h"

namespace algorithm {
namespace {

using velmora::test::bytes;

struct convert_case {
    const char* name;
    bool powerpc;
    bool encoding;
    std::uint32_t pos;  // stream position of the buffer
    bytes in;
    bytes out;
    // Bytes convert reports as finished, which can be fewer than it was given. For x86, 7 bytes
    // without a conversion give 7 - 5 = 2, while a converted opcode counts with its four target
    // bytes, so 6 bytes give 5.
    std::uint32_t done;
};

// One call of the core function on one buffer.
TEST(branch_converter, worked_examples) {
    // Decoding subtracts the position and encoding adds it. For E9 at 0x100, 0x110 - 0x106 = 0x0A.
    // For the PowerPC branch at 0x100, 0x10 - 0x100 wraps within the low 22 bits to 0x3FFF10; bits
    // 22-25 stay 0 and the lowest bit stays set, giving 48 3F FF 11.
    const convert_case cases[] = {
        {"x86 absolute 0 at position 0 becomes 0 - 6", false, false, 0,
         {0xE8, 0, 0, 0, 0, 0x90}, {0xE8, 0xFA, 0xFF, 0xFF, 0xFF, 0x90}, 5},
        {"x86 encoding undoes it", false, true, 0,
         {0xE8, 0xFA, 0xFF, 0xFF, 0xFF, 0x90}, {0xE8, 0, 0, 0, 0, 0x90}, 5},
        {"x86 E9 offset is its position plus 6", false, false, 0x100,
         {0xE9, 0x10, 0x01, 0, 0, 0x90}, {0xE9, 0x0A, 0, 0, 0, 0x90}, 5},
        {"x86 five bytes are not enough", false, false, 0,
         {0xE8, 0, 0, 0, 0}, {0xE8, 0, 0, 0, 0}, 0},
        {"x86 opcode in the last five bytes waits", false, false, 0,
         {0x90, 0xE8, 0, 0, 0, 0}, {0x90, 0xE8, 0, 0, 0, 0}, 1},
        {"x86 far target byte is left alone", false, false, 0,
         {0xE8, 0x11, 0x22, 0x33, 0x12, 0x90, 0x90}, {0xE8, 0x11, 0x22, 0x33, 0x12, 0x90, 0x90}, 2},
        {"ppc branch at 0x100", true, false, 0x100,
         {0x48, 0x00, 0x00, 0x11}, {0x48, 0x3F, 0xFF, 0x11}, 4},
        {"ppc branch encoding", true, true, 0x100,
         {0x48, 0x3F, 0xFF, 0x11}, {0x48, 0x00, 0x00, 0x11}, 4},
        {"ppc backward branch", true, false, 0x10,
         {0x4B, 0xFF, 0xFF, 0xF1}, {0x4B, 0xFF, 0xFF, 0xE1}, 4},
        {"ppc unaligned word is never converted", true, false, 0x101,
         {0x48, 0x00, 0x00, 0x11, 0x00, 0x00, 0x00}, {0x48, 0x00, 0x00, 0x11, 0x00, 0x00, 0x00}, 7},
        {"ppc absolute branch is left alone", true, false, 0x100,
         {0x48, 0x00, 0x00, 0x13}, {0x48, 0x00, 0x00, 0x13}, 4},
        {"ppc displacement bits 22-25 mixed", true, false, 0x100,
         {0x48, 0x40, 0x00, 0x10}, {0x48, 0x40, 0x00, 0x10}, 4},
        {"ppc three bytes are not enough", true, false, 0,
         {0x48, 0x00, 0x00}, {0x48, 0x00, 0x00}, 0},
    };
    for (const auto& c : cases) {
        x86_converter x86(c.encoding);
        ppc_converter ppc(c.encoding);
        // The cast gives both arms of the conditional the base type; without it the two classes
        // have no common type.
        branch_converter& converter = c.powerpc ? static_cast<branch_converter&>(ppc) : x86;
        // A converter that has already passed pos bytes with no candidate.
        converter.state.pos = c.pos;
        // Puts the last opcode six bytes back. At position 0 this wraps to 0xFFFFFFFA.
        if (!c.powerpc) converter.state.prev_pos = c.pos - 6;
        bytes data = c.in;
        EXPECT_EQ(converter.convert(data.data(), static_cast<std::uint32_t>(data.size())), c.done) << c.name;
        EXPECT_EQ(data, c.out) << c.name;
        // The position moves by the finished bytes only, so a waiting tail keeps its place in the
        // stream.
        EXPECT_EQ(converter.state.pos, c.pos + c.done) << c.name;
    }
}

TEST(branch_converter, unconverted_opcode_is_remembered_in_the_mask) {
    x86_converter x86;
    // The last target byte, 0x12, is neither 0x00 nor 0xFF, so the opcode at 0 is left alone but
    // recorded.
    bytes data = {0xE8, 0x11, 0x22, 0x33, 0x12, 0x90, 0x90};
    x86.convert(data.data(), 7);
    EXPECT_EQ(x86.state.prev_mask, 1u);
    EXPECT_EQ(x86.state.prev_pos, 0u);

    // An opcode right after an unconverted one: the byte its target is
    // checked at is the earlier opcode's fifth byte. In the second case the
    // target minus 7 has 0x00 there, so it is flipped and taken again.
    struct {
        bytes in;
        bytes out;
    } after[] = {
        {{0xE8, 0xE8, 0x00, 0x00, 0x12, 0x00, 0x90, 0x90, 0x90}, {0xE8, 0xE8, 0xF9, 0xFF, 0x11, 0x00, 0x90, 0x90, 0x90}},
        {{0xE8, 0xE8, 0x03, 0x00, 0x01, 0x00, 0x90, 0x90, 0x90}, {0xE8, 0xE8, 0xFC, 0xFF, 0xFE, 0x00, 0x90, 0x90, 0x90}},
    };
    // The second opcode is at position 1, so 7 is subtracted. First case: 0x00120000 - 7 =
    // 0x0011FFF9. Second case: 0x00010003 - 7 = 0x0000FFFC, whose low 24 bits flip to 0x00FF0003;
    // subtracting 7 again gives 0x00FEFFFC.
    for (const auto& c : after) {
        x86_converter decoder;
        bytes data = c.in;
        EXPECT_EQ(decoder.convert(data.data(), 9), 6u);
        EXPECT_EQ(data, c.out);
        // A fresh encoder starts at position 0 with no remembered opcode, just as the decoder did.
        x86_converter encoder(true);
        EXPECT_EQ(encoder.convert(data.data(), 9), 6u);
        EXPECT_EQ(data, c.in);
    }
}

}  // namespace
}  // namespace algorithm
