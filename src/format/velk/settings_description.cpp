// The settings as lines for a person: only the tool shows them, so they
// live apart from the reading, which the self-extractor links.
#include "format/velk/settings.h"

namespace format::velk {

std::vector<std::string> describe(const installer_settings& s) {
    std::vector<std::string> lines;
    if (!s.title.empty()) lines.push_back("title: " + s.title);
    if (!s.message.empty()) lines.push_back("message: " + s.message);
    if (!s.destination.empty()) lines.push_back("destination: " + s.destination);
    if (!s.run.empty()) lines.push_back("run: " + s.run);
    if (s.temporary) lines.push_back("temporary: yes");
    return lines;
}

}  // namespace format::velk
