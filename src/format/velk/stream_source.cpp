// Reading an archive from a stream instead of a file, in an object of its
// own: a program that reads only files links none of it.
#include <memory>

#include "format/exception.h"
#include "format/velk/archive.h"
#include "format/velk/client.h"
#include "format/velk/detail/element.h"
#include "format/velk/detail/pseudo_random_input.h"
#include "format/velk/detail/reader_plumbing.h"
#include "io/fork_stream.h"
#include "io/path.h"
#include "stream/buffered_stream.h"

namespace format::velk {

namespace {

// A stream that reads forward only (a pipe), as the random-access input
// the tree reads from: it goes forward by reading and never back.
class forward_only_input : public stream::random::input {
public:
    explicit forward_only_input(stream::input& source) : source_(source) {}

    std::uint64_t size() override { return source_.size(); }
    void seek(std::uint64_t position) override {
        const std::uint64_t at = source_.position();
        if (position < at)
            throw format::exception("I read this archive forward only and cannot go back in it",
                                    "format::velk::tree", format::failure::unsupported);
        source_.skip(position - at);
    }
    // By reading, and into memory: there is no going back.
    std::uint64_t skip(std::uint64_t count) override { return source_.skip(count); }
    void unread(const void* buffer, std::uint32_t count) override { source_.unread(buffer, count); }
    void unread(std::uint8_t byte) override { source_.unread(byte); }

protected:
    std::uint32_t do_read(void* buffer, std::uint32_t count) override { return source_.read(buffer, count); }
    std::int32_t do_get() override { return source_.get(); }
    std::uint64_t do_position() override { return source_.position(); }

private:
    stream::input& source_;
};

}  // namespace

tree::tree(stream::input& source, client* callbacks, const decoding_options& decoding)
    : source_input_(dynamic_cast<stream::random::input*>(&source)),
      archive_path_(std::make_unique<io::path>()),
      callbacks_(callbacks),
      decoding_(decoding),
      head_(std::make_unique<head_element>(element_header{})),
      archive_decoding_(std::make_unique<reader_plumbing>(decoding)) {
    if (source_input_ == nullptr) {
        owned_input_ = std::make_unique<forward_only_input>(source);
        source_input_ = owned_input_.get();
    }
}

archive::archive(stream::input& source, client* callbacks, const decoding_options& decoding)
    : tree(source, callbacks, decoding) {}

client::client(stream::input& source, const decoding_options& decoding)
    : reader_(std::make_unique<archive>(source, this, decoding)) {}

}  // namespace format::velk
