/*
 * Finds where the archive begins in a named file or standard input and sets up the stream that the
 * reader takes it from. Data that can be positioned is searched for the offset and read from
 * there. Otherwise the start is gathered in memory and matched against the signature, or examined
 * as an executable whose program part is then skipped; bytes gathered beyond that part go to the
 * forward stream, since they cannot be read again. Either stream reads through the fork of file_,
 * which must stay open as long as the stream is in use.
 */
#include "archive_source.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "console.h"
#include "format/executable/image.h"
#include "format/velk/constants.h"
#include "io/file_system.h"
#include "io/fork_stream.h"
#include "stream/input.h"
#include "tool.h"

namespace velk {

namespace {

// A source that has no position of its own, read forward: the bytes taken
// from it to find the archive come first, and positions are counted.
class pipe_input : public stream::input {
public:
    pipe_input(io::fork& fork, std::string taken, std::uint64_t position)
        : fork_(fork), taken_(std::move(taken)), position_(position) {}

protected:
    // One call never joins the two sources: with 10 taken bytes left, a request for 100 returns
    // 10, and the next call goes to the fork. Callers must therefore accept short counts.
    std::uint32_t do_read(void* buffer, std::uint32_t count) override {
        if (buffer == nullptr || count == 0) return 0;
        std::uint32_t n = 0;
        if (next_ < taken_.size()) {
            n = static_cast<std::uint32_t>(std::min<std::size_t>(count, taken_.size() - next_));
            std::memcpy(buffer, taken_.data() + next_, n);
            next_ += n;
            if (next_ == taken_.size()) {
                taken_ = std::string();
                next_ = 0;
            }
        } else {
            n = fork_.read(buffer, count);
        }
        position_ += n;
        return n;
    }
    std::int32_t do_get() override {
        std::uint8_t byte = 0;
        return do_read(&byte, 1) == 1 ? byte : -1;
    }
    std::uint64_t do_position() override { return position_; }

private:
    io::fork& fork_;
    std::string taken_;
    std::size_t next_ = 0;
    std::uint64_t position_;
};

// What is read of a pipe to find a self-extractor's headers; the program
// part after them is read and dropped, never kept.
constexpr std::size_t header_bytes = 1 << 20;

}  // namespace

archive_source::archive_source(const std::string& operand)
    : file_(is_standard_stream(operand) ? io::path() : io::from_native(operand)),
      name_(is_standard_stream(operand) ? "standard input" : operand) {
    io::fork& data = file_.data();
    if (is_standard_stream(operand)) {
        if (is_terminal(0))
            throw tool_error{"standard input is a terminal: give the archive through a pipe or a redirection "
                             "(velk list - < a.velk), or by its name",
                             usage_failure};
        data.open_stdin();
    } else {
        data.open();
    }
    if (!data.is_seekable()) {
        forward_only_ = true;
        open_forward();
        return;
    }
    const std::uint64_t offset = archive_offset(data, name_);
    data.set_position(offset);
    input_ = std::make_unique<stream::random::fork_input>(data);
    // For standard input size_ stays 0 even when a redirection makes it seekable, as "-" names no
    // file to ask.
    if (!is_standard_stream(operand)) size_ = file_size_or_zero(operand);
}

archive_source::~archive_source() {
    // The stream reads through the fork, so it goes before the fork is closed.
    input_.reset();
    file_.data().close(false);
}

void archive_source::open_forward() {
    io::fork& data = file_.data();
    const std::string signature(format::velk::signature);
    std::string head;
    std::vector<char> buffer(1 << 16);
    bool ended = false;
    // Reads until `head` holds `wanted` bytes or the data ends.
    auto gather = [&](std::size_t wanted) {
        while (!ended && head.size() < wanted) {
            const auto ask = static_cast<std::uint32_t>(std::min(buffer.size(), wanted - head.size()));
            const std::uint32_t n = data.read(buffer.data(), ask);
            // A short read is not the end, only a count of 0 is; once seen, later gathers return
            // at once with what head holds.
            if (n == 0) ended = true;
            head.append(buffer.data(), n);
        }
    };
    gather(signature.size());
    if (head.rfind(signature, 0) == 0) {
        input_ = std::make_unique<pipe_input>(data, std::move(head), 0);
        return;
    }
    // A self-extractor: its headers, near its start, say where its program
    // ends and the archive begins.
    gather(header_bytes);
    const format::executable::image image = format::executable::examine(std::string_view(head));
    // The leading bytes alone are enough here, so a program that examine could not place is
    // reported as an executable without an archive, not as some other file.
    const bool executable = image.kind == format::executable::kind::pe ||
                            image.kind == format::executable::kind::elf || head.rfind("MZ", 0) == 0 ||
                            head.rfind("\x7f" "ELF", 0) == 0;
    if (!executable) throw tool_error{name_ + ": not a velk archive", damaged};
    if (image.end == 0) throw tool_error{name_ + ": an executable without an archive", damaged};
    // With image.end at 300000 and 1048576 bytes in head, the erase leaves 748576 to hand on; with
    // image.end at 3000000, another 1951424 are read and dropped.
    if (image.end <= head.size()) {
        head.erase(0, static_cast<std::size_t>(image.end));
    } else {
        std::uint64_t left = image.end - head.size();
        head.clear();
        while (left > 0 && !ended) {
            check_interruption();
            const auto ask = static_cast<std::uint32_t>(std::min<std::uint64_t>(buffer.size(), left));
            const std::uint32_t n = data.read(buffer.data(), ask);
            // Data that ends inside the program leaves head empty, and the signature test below
            // then refuses it.
            if (n == 0) ended = true;
            left -= n;
        }
    }
    gather(signature.size());
    if (head.rfind(signature, 0) != 0) throw tool_error{name_ + ": an executable without an archive", damaged};
    input_ = std::make_unique<pipe_input>(data, std::move(head), image.end);
}

}  // namespace velk
