#include "app/file_facts.h"

#include <vector>

namespace velmora::self {
namespace {

// Where each character (not each UTF-8 byte) starts.
std::vector<std::size_t> character_starts(const std::string& text) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
    }
    return starts;
}

// `value` in at least `width` digits. (No printf: its code would grow the
// stub by more than this file.)
std::string digits(std::uint64_t value, std::size_t width = 1) {
    std::string text;
    do {
        text.insert(text.begin(), static_cast<char>('0' + value % 10));
        value /= 10;
    } while (value != 0);
    if (text.size() < width) text.insert(0, width - text.size(), '0');
    return text;
}

}  // namespace

local_minute civil_minute(std::int64_t seconds) {
    std::int64_t days = seconds / 86400;
    std::int64_t rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Days to a proleptic Gregorian date, in eras of 400 years from 0000-03-01.
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t day_of_era = z - era * 146097;
    const std::int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const std::int64_t month_from_march = (5 * day_of_year + 2) / 153;
    const int day = static_cast<int>(day_of_year - (153 * month_from_march + 2) / 5 + 1);
    const int month = static_cast<int>(month_from_march < 10 ? month_from_march + 3 : month_from_march - 9);
    const int year = static_cast<int>(year_of_era + era * 400 + (month <= 2 ? 1 : 0));
    return {year, month, day, static_cast<int>(rest / 3600), static_cast<int>(rest % 3600 / 60)};
}

std::string byte_count(std::uint64_t bytes) {
    const std::string all = digits(bytes);
    std::string grouped;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (i > 0 && (all.size() - i) % 3 == 0) grouped += ',';
        grouped += all[i];
    }
    return grouped + (bytes == 1 ? " byte" : " bytes");
}

std::string file_facts(std::uint64_t bytes, const std::optional<local_minute>& modified) {
    std::string text = byte_count(bytes);
    if (modified) {
        const local_minute& m = *modified;
        auto two = [](int v) { return digits(static_cast<std::uint64_t>(v), 2); };
        text += ", modified " + digits(static_cast<std::uint64_t>(m.year), 4) + "-" + two(m.month) + "-" +
                two(m.day) + " " + two(m.hour) + ":" + two(m.minute);
    }
    return text;
}

std::string shortened_path(const std::string& path, std::size_t columns, char separator) {
    const std::vector<std::size_t> starts = character_starts(path);
    if (starts.size() <= columns) return path;
    const std::size_t cut = path.rfind(separator);
    if (cut == std::string::npos) return path;
    const std::string name = path.substr(cut);  // with its separator
    const std::string folders = path.substr(0, cut);
    const std::size_t name_length = character_starts(name).size();
    const std::vector<std::size_t> folder_starts = character_starts(folders);
    constexpr std::size_t ellipsis = 3;
    if (name_length + ellipsis >= columns) return "..." + name;
    // What is left goes to both ends of the folders, a little more to the
    // start (where the drive or the top folder is).
    const std::size_t room = columns - name_length - ellipsis;
    const std::size_t head = (room + 1) / 2;
    const std::size_t tail = room - head;
    const std::size_t head_end = folder_starts[head];
    const std::size_t tail_start = tail == 0 ? folders.size() : folder_starts[folder_starts.size() - tail];
    return folders.substr(0, head_end) + "..." + folders.substr(tail_start) + name;
}

}  // namespace velmora::self
