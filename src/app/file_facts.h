// What the overwrite question tells about the two files, the same on every
// system: sizes and times as people read them, and a long path shortened
// in the middle so that the file's name stays whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace velmora::self {

// A moment in the local time, to the minute.
struct local_minute {
    int year, month, day, hour, minute;
};

// The calendar date and time of `seconds` since 1970-01-01 00:00 (in any
// zone: the caller adds its offset first).
local_minute civil_minute(std::int64_t seconds);

// "1 byte", "12,345 bytes".
std::string byte_count(std::uint64_t bytes);

// "12,345 bytes, modified 2026-12-31 14:05"; the size alone without a time.
std::string file_facts(std::uint64_t bytes, const std::optional<local_minute>& modified);

// `path` (UTF-8) in at most `columns` characters: the folders cut in the
// middle with "...", the name after the last `separator` kept whole even
// when it alone is longer.
std::string shortened_path(const std::string& path, std::size_t columns, char separator);

}  // namespace velmora::self
