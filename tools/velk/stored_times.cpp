#include "stored_times.h"

#include <cctype>
#include <cstdint>
#include <limits>

#include "io/calendar.h"

namespace velk {

namespace {

// Reads exactly `digits` decimal digits at `at`.
bool digits_at(const std::string& text, std::size_t& at, std::size_t digits, int& value) {
    value = 0;
    for (std::size_t i = 0; i < digits; ++i, ++at) {
        if (at >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at]))) return false;
        value = value * 10 + (text[at] - '0');
    }
    return true;
}

std::optional<io::file_time> from_seconds(std::int64_t seconds) {
    // What a file time holds: 1601 to about 60,000 years on.
    constexpr std::int64_t before_1970 = static_cast<std::int64_t>(io::unix_epoch / io::ticks_per_second);
    constexpr std::int64_t after_1970 =
        static_cast<std::int64_t>((std::numeric_limits<io::file_time>::max() - io::unix_epoch) / io::ticks_per_second);
    if (seconds < -before_1970 || seconds > after_1970) return std::nullopt;
    return static_cast<io::file_time>(static_cast<std::int64_t>(io::unix_epoch) + seconds * io::ticks_per_second);
}

std::optional<std::int64_t> seconds_of(const std::string& text) {
    std::size_t at = text[0] == '-' ? 1 : 0;
    if (at == text.size() || text.size() - at > 15) return std::nullopt;
    std::int64_t n = 0;
    for (std::size_t i = at; i < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
        n = n * 10 + (text[i] - '0');
    }
    return at ? -n : n;
}

}  // namespace

std::optional<io::file_time> parse_date(const std::string& text) {
    if (!text.empty() && text[0] == '@') {
        std::optional<std::int64_t> s = seconds_of(text.substr(1));
        return s ? from_seconds(*s) : std::nullopt;
    }
    std::size_t at = 0;
    int year, month, day, hour = 0, minute = 0, second = 0;
    if (!digits_at(text, at, 4, year) || at >= text.size() || text[at++] != '-' || !digits_at(text, at, 2, month) ||
        at >= text.size() || text[at++] != '-' || !digits_at(text, at, 2, day))
        return std::nullopt;
    if (at < text.size() && (text[at] == ' ' || text[at] == 'T') && at + 1 < text.size() &&
        std::isdigit(static_cast<unsigned char>(text[at + 1]))) {
        ++at;
        if (!digits_at(text, at, 2, hour) || at >= text.size() || text[at++] != ':' || !digits_at(text, at, 2, minute))
            return std::nullopt;
        if (at < text.size() && text[at] == ':' && !(++at, digits_at(text, at, 2, second))) return std::nullopt;
    }
    std::int64_t offset = 0;
    if (at < text.size() && text[at] == ' ') ++at;
    const std::string zone = text.substr(at);
    if (!zone.empty() && zone != "Z" && zone != "UTC") {
        if (zone[0] != '+' && zone[0] != '-') return std::nullopt;
        std::size_t z = 1;
        int oh, om = 0;
        if (!digits_at(zone, z, 2, oh)) return std::nullopt;
        if (z < zone.size() && zone[z] == ':') ++z;
        if (z < zone.size() && !digits_at(zone, z, 2, om)) return std::nullopt;
        if (z != zone.size() || oh > 23 || om > 59) return std::nullopt;
        offset = (oh * 3600 + om * 60) * (zone[0] == '-' ? -1 : 1);
    }
    if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
    // The day must be one of its month's: 02-30 does not roll over.
    const std::int64_t days = io::days_from_civil(year, month, day);
    if (io::days_from_civil(month == 12 ? year + 1 : year, month == 12 ? 1 : month + 1, 1) <= days)
        return std::nullopt;
    return from_seconds(days * 86400 + hour * 3600 + minute * 60 + second - offset);
}

time_rule::time_rule(const arguments& args, const char* epoch) {
    clamp_ = args.has("clamp-mtime");
    if (std::optional<std::string> date = args.value("mtime")) {
        at_ = parse_date(*date);
        if (!at_) throw usage_error{"--mtime: cannot read the date \"" + *date + "\" (@SECONDS or YYYY-MM-DD[ HH:MM[:SS]])"};
        return;
    }
    if (epoch != nullptr && *epoch != '\0') {
        std::optional<std::int64_t> s = seconds_of(epoch);
        if (s) at_ = from_seconds(*s);
        if (!at_) throw usage_error{std::string("SOURCE_DATE_EPOCH must be a number of seconds, not \"") + epoch + "\""};
        // The variable only ever clamps: the times before it are the tree's.
        clamp_ = true;
        return;
    }
    if (clamp_) throw usage_error{"--clamp-mtime needs --mtime=DATE or SOURCE_DATE_EPOCH"};
}

}  // namespace velk
