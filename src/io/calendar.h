// Seconds since 1970 as a calendar reads them: the proleptic Gregorian date
// and the time of day, without the C library (whose time zone reader would
// be most of a static stub's growth).
#pragma once

#include <cstdint>

namespace io {

struct civil_time {
    std::int64_t year;
    int month;   // 1 to 12
    int day;     // 1 to 31
    int hour;
    int minute;
    int second;
};

// `seconds` since 1970-01-01 00:00 (negative before it) in the same zone.
civil_time civil_from_seconds(std::int64_t seconds);

// The days from 1970-01-01 to the date (negative before it).
std::int64_t days_from_civil(std::int64_t year, int month, int day);

}  // namespace io
