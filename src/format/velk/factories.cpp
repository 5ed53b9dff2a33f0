/*
 * Builds the decoding streams that an element's algorithm list asks for, one factory per role. A
 * factory takes the stored type number and the stream to read from, and returns a new stream
 * layered on top of it. The new stream holds only a pointer to `current`, so the caller must keep
 * that one alive for as long as the result is used. Making a salted cipher already reads from
 * `current`, so a chain has to be built from the stored bytes upwards. A type that a factory does
 * not know raises with failure::unsupported.
 */
#include "format/velk/detail/factories.h"

#include "algorithm/converter_input.h"
#include "algorithm/crc32.h"
#include "algorithm/crypto/derive.h"
#include "algorithm/crypto/decrypting_input.h"
#include "algorithm/digest_input.h"
#include "algorithm/kolvane/decompressor.h"
#include "algorithm/pelamir/decompressor.h"
#include "algorithm/ppc_converter.h"
#include "algorithm/x86_converter.h"
#include "format/exception.h"
#include "format/velk/constants.h"

namespace format::velk {

namespace {

// An RC4 cipher keyed with `key` followed by a salt of `salt_length` bytes
// read from `current`; salt bytes that cannot be read stay 0.
std::unique_ptr<stream::input> salted_rc4(stream::input& current, ::algorithm::crypto::key key,
                                          std::size_t salt_length) {
    // The salted key is an argument, so the salt is taken off `current` before the cipher stream
    // exists; what that stream reads then starts right behind the salt.
    return std::make_unique<::algorithm::crypto::decrypting_input>(
        &current, ::algorithm::crypto::read_salted_key(current, std::move(key), salt_length));
}

}  // namespace

std::unique_ptr<stream::input> compressor_factory::make(stream::input& current,
                                                        std::uint32_t type) const {
    switch (type) {
    case compressor::kolvane:
        return std::make_unique<::algorithm::kolvane::decompressor>(&current);
    case compressor::pelamir:
        return std::make_unique<::algorithm::pelamir::decompressor>(&current, decoding_.threads, decoding_.memory,
                                                                     decoding_.map);
    // This type sits among the compressors but yields an RC4 stream, which gives one byte for each
    // byte it reads after the single salt byte. A failed check is reported as damage, not as an
    // unsupported type.
    case compressor::scrambled: {
        const ::algorithm::crypto::key empty;
        if (!::algorithm::crypto::chopped(current, empty, cipher::check_size, cipher::rounds))
            throw format::exception("data is damaged", "format::velk::compressor_factory");
        return salted_rc4(current, empty, 1);
    }
    default:
        throw format::exception("unknown compressor type", "format::velk::compressor_factory",
                                format::failure::unsupported);
    }
}

std::unique_ptr<::algorithm::digest_input> digest_factory::make(stream::input& current,
                                                    std::uint32_t type) const {
    if (type != digest::crc32)
        throw format::exception("unknown digest type", "format::velk::digest_factory", format::failure::unsupported);
    // The digest stream owns its crc32 object but not `current`.
    return std::make_unique<::algorithm::digest_input>(&current, std::make_unique<::algorithm::crc32>());
}

std::unique_ptr<stream::input> filter_factory::make(stream::input& current, std::uint32_t type) const {
    switch (type) {
    case filter::x86:
        return std::make_unique<::algorithm::converter_input>(&current,
                                                              std::make_unique<::algorithm::x86_converter>());
    case filter::ppc:
        return std::make_unique<::algorithm::converter_input>(&current,
                                                              std::make_unique<::algorithm::ppc_converter>());
    default:
        throw format::exception("unknown filter type", "format::velk::filter_factory", format::failure::unsupported);
    }
}

std::unique_ptr<stream::input> cipher_factory::make(stream::input& current, std::uint32_t type,
                                                    const ::algorithm::crypto::key& key) const {
    if (type != cipher::rc4)
        throw format::exception("unknown cipher type", "format::velk::cipher_factory", format::failure::unsupported);
    // The salt is as long as the key: a 16-byte key takes 16 bytes from `current`, and RC4 is
    // keyed with the 32 together. The caller's key is copied, not changed.
    return salted_rc4(current, key, key.size());
}

}  // namespace format::velk
