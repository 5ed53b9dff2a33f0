/*
 * Reads the first bytes of an archive: the signature, one byte for the kind and, for the encoded
 * kind, a line naming the text encoding. The line reader takes characters one by one and stops at
 * the line's end, so whatever comes next is left for the decoder.
 */
#include "format/velk/detail/preamble.h"

#include <algorithm>

#include "format/exception.h"
#include "format/velk/detail/line_input.h"
#include "stream/input.h"

namespace stream {

std::string line_input::read_line() {
    std::string line;
    bool leading = true;
    for (;;) {
        std::int32_t c = get();
        if (c == -1) break;
        if (c == '\r' || c == '\n') {
            // Line ends before the first character are skipped: "\r\nbase64\n" gives "base64". A
            // line closed by "\r\n" ends at '\r', and its '\n' stays unread.
            if (leading) continue;
            break;
        }
        leading = false;
        line.push_back(static_cast<char>(c));
    }
    return line;
}

}  // namespace stream

namespace format::velk {

namespace {
constexpr const char* where = "format::velk::preamble";
}

bool preamble::valid() const {
    return std::equal(signature.begin(), signature.end(), velk::signature.begin()) &&
           (kind == binary_kind || kind == encoded_kind);
}

void preamble::read(stream::input& input, bool strict) {
    // A read may come back short while more follows; only the end stops it.
    std::uint32_t got = 0;
    while (got < signature.size()) {
        std::uint32_t r = input.read(signature.data() + got,
                                     static_cast<std::uint32_t>(signature.size()) - got);
        if (r == 0) break;
        got += r;
    }
    // At the end of input get() gives -1, which the mask turns into 0xFF.
    kind = static_cast<std::uint8_t>(input.get() & 0xFF);
    if (strict && !valid()) throw format::exception("invalid preamble", where);
    if (kind != encoded_kind) return;
    stream::line_input lines(&input);
    std::string name = lines.read_line();
    if (name == "base64") {
        encoding = encoding::base64;
    } else if (name == "base85") {
        encoding = encoding::base85;
    } else if (name == "base222") {
        encoding = encoding::base222;
    } else {
        throw format::exception("unknown text encoding", where);
    }
}

}  // namespace format::velk
