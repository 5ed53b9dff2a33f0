/*
 * Copies the self-extractor options into the settings, then refuses values and combinations that
 * make no sense, from simple checks on the options to a trial encoding. Every refusal made here is
 * a usage_error.
 */
#include "create_installer.h"

#include "format/exception.h"
#include "format/velk/writer/settings_writer.h"

namespace velk {

format::velk::installer_settings read_installer_settings(const arguments& args, bool sfx) {
    format::velk::installer_settings s;
    s.title = args.value("title").value_or("");
    s.message = args.value("message").value_or("");
    s.destination = args.value("destination").value_or("");
    s.run = args.value("run").value_or("");
    s.temporary = args.has("temporary");
    // An absent option and an empty one both read as "" above; has() tells them apart, so
    // "--title=" is refused.
    for (const char* name : {"title", "message", "destination", "run"})
        if (args.has(name) && args.value(name)->empty()) throw usage_error{std::string("--") + name + " is empty"};
    if (!s.empty() && !sfx)
        throw usage_error{"--title, --message, --destination, --run and --temporary belong to self-extractors (velk sfx)"};
    if (s.temporary && s.run.empty()) throw usage_error{"--temporary needs --run"};
    if (s.temporary && !s.destination.empty()) throw usage_error{"--temporary and --destination exclude each other"};
    // The bytes are discarded: encoding serves here to bring out the format's own objections.
    try {
        (void)format::velk::settings_bytes(s);
    } catch (const format::exception& e) {
        throw usage_error{e.what()};
    }
    return s;
}

}  // namespace velk
