// The UTF-8 coder: any bytes decode to a string or fail with one of the
// coder's own errors; whatever decodes survives encode and decode again
// unchanged, and every string of 16-bit code units, and every system text
// in the archive's form, survives encode then decode.
#include <cstdint>
#include <string>

#include "any/exception.h"
#include "any/utf8_coder.h"
#include "fuzz_support.h"

namespace {

bool known_error(const any::exception& e) {
    return e.where() == "any::utf8_coder" &&
           (e.what() == "unexpected end of string" || e.what() == "unexpected character" ||
            e.what() == "invalid character in a UTF8 pair" || e.what() == "invalid character in a UTF8 trio");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using velmora::fuzz::fail;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    bool decoded = false;
    any::string text;
    try {
        text = any::utf8_coder::decode(bytes);
        decoded = true;
    } catch (const any::exception& e) {
        if (!known_error(e)) fail("unknown error " + e.where() + ": " + e.what());
    }
    if (decoded) {
        const std::string again = any::utf8_coder::encode(text);
        // The shortest forms are never longer than what was read, but for
        // a four-byte form, which becomes two surrogates of three bytes.
        if (again.size() > bytes.size() + bytes.size() / 2) fail("encoding grew past the decoded bytes");
        for (char b : again)
            if (static_cast<unsigned char>(b) >= 0xF0) fail("encoding wrote a four-byte form");
        if (any::utf8_coder::decode(again) != text) fail("decoded text does not survive encode and decode");
    }

    std::u16string units(size / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    const any::string wide(units);
    if (any::utf8_coder::decode(any::utf8_coder::encode(wide)) != wide)
        fail("code units do not survive encode and decode");

    // Any system text takes the archive's form, which decodes.
    const any::string system = any::utf8_coder::from_utf8(bytes);
    if (any::utf8_coder::decode(any::utf8_coder::encode(system)) != system)
        fail("system text does not survive the archive's form");
    return 0;
}
