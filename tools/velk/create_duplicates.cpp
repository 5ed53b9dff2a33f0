/*
 * Joins the names from the top folder down into full stored paths and throws at the first path
 * that comes up twice.
 */
#include "create_duplicates.h"

#include <map>
#include <string>

#include "any/utf8_coder.h"
#include "tool.h"

namespace velk {

void refuse_duplicates(const std::vector<input_entry>& entries) {
    std::vector<std::string> stored(entries.size());
    std::map<std::string, std::size_t> seen;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const input_entry& e = entries[i];
        const std::string name = any::utf8_coder::to_utf8(e.name);
        // The parent number is index + 1, so a folder must precede its contents: parent 1 reads
        // stored[0].
        stored[i] = e.parent ? stored[e.parent - 1] + "/" + name : name;
        auto [at, fresh] = seen.try_emplace(stored[i], i);
        if (!fresh)
            throw tool_error{"\"" + stored[i] + "\" would be stored twice: from " + display(entries[at->second].source) +
                             " and from " + display(e.source) + "; nothing was written"};
    }
}

}  // namespace velk
