// The times velk create stores, for archives that come out the same from
// any checkout: --mtime sets every time, --clamp-mtime (or
// SOURCE_DATE_EPOCH) only brings later ones back to it.
#pragma once

#include <optional>
#include <string>

#include "arguments.h"
#include "io/metadata.h"

namespace velk {

// "@SECONDS" (since 1970, UTC) or "YYYY-MM-DD[ HH:MM[:SS]]" ('T' may stand
// for the blank) in UTC, or with "Z", "UTC" or an offset "+HH:MM", "-HHMM"
// after it; none for anything else.
std::optional<io::file_time> parse_date(const std::string& text);

class time_rule {
public:
    // From --mtime, --clamp-mtime and SOURCE_DATE_EPOCH (`epoch`: its
    // value, when set). Raises usage_error for a date it cannot read.
    time_rule(const arguments& args, const char* epoch);

    io::file_time apply(io::file_time t) const {
        if (!at_) return t;
        return clamp_ && t < *at_ ? t : *at_;
    }

private:
    std::optional<io::file_time> at_;
    bool clamp_ = false;
};

}  // namespace velk
