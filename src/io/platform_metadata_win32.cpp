// Metadata through an open handle on Windows: the time, and the attribute
// bits as the path-based store_metadata sets them.
#include "io/detail/platform_win32.h"

#include "io/metadata.h"
#include "io/platform_internal.h"

namespace io::platform {

void store_metadata(handle h, const io::item_metadata& m) noexcept {
    HANDLE file = reinterpret_cast<HANDLE>(h);
    FILE_BASIC_INFO info{};
    if (!GetFileInformationByHandleEx(file, FileBasicInfo, &info, sizeof info)) return;
    if (m.modified_present) info.LastWriteTime.QuadPart = static_cast<LONGLONG>(m.modified);
    DWORD attributes = m.attributes_present ? m.attributes : io::attribute::archive;
    attributes &= ~DWORD{io::attribute::read_only | io::attribute::directory};
    const bool is_folder = (info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    info.FileAttributes = attributes | (is_folder ? FILE_ATTRIBUTE_DIRECTORY : 0);
    if (info.FileAttributes == 0) info.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    SetFileInformationByHandle(file, FileBasicInfo, &info, sizeof info);
}

}  // namespace io::platform
