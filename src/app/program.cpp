#include "app/program.h"

#include <algorithm>
#include <optional>

#include "algorithm/pelamir/threads.h"
#include "any/visible.h"
#include "app/destination.h"
#include "app/dialogs.h"
#include "app/evacuation.h"
#include "app/extraction.h"
#include "app/host.h"
#include "app/inspection.h"
#include "app/installer.h"
#include "app/outcome.h"
#include "format/executable/image.h"
#include "format/velk/archive.h"
#include "format/velk/settings.h"
#include "io/file_system.h"
#include "io/item.h"
#include "io/machine.h"
#include "io/path.h"
#include "un/thread.h"

namespace velmora::self {

namespace {

// The private temporary folder of a run, removed however the run ends;
// `stays` says what could not be removed.
struct temporary_folder {
    std::string& stays;
    any::string path = installer::make_private_folder();
    ~temporary_folder() { stays = installer::remove_folder(path); }
};

// Block-sorted data decodes on a thread per processor; fewer run where
// the memory would not hold their blocks.
format::velk::decoding_options decoding() {
    return {un::processors(),
            [] { return algorithm::pelamir::memory_limits{io::physical_memory(), io::address_space_left()}; }};
}

// The executable's own file name, for the usage and the check's line.
std::string program_name() {
    try {
        const io::path p = io::path::from_system(host::module_path(), true);
        if (!p.empty()) return p.last().narrow();
    } catch (...) {
    }
    return "setup";
}

// What a run ends with besides its exit code: a command line that the
// archive's settings refuse (said with the usage, exit 2), text for
// standard output, and the folders made for the destination.
struct run_state {
    std::string stays;
    std::string refused;
    std::string said;
    destination::made_folders made;
};

// The destination the user confirms: asked again, saying why, until a
// folder is there or the user cancels. Without a terminal to ask on, the
// folder offered, made or failed as with -q.
any::string choose_destination(any::string folder, run_state& state) {
    std::string problem;
    for (;;) {
        switch (dialogs::destination(folder, problem)) {
        case dialogs::destination_answer::cancelled: throw evacuation();
        case dialogs::destination_answer::not_shown:
            folder = destination::cleaned(folder);
            destination::make(folder, state.made, true);
            return folder;
        case dialogs::destination_answer::confirmed: break;
        }
        folder = destination::cleaned(folder);
        problem = folder.wide().empty() ? "Choose a folder." : destination::make(folder, state.made);
        if (problem.empty()) return folder;
    }
}

// Returns the exit code of the installer's command, 0 when there is none.
int extract_self(const command_line& line, run_state& state) {
    const any::string module = host::module_path();
    io::file source(io::path::from_system(module, true));
    source.data().open();
    struct closer {
        io::file& f;
        ~closer() { f.data().close(false); }
    } close_source{source};

    const bool extracting = line.what == command_line::action::extract;
    extraction run(source, line.quiet || !extracting, decoding());
    if (line.yes) run.answer_yes_to_all();

    // The archive begins where the executable's own image ends.
    source.data().set_position(format::executable::examine(source.data()).end);
    // The opening reads the settings, so that bad ones stop the run before
    // any file is written; an archive-wide cipher asks for the passphrase
    // here. The extraction walks on from there.
    run.open_checked();
    const format::velk::installer_settings settings =
        run.reader().settings().value_or(format::velk::installer_settings{});
    dialogs::set_caption(settings.title);
    if (line.what == command_line::action::list) {
        state.said = list_archive(run, line.quiet);
        return 0;
    }
    if (line.what == command_line::action::check) {
        const std::string result = check_archive(run, program_name());
        if (!line.quiet) state.said = result;
        return 0;
    }

    // What the installer's settings allow of the command line: --noexec
    // always (a temporary installer then extracts as any other); --target
    // not where the command runs in a folder of its own; arguments only for
    // a command.
    const bool runs = !settings.run.empty() && !line.no_exec;
    const bool temporary = settings.temporary && runs;
    if (temporary && line.has_target) {
        state.refused = "this installer runs its command in a temporary folder of its own: --target needs --noexec";
        return 0;
    }
    if (!line.arguments.empty() && settings.run.empty()) {
        state.refused = "this self-extractor runs no command to pass the arguments after -- to";
        return 0;
    }
    // Consent: a message that no one saw was not agreed to.
    if (!line.quiet && !line.yes && !settings.message.empty() && !dialogs::message(settings.message))
        throw evacuation();

    std::optional<temporary_folder> temporary_place;
    any::string folder;
    if (temporary) {
        folder = temporary_place.emplace(state.stays).path;
    } else {
        // --target, else the installer's folder, else the current one; -q
        // asks nothing, the folder is made at once.
        folder = line.has_target                ? line.target
                 : settings.destination.empty() ? host::current_directory()
                                                : installer::expand(settings.destination);
        if (line.quiet) {
            folder = destination::cleaned(folder);
            if (folder.wide().empty()) folder = host::current_directory();
            destination::make(folder, state.made, true);
        } else {
            folder = choose_destination(folder, state);
        }
    }
    io::directory destination(io::path::from_system(folder, true));
    run.tell_ending(!runs);
    run.run(destination);
    state.made.paths.clear();  // extracted into: they stay
    return runs ? installer::run_command(settings.run, folder, line.arguments) : 0;
}

// A command line not understood, or one the archive's settings refuse.
int refuse(const std::string& why) {
    const std::string name = program_name();
    dialogs::say(name + ": " + why + "\n" + usage_lines(name) + name + " --help shows every option.\n", true);
    return exit_failure;
}

}  // namespace

int run_program(const command_line& line) {
    if (!line.error.empty()) return refuse(line.error);
    if (line.what == command_line::action::help) {
        dialogs::say(usage_text(program_name()), false);
        return exit_success;
    }
    int command_code = 0;
    run_state state;
    outcome o = run_guarded([&line, &command_code, &state] { command_code = extract_self(line, state); });
    // Cancelled (or failed) before anything was extracted into them.
    state.made.remove_empty();
    if (!state.refused.empty()) return refuse(state.refused);
    if (o.code == exit_success && !state.said.empty()) dialogs::say(state.said, false);
    std::string& stays = state.stays;
    if (!stays.empty()) stays = any::visible(stays);
    if (o.message) {
        dialogs::error(stays.empty() ? *o.message : *o.message + "\n" + stays);
    } else if (!stays.empty()) {
        dialogs::error(stays);
    }
    return o.code != exit_success ? o.code : command_code;
}

}  // namespace velmora::self
