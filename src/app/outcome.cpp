#include "app/outcome.h"

#include <new>

#include "any/string.h"
#include "any/visible.h"
#include "app/evacuation.h"
#include "un/cancel.h"
#include "format/exception.h"
#include "app/installer.h"
#include "io/exception.h"
#include "io/folder.h"
#include "io/path.h"

#include <utility>

namespace velmora::self {

evacuation::evacuation(std::string what) : un::exception(std::move(what), "evacuation") {}

namespace {

// The verb of the sentence for an operation that people recognise; the
// other operations are told as a file that could not be read or written.
const char* verb_of(io::operation op) {
    switch (op) {
    case io::operation::create: return "create";
    case io::operation::write: return "write";
    case io::operation::read: return "read";
    case io::operation::open: return "open";
    default: return nullptr;
    }
}

// The system error numbers the sentences are chosen by (the io layer
// keeps the system's own number).
#ifdef _WIN32
constexpr std::uint32_t disk_full_codes[] = {112 /* ERROR_DISK_FULL */, 39 /* ERROR_HANDLE_DISK_FULL */};
constexpr std::uint32_t denied_codes[] = {5 /* ERROR_ACCESS_DENIED */, 19 /* ERROR_WRITE_PROTECT */};
#else
constexpr std::uint32_t disk_full_codes[] = {28 /* ENOSPC */, 122 /* EDQUOT */};
constexpr std::uint32_t denied_codes[] = {13 /* EACCES */, 1 /* EPERM */, 30 /* EROFS */};
#endif

template <std::size_t n>
bool one_of(std::uint32_t code, const std::uint32_t (&codes)[n]) {
    for (std::uint32_t c : codes)
        if (c == code) return true;
    return false;
}

std::string quoted(const any::string& path) { return "\"" + any::visible(any::message_text(path)) + "\""; }

// Operations that change the folder the path lies in, and those that
// change the file itself.
bool changes_the_folder(io::operation op) {
    return op == io::operation::create || op == io::operation::remove || op == io::operation::rename ||
           op == io::operation::find_name;
}
bool changes_the_file(io::operation op) {
    return op == io::operation::write || op == io::operation::resize || op == io::operation::flush ||
           op == io::operation::set_time || op == io::operation::make_executable ||
           op == io::operation::close;
}

std::string io_headline(const io::exception& failure) {
    const io::operation op = failure.operation();
    const std::uint32_t code = failure.code();
    if (code != 0 && one_of(code, disk_full_codes)) return "The disk is full.";
    if (io::in_use(failure) && !failure.path().empty())
        return any::visible(any::message_text(failure.path())) + " is open in another program.";
    if (code != 0 && one_of(code, denied_codes) && !failure.path().empty() &&
        (changes_the_folder(op) || changes_the_file(op))) {
        const io::path where(failure.path());
        const any::string place = changes_the_folder(op) && where.size() > 1 ? where.parent().text() : failure.path();
        return "You cannot write in " + quoted(place) + ".";
    }
    const char* verb = verb_of(op);
    if (verb == nullptr) return "A file could not be read or written.";
    std::string text = std::string("Could not ") + verb +
                       (failure.subject() == io::subject::folder ? " the folder" : " the file");
    if (!failure.path().empty()) text += " " + quoted(failure.path());
    return text + ".";
}

std::string format_headline(const format::exception& failure) {
    switch (failure.kind()) {
    case format::failure::passphrase:
    case format::failure::doubtful_passphrase: return "The passphrase is wrong.";
    case format::failure::unsupported: return "The archive was made with a method this program does not know.";
    case format::failure::damaged:
    case format::failure::check: break;
    }
    return "The archive is damaged.";
}

}  // namespace

std::string headline(const un::exception& e) {
    if (const auto* missing = dynamic_cast<const installer::program_not_found*>(&e))
        return "The program " + quoted(missing->path()) + " to run after extracting was not found.";
    if (dynamic_cast<const incomplete_archive*>(&e)) return "The archive is incomplete; the download may have been cut short.";
    if (const auto* failure = dynamic_cast<const format::exception*>(&e)) return format_headline(*failure);
    if (const auto* failure = dynamic_cast<const io::exception*>(&e)) return io_headline(*failure);
    if (e.where() == "un::thread") return "The system could not start a worker thread.";
    if (e.where() == "unimplemented") return "The archive needs a feature that this program does not have.";
    return "The archive is damaged.";
}

std::string error_message(const un::exception& e) {
    // The texts carry names from the archive: escaped, none can add a line
    // or drive the terminal.
    std::string text = headline(e) + "\n" + e.where();
    text += " exception: ";
    text += any::visible(e.what());
    text += '.';
    if (!e.consequence().empty()) {
        text += '\n';
        text += any::visible(e.consequence());
    }
    return text;
}

outcome run_guarded(const std::function<void()>& body) noexcept {
    try {
        body();
        return {exit_success, std::nullopt};
    } catch (const evacuation&) {
        return {exit_cancelled, std::nullopt};
    } catch (const un::cancelled&) {
        return {exit_cancelled, std::nullopt};
    } catch (const left_out& e) {
        // Not a failure of the run, but not all of it: told, as exit 1.
        return {exit_cancelled, e.what()};
    } catch (const std::bad_alloc&) {
        return {exit_unexpected, std::string(out_of_memory)};
    } catch (const un::exception& e) {
        // The machine's resources, not the archive: exit 3, as out of memory.
        const int code = e.where() == "un::thread" ? exit_unexpected : exit_failure;
        try {
            return {code, error_message(e)};
        } catch (...) {
            return {code, std::nullopt};
        }
    } catch (...) {
        return {exit_unexpected, std::nullopt};
    }
}

}  // namespace velmora::self
