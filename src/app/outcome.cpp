#include "app/outcome.h"

#include <new>

#include "any/string.h"
#include "any/visible.h"
#include "app/evacuation.h"
#include "un/cancel.h"
#include "format/exception.h"
#include "io/exception.h"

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

std::string io_headline(const io::exception& failure) {
    const char* verb = verb_of(failure.operation());
    if (verb == nullptr) return "A file could not be read or written.";
    std::string text = std::string("Could not ") + verb +
                       (failure.subject() == io::subject::folder ? " the folder" : " the file");
    if (!failure.path().empty())
        text += " \"" + any::visible(any::message_text(failure.path())) + "\"";
    return text + ".";
}

std::string format_headline(const format::exception& failure) {
    switch (failure.kind()) {
    case format::failure::passphrase:
    case format::failure::doubtful_passphrase: return "The passphrase is wrong.";
    case format::failure::damaged:
    case format::failure::unsupported:
    case format::failure::check: break;
    }
    return "The archive is damaged.";
}

}  // namespace

std::string headline(const un::exception& e) {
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
