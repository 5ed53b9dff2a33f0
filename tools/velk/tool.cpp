#include "tool.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <utility>

#include "algorithm/exception.h"
#include "any/exception.h"
#include "any/string.h"
#include "any/visible.h"
#include "console.h"
#include "format/exception.h"
#include "format/executable/image.h"
#include "format/velk/constants.h"
#include "io/exception.h"
#include "io/file_system.h"
#include "io/item.h"
#include "stream/exception.h"

namespace velk {

// Turns the interruption flag into an exception at a point where the caller can unwind, so long
// work has to call this regularly.
void check_interruption() {
    if (interrupted()) throw interruption();
}

namespace {
// Stands until a command replaces it through when_interrupted().
std::string consequence = "nothing was left half-written";
}

void when_interrupted(std::string text) { consequence = std::move(text); }

std::string command_purpose(const std::string& command) {
    if (command == "create" || command == "sfx") return "create the archive";
    if (command == "list" || command == "l") return "list the archive";
    if (command == "test" || command == "t") return "test the archive";
    if (command == "extract" || command == "x") return "extract the archive";
    if (command == "cat") return "read the archive";
    return "go on";
}
const std::string& interruption_consequence() { return consequence; }

// Messages name paths from archives and the command line: escaped, none can
// add a line or drive the terminal.
void say(const std::string& text) { std::fprintf(stderr, "velk: %s\n", any::visible(text).c_str()); }

void refuse_shared_input(const arguments& args, const std::string& archive) {
    if (archive == "-" && args.value("passphrase-fd") == std::string("0"))
        throw usage_error{"the archive (-) and --passphrase-fd=0 both read standard input"};
}

std::string display(const io::path& p) { return any::message_text(p.text()); }

std::string io_reason(const io::exception& e) {
    if (e.code() == 0) return e.what();
    std::string words = io::system_words(e.code());
    if (words.empty()) words = "system error " + std::to_string(e.code());
    const char* doing = nullptr;
    switch (e.operation()) {
    case io::operation::create: doing = "cannot create"; break;
    case io::operation::write:
    case io::operation::flush:
    case io::operation::close: doing = "cannot write"; break;
    case io::operation::resize: doing = "cannot resize"; break;
    case io::operation::remove: doing = "cannot remove"; break;
    case io::operation::rename: doing = "cannot rename"; break;
    case io::operation::set_time: doing = "cannot set the time"; break;
    case io::operation::make_executable: doing = "cannot make it executable"; break;
    default: break;
    }
    return doing ? std::string(doing) + ": " + words : words;
}

std::string failure_text(const un::exception& e) {
    if (const auto* io_failure = dynamic_cast<const io::exception*>(&e)) {
        if (io_failure->code() != 0 && !io_failure->path().empty())
            return any::message_text(io_failure->path()) + ": " + io_reason(*io_failure);
        // A fork without a name is a standard stream, and the only one
        // the tool reads through a fork is standard input.
        if (io_failure->code() != 0 && io_failure->where() == "io::fork")
            return "standard input: " + io_reason(*io_failure);
    }
    return e.what();
}

int reading_exit_code(const un::exception& e) {
    if (const auto* f = dynamic_cast<const format::exception*>(&e)) {
        const bool passphrase =
            f->kind() == format::failure::passphrase || f->kind() == format::failure::doubtful_passphrase;
        return passphrase ? passphrase_failure : damaged;
    }
    // The codecs, the text of names and the streams fail on what the
    // archive holds: a block longer than its files ("I have run out of
    // files to write"), a bad compression level, a name that is not UTF-8.
    if (dynamic_cast<const ::algorithm::exception*>(&e) || dynamic_cast<const any::exception*>(&e) ||
        dynamic_cast<const stream::exception*>(&e) || dynamic_cast<const un::implemented*>(&e))
        return damaged;
    return failure;
}

std::string archive_failure_text(const un::exception& e) {
    if (const auto* f = dynamic_cast<const format::exception*>(&e)) {
        if (f->kind() == format::failure::unsupported)
            return "made with what this velk cannot read: " + e.what();
        // Its text says both: "wrong passphrase or damaged archive".
        if (f->kind() == format::failure::doubtful_passphrase) return e.what();
    }
    if (dynamic_cast<const un::implemented*>(&e)) return "made with what this velk cannot read: " + e.what();
    return "damaged archive: " + e.what();
}

std::uint64_t file_size_or_zero(const std::string& name) {
    try {
        return io::file_size(io::from_native(name));
    } catch (const un::exception&) {
        return 0;
    }
}

std::string size_text(std::uint64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " B";
    const char* units[] = {"KiB", "MiB", "GiB", "TiB"};
    double value = static_cast<double>(bytes) / 1024;
    int unit = 0;
    // 1536 bytes give "1.5 KiB". The units end at TiB, so larger sizes just get a larger number,
    // such as "2048.0 TiB".
    while (value >= 1024 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

std::string counted(std::uint64_t n, const std::string& singular, const std::string& plural) {
    return std::to_string(n) + " " + (n == 1 ? singular : plural.empty() ? singular + "s" : plural);
}

namespace {

// Closes the file's data fork, ignoring errors, when it goes out of scope.
struct closing {
    io::file& file;
    ~closing() { file.data().close(false); }
};

// Up to `count` bytes from `offset` on; fewer only at the end of the file.
std::string read_at(io::fork& fork, std::uint64_t offset, std::size_t count) {
    std::string bytes(count, '\0');
    std::size_t got = 0;
    fork.set_position(offset);
    // One read may give less than was asked for, so it repeats until the count is reached or a
    // read returns 0.
    while (got < count) {
        std::uint32_t n = fork.read(bytes.data() + got, static_cast<std::uint32_t>(count - got));
        if (n == 0) break;
        got += n;
    }
    // Cuts off the zero filling that was not read, so a comparison with a signature fails on a
    // short file instead of meeting padding.
    bytes.resize(got);
    return bytes;
}

// The passphrase line from `read_some`, which gives up to as many bytes
// as asked (0 at the end): up to the first line end and never more than a
// passphrase and its line end, so that a source that goes on (a pipe that
// stays open, an endless one) is not waited for or gathered.
template <typename Reader>
std::string passphrase_line(Reader read_some, const std::string& origin) {
    constexpr std::size_t limit = format::velk::longest_passphrase;
    std::string line;
    char c;
    while (read_some(&c, 1) == 1 && c != '\n') {
        line.push_back(c);
        // With a limit of N the loop stops at N + 2 bytes. Even if the last one is a '\r' and is
        // dropped, N + 1 remain and are refused below, while N bytes followed by "\r\n" pass.
        if (line.size() > limit + 1) break;  // room for a '\r'
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > limit) {
        std::fill(line.begin(), line.end(), '\0');
        throw tool_error{"the passphrase from " + origin + " is longer than " + std::to_string(limit) + " bytes",
                         passphrase_failure};
    }
    return line;
}

void check_length(const std::string& passphrase) {
    if (passphrase.size() > format::velk::longest_passphrase)
        throw tool_error{"the passphrase is longer than " + std::to_string(format::velk::longest_passphrase) + " bytes",
                         passphrase_failure};
}

}  // namespace

passphrase_source::passphrase_source(const arguments& args) {
    file_ = args.value("passphrase-file");
    if (auto fd = args.value("passphrase-fd")) descriptor_ = static_cast<int>(parse_number(*fd, "passphrase-fd"));
}

std::string passphrase_source::from_option() {
    std::string line;
    std::string origin;
    if (file_) {
        origin = "the passphrase file " + *file_;
        io::file in(io::from_native(*file_));
        in.data().open();
        closing close{in};
        line = passphrase_line([&](char* c, std::uint32_t n) { return static_cast<long>(in.data().read(c, n)); },
                               origin);
    } else {
        origin = "descriptor " + std::to_string(*descriptor_);
        const int fd = *descriptor_;
        // A byte at a time: what follows the line stays for its other readers.
        line = passphrase_line(
            [&](char* c, unsigned n) {
                long r = read_some(fd, c, n);
                if (r < 0) {
                    int code = errno;
                    check_interruption();
                    throw io::exception("cannot read the passphrase from descriptor " + std::to_string(fd) + ": " +
                                            std::generic_category().message(code),
                                        "velk", static_cast<std::uint32_t>(code), io::operation::read,
                                        io::subject::file, any::string());
                }
                return r;
            },
            origin);
    }
    if (line.empty()) throw tool_error{"the passphrase from " + origin + " is empty", passphrase_failure};
    given_ = true;
    return line;
}

std::string passphrase_source::for_writing() {
    if (file_ || descriptor_) return from_option();
    auto first = read_secret("Passphrase: ");
    // Checked before the answer is looked at; otherwise an interrupted prompt could be reported as
    // a missing terminal.
    check_interruption();
    if (!first)
        throw tool_error{"a passphrase is needed: no terminal to ask on (use --passphrase-file or --passphrase-fd)",
                         passphrase_failure};
    if (first->empty()) throw tool_error{"the passphrase is empty", passphrase_failure};
    check_length(*first);
    auto second = read_secret("Passphrase again: ");
    check_interruption();
    // A second prompt without an answer counts as a difference, too.
    if (!second || *second != *first) throw tool_error{"the two passphrases differ", passphrase_failure};
    given_ = true;
    return *first;
}

std::string passphrase_source::for_reading(const std::string& archive) {
    bool first_time = !used_;
    used_ = true;
    if (file_ || descriptor_) return first_time ? from_option() : std::string();
    if (std::exchange(answered_, false)) say(archive + ": wrong passphrase; try again");
    auto answer = read_secret("Passphrase for " + archive + ": ");
    check_interruption();
    if (answer && !answer->empty()) given_ = answered_ = true;
    return answer.value_or(std::string());
}

std::uint64_t archive_offset(io::fork& data, const std::string& name) {
    const std::string signature(format::velk::signature);
    std::string start = read_at(data, 0, 8);
    if (start.rfind(signature, 0) == 0) return 0;
    format::executable::image image = format::executable::examine(data);
    bool executable = image.kind == format::executable::kind::pe || image.kind == format::executable::kind::elf ||
                      start.rfind("MZ", 0) == 0 || start.rfind("\x7f" "ELF", 0) == 0;
    if (executable) {
        if (image.end != 0 && read_at(data, image.end, signature.size()) == signature) return image.end;
        throw tool_error{name + ": an executable without an archive", damaged};
    }
    throw tool_error{name + ": not a velk archive", damaged};
}

}  // namespace velk
