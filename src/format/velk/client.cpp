/*
 * Supplies the default answers that let an extraction run without an application: files are
 * written, clashing names are renamed, and a file in use or a folder in the way stops it.
 */
#include "format/velk/client.h"

#include "format/velk/archive.h"

namespace format::velk {

client::client(io::file& source, const decoding_options& decoding)
    : reader_(std::make_unique<archive>(source, this, decoding)) {}

// Defined here, where archive is a complete type, because the unique_ptr must be able to delete
// it.
client::~client() = default;

client::file_choice client::begin_file(const file_offer&) { return file_choice::write; }

client::in_use_choice client::file_in_use(const io::path&) { return in_use_choice::cancel; }

bool client::folder_in_the_way(const io::path&) { return false; }

void client::files_placed(const std::vector<io::path>&) {}

client::file_choice client::name_taken(const io::path&, const std::string&, const std::string&) {
    return file_choice::rename;
}

void client::request_passphrase(std::string&) {}

void client::passphrase_refused() {}

void client::progress(std::uint64_t) {}

}  // namespace format::velk
