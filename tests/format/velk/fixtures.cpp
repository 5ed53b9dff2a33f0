/*
 * Builds small archives in memory and extracts them to disk with a client that records what it was
 * asked. A test's callback writes elements, catalog and blocks between the head and the end, and
 * extract saves the resulting string, opens it and runs the reader. The test steers the client
 * through setup and reads its logs back through inspect.
 */
#include "fixtures.h"

#include "any/string.h"
#include "format/velk/archive.h"
#include "io/item.h"
#include "io/path.h"
#include "stream/output.h"
#include "stream/vector_output.h"
#include "support/temp_dir.h"

namespace format::velk::test {

std::string archive_bytes(const std::function<void(writer&)>& body, const std::string& passphrase,
                          std::uint32_t chunk_size) {
    std::vector<std::uint8_t> bytes;
    {
        // The scope destroys the writer, then the output it writes to, before the bytes are
        // copied, so whatever either still does as it ends is in the result.
        stream::vector_output out(bytes);
        writer w(out, passphrase, chunk_size);
        body(w);
    }
    return std::string(bytes.begin(), bytes.end());
}

std::string plain_archive(const std::function<void(writer&)>& body, const std::string& passphrase,
                          std::uint32_t chunk_size) {
    return archive_bytes(
        [&](writer& w) {
            w.preamble();
            w.head(element_plan(kind::head));
            body(w);
            w.end();
        },
        passphrase, chunk_size);
}

element_plan dir_el(std::uint64_t id, std::uint64_t parent, std::uint64_t index) {
    return element_plan(kind::directory).with(attribute::id, id).with(attribute::parent, parent)
        .with(attribute::index, index);
}
// Parent 0 means the top level, and index counts catalog entries from 0: file_el(2, 1, 1) lies in
// folder 1 and takes the second entry's name.
element_plan file_el(std::uint64_t id, std::uint64_t parent, std::uint64_t index) {
    return element_plan(kind::file).with(attribute::id, id).with(attribute::parent, parent)
        .with(attribute::index, index);
}
// Offset counts within the block's decoded bytes: "new b" and "new c" sharing a block have offsets
// 0 and 5, size 5 each.
void fork_el(writer& w, std::uint64_t file, std::uint64_t block, std::uint64_t offset, std::uint64_t size,
             std::uint32_t type) {
    w.fork(element_plan(kind::fork).with(attribute::parent, file).with(attribute::block, block)
               .with(attribute::offset, offset).with(attribute::size, size),
           type);
}
property_block named(const std::string& name) { return property_block().name(name); }

void write_block(writer& w, std::uint64_t id, const std::string& bytes, const codec_list& codecs) {
    w.begin_data(element_plan(kind::block).with(attribute::id, id).coded(codecs)).write(bytes);
    w.end_data();
}

void write_catalog(writer& w, std::uint64_t id, const std::vector<property_block>& entries,
                   const codec_list& codecs) {
    w.catalog(element_plan(kind::catalog).with(attribute::id, id).coded(codecs), catalog_bytes(entries));
}

recording_client::file_choice recording_client::begin_file(const file_offer& offer) {
    begun.push_back(offer.path.last().narrow());
    existed.push_back(offer.exists);
    // Runs after the logging, so a hook that throws to refuse a file still leaves its name in
    // begun.
    if (on_begin) on_begin(offer.path);
    return skip.count(offer.path.last().narrow()) ? file_choice::skip : file_choice::write;
}

void recording_client::files_placed(const std::vector<io::path>& paths) {
    for (const io::path& p : paths) placed.push_back(p.text().narrow());
}

void recording_client::request_passphrase(std::string& passphrase) {
    ++questions;
    if (on_question) on_question();
    // With no answers left the passphrase stays as it came in, though the question was counted.
    if (!answers.empty()) {
        passphrase = answers.front();
        answers.pop_front();
    }
}

walk_totals extract(const std::string& archive, const fs::path& destination,
             const std::function<void(recording_client&)>& setup,
             std::function<void(recording_client&)> inspect, const decoding_options& decoding) {
    fs::create_directories(destination);
    // Beside the destination, out.velk next to out, so a snapshot of the destination doesn't show
    // it.
    const fs::path file = destination.parent_path() / (destination.filename().string() + ".velk");
    velmora::test::write_file(file, archive);
    io::file source(to_path(file));
    source.data().open();
    recording_client reader(source, decoding);
    if (setup) setup(reader);
    io::directory target(to_path(destination));
    struct closer {
        io::file& f;
        recording_client& r;
        std::function<void(recording_client&)>& inspect;
        // Runs on return and also when the extraction throws, so a failed run's logs can be
        // inspected; inspect must not throw, as an exception leaving this destructor ends the
        // program.
        ~closer() {
            if (inspect) inspect(r);
            f.data().close(false);
        }
    } close_it{source, reader, inspect};
    return reader.reader().extract(target, true, reader.keep_broken);
}

// Two files "a" are logged as "a: a | a", and the rename answer leaves the second as a_1.
recording_client::file_choice recording_client::name_taken(const io::path& path, const std::string& first,
                                                           const std::string& second) {
    any::string last = path.last();
    taken.push_back(std::string(last.narrow()) + ": " + first + " | " + second);
    return file_choice::rename;
}

}  // namespace format::velk::test
