#include "tool.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <system_error>

#include "app/image.h"
#include "console.h"
#include "format/velk/constants.h"
#include "io/exception.h"

namespace velk {

void check_interruption() {
    if (interrupted()) throw interruption{};
}

namespace {
std::string consequence = "nothing was left half-written";
}

void when_interrupted(std::string text) { consequence = std::move(text); }
const std::string& interruption_consequence() { return consequence; }

void say(const std::string& text) { std::fprintf(stderr, "velk: %s\n", text.c_str()); }

std::string size_text(std::uint64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " B";
    const char* units[] = {"KiB", "MiB", "GiB", "TiB"};
    double value = static_cast<double>(bytes) / 1024;
    int unit = 0;
    while (value >= 1024 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

namespace {

// The first line, without its line end.
std::string first_line(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace

passphrase_source::passphrase_source(const arguments& args) {
    file_ = args.value("passphrase-file");
    if (auto fd = args.value("passphrase-fd")) descriptor_ = static_cast<int>(parse_number(*fd, "passphrase-fd"));
}

std::string passphrase_source::from_option() {
    std::string text;
    std::string origin;
    if (file_) {
        std::ifstream in(*file_, std::ios::binary);
        if (!in) throw tool_error{"cannot read the passphrase file " + *file_};
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        origin = "the passphrase file " + *file_;
    } else {
        text = read_descriptor(*descriptor_);
        origin = "descriptor " + std::to_string(*descriptor_);
    }
    std::string line = first_line(text);
    if (line.empty()) throw tool_error{"the passphrase from " + origin + " is empty", passphrase_failure};
    given_ = true;
    return line;
}

std::string passphrase_source::for_writing() {
    if (file_ || descriptor_) return from_option();
    auto first = read_secret("Passphrase: ");
    check_interruption();
    if (!first)
        throw tool_error{"a passphrase is needed: no terminal to ask on (use --passphrase-file or --passphrase-fd)",
                         passphrase_failure};
    if (first->empty()) throw tool_error{"the passphrase is empty", passphrase_failure};
    auto second = read_secret("Passphrase again: ");
    check_interruption();
    if (!second || *second != *first) throw tool_error{"the two passphrases differ", passphrase_failure};
    given_ = true;
    return *first;
}

std::string passphrase_source::for_reading(const std::string& archive) {
    bool first_time = !used_;
    used_ = true;
    if (file_ || descriptor_) return first_time ? from_option() : std::string();
    auto answer = read_secret("Passphrase for " + archive + ": ");
    check_interruption();
    if (answer && !answer->empty()) given_ = true;
    return answer.value_or(std::string());
}

std::string read_descriptor(int descriptor) {
    std::string data;
    char buffer[4096];
    while (long n = read_some(descriptor, buffer, sizeof buffer)) {
        if (n < 0) {
            int code = errno;
            throw io::exception("cannot read the passphrase from descriptor " + std::to_string(descriptor) + ": " +
                                    std::generic_category().message(code),
                                "velk", static_cast<std::uint32_t>(code));
        }
        data.append(buffer, static_cast<std::size_t>(n));
    }
    return data;
}

std::uint64_t archive_offset(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw tool_error{"cannot open " + file.string()};
    char head[8] = {};
    in.read(head, sizeof head);
    std::string start(head, static_cast<std::size_t>(in.gcount()));
    if (start.rfind(std::string(format::velk::signature), 0) == 0) return 0;
    bool executable = start.rfind("MZ", 0) == 0 || start.rfind("\x7f" "ELF", 0) == 0;
    if (executable) {
        std::uint64_t offset = velmora::self::image(file).archive_offset();
        if (offset != 0) {
            in.clear();
            in.seekg(static_cast<std::streamoff>(offset));
            char sig[7] = {};
            in.read(sig, sizeof sig);
            if (in.gcount() == 7 && std::string(sig, 7) == format::velk::signature) return offset;
        }
        throw tool_error{file.string() + " is an executable without an archive", damaged};
    }
    throw tool_error{file.string() + " is not a velk archive", damaged};
}

}  // namespace velk
