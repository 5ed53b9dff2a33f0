/*
 * Gives access to the self-extractor stub of a target system as a span over the data that the
 * generated functions return, without copying it; a null pointer becomes an empty span.
 */
#include "stubs.h"

// Defined in the generated stub_data.cpp.
extern "C" const unsigned char* velk_stub_windows(unsigned long long* size);
extern "C" const unsigned char* velk_stub_linux(unsigned long long* size);

namespace velk {

std::span<const std::uint8_t> stub(target_system target) {
    unsigned long long size = 0;
    const unsigned char* data =
        target == target_system::windows ? velk_stub_windows(&size) : velk_stub_linux(&size);
    if (data == nullptr) return {};
    return {data, static_cast<std::size_t>(size)};
}

const char* system_name(target_system target) { return target == target_system::windows ? "windows" : "linux"; }

}  // namespace velk
