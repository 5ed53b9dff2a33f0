/*
 * Turns the way a run ended into an exit code and, for errors worth showing, a text. run_guarded
 * calls the body and sorts what it throws by type; for the error family it calls error_message,
 * which puts the sentence from headline above the technical details. headline goes by the
 * exception's type first, then by its where and the opening words of its what, so changing those
 * texts elsewhere changes what the user reads.
 */
#include "app/outcome.h"

#include <new>

#include "any/visible.h"
#include "app/evacuation.h"
#include "un/cancel.h"
#include "format/exception.h"
#include "io/exception.h"

#include <utility>

namespace velmora::self {

evacuation::evacuation(std::string what) : un::exception(std::move(what), "evacuation") {}

std::string headline(const un::exception& e) {
    if (dynamic_cast<const format::passphrase_exception*>(&e)) return "The passphrase is wrong.";
    if (const auto* failure = dynamic_cast<const io::exception*>(&e)) {
        // "cannot create \"<path>\"; 3 Path not found"
        const std::string& what = failure->what();
        // For cannot create "a.txt"; 3 Path not found, this cuts out "a.txt" with its quotes,
        // giving: Could not create the file "a.txt". Searching for the end from the back allows
        // quotes inside the name. Without both marks the sentence has no name.
        const std::size_t open = what.find('"'), close = what.rfind("\"; ");
        std::string name = open != std::string::npos && close != std::string::npos && close > open
                               ? " " + what.substr(open, close - open + 1)
                               : std::string();
        const char* noun = failure->where().find("directory") != std::string::npos ||
                                   failure->where().find("file_system") != std::string::npos
                               ? " the folder"
                               : " the file";
        for (auto [prefix, verb] : {std::pair{"cannot create", "create"}, {"cannot write", "write"},
                                    {"cannot read", "read"}, {"cannot open", "open"}}) {
            // rfind from position 0 matches only at the start of the text.
            if (what.rfind(prefix, 0) == 0) return std::string("Could not ") + verb + noun + name + ".";
        }
        return "A file could not be read or written.";
    }
    if (e.where() == "un::thread") return "The system could not start a worker thread.";
    if (e.where() == "unimplemented") return "The archive needs a feature that this program does not have.";
    // What no case above has claimed is put down to the archive's contents.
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
        // Handlers are tried in order, and evacuation derives from un::exception: it must be
        // caught before the family, or a cancelled run would be shown as a failure.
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
        // Building the text can itself throw, for instance for lack of memory. The exit code is
        // then kept and only the message is lost; an exception leaving this noexcept function
        // would end the program.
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
