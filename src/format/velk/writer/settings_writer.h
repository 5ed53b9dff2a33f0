// Writes a self-extractor's installer settings as the element that follows
// the head (see format/velk/settings.h).
#pragma once

#include <cstdint>
#include <vector>

#include "format/velk/settings.h"

namespace format::velk {

class writer;

// The element's data; raises "bad installer settings: ..." for a value the
// reader would refuse, so that no archive is written that a stub refuses.
std::vector<std::uint8_t> settings_bytes(const installer_settings& s);

// The settings element, its data checked by a CRC-32. Nothing for empty
// settings.
void write_settings(writer& out, const installer_settings& s);

}  // namespace format::velk
