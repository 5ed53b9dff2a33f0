#include "app/file_facts.h"

#include <vector>

#include "io/calendar.h"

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
    const io::civil_time c = io::civil_from_seconds(seconds);
    return {static_cast<int>(c.year), c.month, c.day, c.hour, c.minute};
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
