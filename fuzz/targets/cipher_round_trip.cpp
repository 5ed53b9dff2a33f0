// Cipher round trip: bytes written in any pieces through the encrypting
// output, behind the check value and the salt, come back from the
// decrypting input under any mix of reads and give-backs, and the check
// value recognises the key that wrote them.
#include <cstdint>
#include <string>
#include <vector>

#include "algorithm/crypto/decrypting_input.h"
#include "algorithm/crypto/derive.h"
#include "algorithm/crypto/encrypting_output.h"
#include "algorithm/crypto/key.h"
#include "algorithm/crypto/key_writer.h"
#include "decoding.h"
#include "stream/array_stream.h"
#include "stream/vector_output.h"
#include "writes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velmora::fuzz;
    namespace crypto = algorithm::crypto;
    if (size == 0) return 0;
    // The settings byte: a key share of 1 to 16 bytes and a salt of 0 to 15;
    // the share's bytes follow, then the contents.
    const std::size_t share_length = 1 + data[0] % 16;
    const std::size_t salt_length = data[0] >> 4;
    choices input(data + 1, size - 1);
    const std::string_view share_bytes = input.bytes(share_length);
    const crypto::key share(share_bytes.begin(), share_bytes.end());
    const std::string_view contents = input.rest();
    choices sizes(reinterpret_cast<const std::uint8_t*>(contents.data()), contents.size());

    std::vector<std::uint8_t> stored;
    {
        stream::vector_output out(stored);
        const crypto::salted_key keyed = crypto::salt_key(share, salt_length);
        crypto::write_cipher_header(out, keyed);
        crypto::encrypting_output encrypting(&out, keyed);
        write_in_pieces(encrypting, contents, sizes);
    }
    if (stored.size() != crypto::check_length + salt_length + contents.size())
        fail("the cipher changed the length");
    stream::array_input in(stored.data(), static_cast<std::uint32_t>(stored.size()));
    if (!crypto::chopped(in, share)) fail("the check value does not recognise its own key");
    crypto::decrypting_input decrypting(&in, crypto::read_salted_key(in, share, salt_length));
    choices pattern(reinterpret_cast<const std::uint8_t*>(contents.data()), contents.size());
    if (drain(decrypting, &pattern, contents.size(), true).bytes != contents)
        fail("decrypting does not give back what was encrypted");
    return 0;
}
