// Opening an archive for random access.
#include <gtest/gtest.h>

#include "fixtures.h"
#include "format/exception.h"
#include "format/velk/archive.h"
#include "io/item.h"
#include "stream/random.h"
#include "support/temp_dir.h"

namespace format::velk::test {
namespace {

// An archive stored in `name` behind `prefix` (as in an executable), with
// its source positioned at the archive's first byte.
class opened {
public:
    // Member order matters here: file_ is built from a path inside dir_, so dir_ has to be
    // declared, and thus constructed, before it. The file is written before it is opened, and the
    // position is moved past the prefix before the client is built over it.
    opened(const std::string& name, const std::string& prefix, const std::string& archive)
        : file_(to_path(dir_ / name)) {
        velmora::test::write_file(dir_ / name, prefix + archive);
        file_.data().open();
        file_.data().set_position(prefix.size());
        owner_ = std::make_unique<client>(file_);
    }
    ~opened() {
        // The client was built on file_, so it goes before the fork is closed. The directory goes
        // last, as the first member declared.
        owner_.reset();
        file_.data().close(false);
    }
    archive& reader() { return owner_->reader(); }
    std::string bytes(std::uint32_t n) {
        std::string s(n, '\0');
        // A read may deliver fewer than n bytes; cutting the string to the returned count makes a
        // short read visible as a shorter result.
        s.resize(reader().random_source()->read(s.data(), n));
        return s;
    }
    void seek(std::uint64_t p) { reader().random_seekable()->seek(p); }
    std::uint64_t position() { return reader().random_source()->position(); }

private:
    velmora::test::temp_dir dir_;
    io::file file_;
    std::unique_ptr<client> owner_;
};

const std::string prefix = "MZ-stub-";

// The passphrase is passed in both uses, but only a cipher among the head codecs needs it. With an
// empty list the elements are stored as they are.
std::string with_data(const codec_list& head) {
    return archive_bytes(
        [&](writer& w) {
            w.preamble();
            w.head(element_plan(kind::head).coded(head));
            w.element(element_plan(kind::marker));
            w.receipt(element_plan(kind::receipt), "some text to read through");
            w.end();
        },
        "pw");
}

TEST(random_access, a_plain_archive_is_positioned_in_the_file) {
    const std::string archive = with_data({});
    opened o("plain.velk", prefix, archive);
    o.reader().open_random_access();
    const std::uint64_t after_head = o.position();
    // The prefix is 8 bytes and the signature another 8, so the position has to be past 16 once
    // the head has been read.
    EXPECT_GT(after_head, prefix.size() + 8);
    o.seek(2);
    // Positions count from the start of the file, not of the archive: offset 2 falls inside the
    // prefix, just after "MZ".
    EXPECT_EQ(o.bytes(6), "-stub-");
    o.seek(after_head);
    // The archive string lacks the prefix, so its 8 bytes are taken off the file position before
    // indexing.
    EXPECT_EQ(o.bytes(4), archive.substr(after_head - prefix.size(), 4));
}

TEST(random_access, a_decoded_archive_reads_forwards_and_reopens_backwards) {
    opened o("coded.velk", prefix, with_data({codec::rc4(16)}));
    o.reader().set_passphrase("pw");
    o.reader().open_random_access();
    const std::uint64_t start = o.position();
    const std::string decoded = o.bytes(12);
    ASSERT_EQ(decoded.size(), 12u);
    o.seek(start + 12);  // where it stands: nothing is read
    EXPECT_EQ(o.position(), start + 12);
    o.seek(start + 3);  // backwards: the archive is opened again
    EXPECT_EQ(o.bytes(4), decoded.substr(3, 4));
    // The last read ended at start + 7, so this seek has three decoded bytes to pass over.
    o.seek(start + 10);  // forwards: read through
    EXPECT_EQ(o.bytes(2), decoded.substr(10, 2));
    // Decoded data begins at start, so a position before it has nothing to map to and is refused.
    expect_error<format::exception>([&] { o.seek(start - 1); }, "format::velk::pseudo_random_input",
                                    "cannot seek to this position");
    // Openings of either kind start again at the archive's first byte.
    o.reader().open_sequential();
    o.reader().open_random_access();
    EXPECT_EQ(o.position(), start);
    EXPECT_EQ(o.bytes(12), decoded);
}

TEST(random_access, segmented_archives_open_only_sequentially) {
    const std::string archive = with_data({});
    {
        // The bytes are the same as in the second half of the test; only the name differs.
        // "part01" marks the archive as segmented, while "part02" does not. The refused opening
        // must also leave the reader able to open sequentially.
        opened o("set.part01.velk", "", archive);
        expect_error<format::exception>([&] { o.reader().open_random_access(); }, "format::velk::tree",
                                        "I don't open segmented archives in random-access mode");
        EXPECT_TRUE(o.reader().is_segmented());
        EXPECT_NO_THROW(o.reader().open_sequential());
    }
    opened o("set.part02.velk", "", archive);
    EXPECT_FALSE(o.reader().is_segmented());
    EXPECT_NO_THROW(o.reader().open_random_access());
}

}  // namespace
}  // namespace format::velk::test
