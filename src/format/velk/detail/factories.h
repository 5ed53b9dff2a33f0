// Turn an algorithm list entry's type number into the stream that decodes
// it. Every other number is refused without reading anything.
#pragma once

#include <cstdint>
#include <memory>

#include "algorithm/crypto/key.h"
#include "algorithm/digest_input.h"
#include "format/velk/decoding.h"

namespace stream {
class input;
}

namespace format::velk {

// The decompressors it makes run as `decoding` says.
class compressor_factory {
public:
    explicit compressor_factory(const decoding_options& decoding) : decoding_(decoding) {}
    std::unique_ptr<stream::input> make(stream::input& current, std::uint32_t type) const;

private:
    decoding_options decoding_;
};

class digest_factory {
public:
    std::unique_ptr<::algorithm::digest_input> make(stream::input& current, std::uint32_t type) const;
};

class filter_factory {
public:
    std::unique_ptr<stream::input> make(stream::input& current, std::uint32_t type) const;
};

class cipher_factory {
public:
    std::unique_ptr<stream::input> make(stream::input& current, std::uint32_t type,
                                        const ::algorithm::crypto::key& key) const;
};

}  // namespace format::velk
