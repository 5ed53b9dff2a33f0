/*
 * Keeps one read handle open from constructor to destructor; exchanging names always reports
 * failure.
 */
#include <windows.h>

#include "races.h"

namespace velmora::test {

bool exchange_entries(const std::string&, const std::string&) { return false; }

held_file::held_file(const std::string& path) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           0, nullptr);
    // A failed open yields INVALID_HANDLE_VALUE, which is not null: stored, it would make held()
    // true.
    if (h != INVALID_HANDLE_VALUE) handle_ = h;
}

held_file::~held_file() {
    if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
}

}  // namespace velmora::test
