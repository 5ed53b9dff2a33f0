// One archive being read: the streams over its source, the preamble, the
// head element, the archive-wide decoding and the passphrase.
//
// Opening reads the preamble, the head element and the installer settings
// that may follow it; when the head names a cipher, the archive stream
// becomes the decrypting stream over the source, and all later reading
// goes through it. The walk goes on from there.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "format/velk/decoding.h"
#include "format/velk/detail/preamble.h"
#include "format/velk/settings.h"

namespace io {
class file;
class path;
}  // namespace io

namespace stream {
class input;
class buffered_input;
}  // namespace stream

namespace stream::random {
class fork_input;
class input;
class seekable;
}  // namespace stream::random

namespace format::velk {

class client;
class algorithm_list;
class head_element;
class reader_plumbing;
class pseudo_random_input;
class random_buffer;

class tree {
public:
    // `callbacks` may be null: nothing is then asked or reported. Every
    // element's data is decoded as `decoding` says.
    tree(io::file& source, client* callbacks, const decoding_options& decoding = {});
    // Reads from `source` from its current position on. A source that is
    // not a random-access input (a pipe) is read forward only: it opens
    // sequentially, once; opening it again or for random access fails.
    tree(stream::input& source, client* callbacks, const decoding_options& decoding = {});
    virtual ~tree();
    tree(const tree&) = delete;
    tree& operator=(const tree&) = delete;

    // Reads the preamble, the head and the settings from a 64 KiB
    // read-ahead over the source, from the source's current position.
    void open_sequential();
    // Opens for positioning: afterwards random_source() can seek anywhere in
    // the element stream. Refuses segmented archives.
    void open_random_access();
    // The archive's file name holds ".part01.velk".
    bool is_segmented() const;
    // Releases the archive-wide decoding and every stream an opening made.
    void close();

    // Where the elements are read from after opening.
    stream::input& archive_stream() { return *archive_stream_; }
    // After open_random_access: the stream that can seek, and its seek;
    // null otherwise.
    stream::input* random_source() const { return random_source_; }
    stream::random::seekable* random_seekable() const { return random_seekable_; }

    const class preamble& preamble() const { return preamble_; }
    const head_element& head() const { return *head_; }
    // The head's algorithm list: the archive-wide ciphers.
    const algorithm_list& head_algorithms() const;
    // A self-extractor's installer settings, read by the opening; none when
    // no settings element follows the head. Bad ones end the opening.
    const std::optional<installer_settings>& settings() const { return settings_; }

    // The passphrase, empty until known. Setting it before opening lets an
    // archive whose head names a cipher open without a question.
    const std::string& passphrase() const { return passphrase_; }
    void set_passphrase(std::string passphrase) { passphrase_ = std::move(passphrase); }

    client* callbacks() const { return callbacks_; }
    const decoding_options& decoding() const { return decoding_; }

    // The passphrase as the data path needs it for one element: asks the
    // client first when the element is encrypted and none is known yet.
    const std::string& passphrase_for(bool encrypted);
    // The passphrase was refused by a block's check: forgets it and asks the
    // client again. Empty when the client has no other answer (the same
    // answer again counts as none).
    const std::string& passphrase_refused();

    // Asked by the opening when the head names a cipher and no passphrase is
    // known; asks the client. An empty answer ends the opening.
    virtual std::string ask_passphrase();

protected:
    // Reads the preamble and the head from `input`, installs the
    // archive-wide decoding the head names and reads the settings.
    void read_head(stream::input& input);


private:
    friend class pseudo_random_input;

    void install_cipher(std::uint32_t type, std::uint32_t key_length);
    void rewind_source();

    // Deletes through the stream base, so that closing or reopening
    // sequentially does not link the random-access streams.
    struct input_deleter {
        void operator()(stream::input* doomed) const noexcept;
    };

    // What the tree reads: the file's data fork, or the stream it was
    // given (one that reads forward only through an input that cannot go
    // back, stream_source.cpp).
    std::unique_ptr<stream::random::input> owned_input_;
    stream::random::input* source_input_;
    std::unique_ptr<io::path> archive_path_;
    client* callbacks_;
    decoding_options decoding_;

    stream::input* archive_stream_ = nullptr;
    std::unique_ptr<stream::buffered_input> sequential_buffer_;
    std::unique_ptr<random_buffer, input_deleter> random_buffer_;
    std::unique_ptr<pseudo_random_input, input_deleter> pseudo_random_;
    stream::input* random_source_ = nullptr;
    stream::random::seekable* random_seekable_ = nullptr;
    std::uint64_t archive_start_ = 0;  // source position of the archive's first byte
    bool start_known_ = false;

    class preamble preamble_;
    std::unique_ptr<head_element> head_;
    std::optional<installer_settings> settings_;
    std::unique_ptr<reader_plumbing> archive_decoding_;
    std::string passphrase_;
};

}  // namespace format::velk
