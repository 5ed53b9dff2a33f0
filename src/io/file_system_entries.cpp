// Sizes, times, permissions, single folders and renaming: apart from the
// rest of file_system.h, so that a program that only extracts links none
// of it.
#include "io/file_system.h"

#include "io/platform_internal.h"
#include "io/detail/system_error.h"

namespace io {

std::uint64_t file_size(const io::path& p) {
    std::uint64_t size = 0;
    if (!platform::file_size(p, size)) fail_in_file_system(p, "cannot determine the size of");
    return size;
}

item_metadata read_metadata(const io::path& p) {
    item_metadata m;
    if (!platform::read_metadata(p, m)) fail_in_file_system(p, "cannot read");
    return m;
}

void set_modified_time(const io::path& p, file_time modified) {
    if (!platform::set_modified_time(p, modified)) fail_in_file_system(p, "cannot set the time of");
}

void allow_execution(const io::path& p) {
    if (!platform::allow_execution(p)) fail_in_file_system(p, "cannot make executable");
}

void create_directory(const io::path& p) {
    if (!platform::create_directory(p)) fail_in_file_system(p, "cannot create");
}

void rename(const io::path& from, const io::path& to) {
    if (!platform::rename(from, to)) fail_in_file_system(from, "cannot rename");
}

}  // namespace io
