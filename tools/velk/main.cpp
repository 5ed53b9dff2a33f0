// velk: creates, lists, tests and extracts velk archives and self-extractors.
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "cat.h"
#include "console.h"
#include "standard_output.h"
#include "io/exception.h"
#include "tool.h"
#include "un/exception.h"

#ifndef VELMORA_VERSION_TEXT
// Used unless the build defines its own. The value must be a string literal, since it is printed
// with %s.
#define VELMORA_VERSION_TEXT "0"
#endif

namespace {

// The exit codes listed at the end repeat the values that main and the commands return, so a
// change to either has to be made in both.
const char* general_help =
    "usage: velk COMMAND [options] ARGUMENTS\n"
    "\n"
    "Commands:\n"
    "  create ARCHIVE PATH...   pack files and folders into an archive\n"
    "  sfx OUTPUT PATH...       the same, as a self-extracting program\n"
    "  list ARCHIVE             show what an archive or self-extractor holds\n"
    "  test ARCHIVE             decode everything and check every CRC\n"
    "  extract ARCHIVE [-o DIR] extract everything (or the PATHs named)\n"
    "  cat ARCHIVE PATH...      write files' data to standard output\n"
    "  update ARCHIVE PATH...   add new files, replace changed ones\n"
    "  delete ARCHIVE PATH...   remove files and folders\n"
    "  diff ARCHIVE [DIR]       compare an archive with a folder\n"
    "\n"
    "  An ARCHIVE of - is standard input (for create: standard output).\n"
    "\n"
    "  velk COMMAND --help      the options of a command\n"
    "  velk --version           the version\n"
    "\n"
    "Exit codes: 0 success, 1 a file could not be read or written, 2 a wrong\n"
    "command line, 3 a damaged archive or a CRC mismatch, 4 a missing or\n"
    "wrong passphrase, 5 not enough memory, 130 interrupted.\n";

// Maps the command word to its function and passes on that function's exit code. create and sfx
// share one function, told apart by the flag. The comparison is exact, and an unknown word raises
// usage_error, which main reports as a wrong command line.
int dispatch(const std::string& command, const std::vector<std::string>& rest) {
    if (command == "create") return velk::create_command(rest, false);
    if (command == "sfx") return velk::create_command(rest, true);
    if (command == "list" || command == "l") return velk::list_command(rest);
    if (command == "test" || command == "t") return velk::test_command(rest);
    if (command == "extract" || command == "x") return velk::extract_command(rest);
    if (command == "update" || command == "u") return velk::update_command(rest);
    if (command == "delete") return velk::delete_command(rest);
    if (command == "diff") return velk::diff_command(rest);
    if (command == "cat") return velk::cat_command(rest);
    throw velk::usage_error{"unknown command \"" + command + "\""};
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> words(argv + 1, argv + argc);
    // Without a command the help is an error message: it goes to standard error with a failing
    // code. When asked for, it goes to standard output and succeeds.
    if (words.empty()) {
        std::fputs(general_help, stderr);
        return velk::usage_failure;
    }
    // A reference into words, also used by the handlers below, so words must stay unchanged until
    // main returns.
    const std::string& command = words.front();
    if (command == "-h" || command == "--help" || command == "help") {
        std::fputs(general_help, stdout);
        return velk::success;
    }
    if (command == "--version" || command == "-V") {
        std::printf("velk %s\n", VELMORA_VERSION_TEXT);
        return velk::success;
    }
    velk::catch_interruptions();
    // Handlers are tried from top to bottom. std::exception has to stay last, because it is a base
    // of std::bad_alloc and would take that case over, losing its message and exit code.
    try {
        return dispatch(command, std::vector<std::string>(words.begin() + 1, words.end()));
    } catch (const velk::usage_error& e) {
        velk::say(e.message);
        std::fprintf(stderr, "Try 'velk %s --help'.\n", command.c_str());
        return velk::usage_failure;
    } catch (const velk::tool_error& e) {
        if (velk::interrupted()) {
            // The failure came of the interruption (a read it cut short).
            velk::say("interrupted; " + velk::interruption_consequence());
            return velk::interrupted_exit;
        }
        velk::say(e.message);
        // The code was chosen where the error was raised, unlike the handlers that return a fixed
        // one.
        return e.code;
    } catch (const velk::output_closed&) {
        // As a program that a closed pipe ends: nothing to say to anyone.
        return velk::failure;
    } catch (const velk::interruption&) {
        velk::say("interrupted; " + velk::interruption_consequence());
        return velk::interrupted_exit;
    } catch (const un::exception& e) {
        // As with tool_error, an error raised after an interruption is reported as the
        // interruption, so the exit code tells a script that the run was stopped.
        if (velk::interrupted()) {
            velk::say("interrupted; " + velk::interruption_consequence());
            return velk::interrupted_exit;
        }
        velk::say(velk::failure_text(e));
        return velk::failure;
    } catch (const std::bad_alloc&) {
        // By now the stack is unwound and the memory held by the command's local objects has been
        // released, which leaves room for the strings built here.
        if (velk::interrupted()) {
            velk::say("interrupted; " + velk::interruption_consequence());
            return velk::interrupted_exit;
        }
        velk::say("not enough memory to " + velk::command_purpose(command) + "; " + velk::interruption_consequence());
        return velk::out_of_memory;
    } catch (const std::exception& e) {
        // Last resort for other standard exceptions, such as the std::out_of_range of an at()
        // call. Without it they would end the program through std::terminate, with no message from
        // velk.
        velk::say(e.what());
        return velk::failure;
    }
}
