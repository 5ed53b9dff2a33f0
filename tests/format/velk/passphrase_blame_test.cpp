// A failure of encrypted data blames the passphrase only where a wrong one
// could have caused it: not a cipher this reader does not know, nor a check
// value that is not there to be read.
#include <gtest/gtest.h>

#include "fixtures.h"
#include "format/exception.h"
#include "support/temp_dir.h"

namespace format::velk::test {
namespace {

// One file "a.txt" in one block whose data is coded with `coding` and
// whose header names `listed`; `cut_to`, when not 0, keeps only that many
// bytes of the stored data.
std::string archive_of(const codec_list& coding, const codec_list& listed, std::size_t cut_to = 0) {
    return plain_archive(
        [&](writer& w) {
            w.element(file_el(1, 0, 0));
            write_catalog(w, 1, {named("a.txt")});
            fork_el(w, 1, 1, 0, 5000);
            const std::string contents(5000, 'a');
            writer::coded_data data =
                w.code(coding, reinterpret_cast<const std::uint8_t*>(contents.data()), contents.size());
            if (cut_to != 0) data.stored.resize(cut_to);
            w.coded(element_plan(kind::block).with(attribute::id, 1).coded(listed), data);
        },
        "open sesame");
}

TEST(passphrase_blame, only_failures_a_wrong_passphrase_could_cause_blame_it) {
    struct {
        const char* name;
        codec_list named;
        std::size_t cut_to;
        failure kind;
    } cases[] = {
        {"unknown cipher type", {codec::crc32(), codec::make(role::cipher, 9, 16)}, 0, failure::unsupported},
        {"check value cut to one byte", {codec::crc32(), codec::rc4(16)}, 1, failure::damaged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        velmora::test::temp_dir dir;
        try {
            extract(archive_of({codec::crc32(), codec::rc4(16)}, c.named, c.cut_to), dir / "out",
                    [](recording_client& r) { r.answers = {"open sesame"}; });
            ADD_FAILURE() << "extracted";
        } catch (const format::exception& e) {
            EXPECT_EQ(e.kind(), c.kind) << e.where() << ": " << e.what();
            EXPECT_EQ(dynamic_cast<const format::passphrase_exception*>(&e), nullptr) << e.what();
        } catch (const un::exception& e) {
            // The check value's own reader says that it is too short.
            EXPECT_EQ(c.kind, failure::damaged) << e.where() << ": " << e.what();
            EXPECT_EQ(e.what().find("passphrase"), std::string::npos) << e.what();
        }
    }
    // Damage after a passing check may still be a wrong passphrase.
    velmora::test::temp_dir dir;
    std::string bytes = archive_of({codec::crc32(), codec::rc4(16)}, {codec::crc32(), codec::rc4(16)});
    bytes[bytes.size() - 100] ^= 0x20;
    try {
        extract(bytes, dir / "out", [](recording_client& r) { r.answers = {"open sesame"}; });
        ADD_FAILURE() << "extracted";
    } catch (const format::exception& e) {
        EXPECT_EQ(e.kind(), failure::doubtful_passphrase) << e.what();
    }
}

}  // namespace
}  // namespace format::velk::test
