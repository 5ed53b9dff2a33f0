// Self-extractors for the end-to-end tests: the real stub with an archive
// appended by the writer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "format/velk/settings.h"
#include "format/velk/writer/archive_builder.h"

namespace velmora::test {

// One item of the archive, by its path below the destination ("a/b.txt").
// Folders come before what they hold.
struct sfx_item {
    static sfx_item file(std::string path, std::string contents) {
        sfx_item i;
        i.path = std::move(path);
        i.contents = std::move(contents);
        return i;
    }
    static sfx_item directory(std::string path) {
        sfx_item i;
        i.path = std::move(path);
        i.folder = true;
        return i;
    }
    sfx_item& with_resource(std::string bytes) {
        resource = std::move(bytes);
        return *this;
    }
    sfx_item& with_time(std::uint64_t time) {
        modified = time;
        return *this;
    }
    sfx_item& with_permissions(std::uint32_t mode) {
        permissions = mode;
        return *this;
    }

    std::string path;
    std::string contents;                  // a file's data fork
    bool folder = false;
    std::optional<std::string> resource;  // a file's resource fork
    std::optional<std::uint64_t> modified;
    std::optional<std::uint32_t> permissions;
};

struct sfx_settings {
    std::string passphrase;  // non-empty: every block is encrypted
    // The names too: the archive-wide cipher, keyed by the same passphrase.
    bool encrypt_names = false;
    // Each fork in a block of its own (so that a cancellation between
    // blocks leaves the later files unwritten).
    bool block_per_fork = false;
    // The blocks' codecs instead of a CRC-32 (and RC4 with a passphrase).
    std::optional<format::velk::codec_list> block_codecs;
    // The installer settings element after the head; `raw_settings`, when
    // given, is written as that element's data instead (unchecked).
    format::velk::installer_settings installer;
    std::optional<std::vector<std::uint8_t>> raw_settings;
};
inline sfx_settings encrypted(std::string passphrase) {
    sfx_settings s;
    s.passphrase = std::move(passphrase);
    return s;
}
inline sfx_settings names_encrypted(std::string passphrase) {
    sfx_settings s = encrypted(std::move(passphrase));
    s.encrypt_names = true;
    return s;
}
inline sfx_settings block_per_fork() {
    sfx_settings s;
    s.block_per_fork = true;
    return s;
}

// The stub the build made.
std::filesystem::path stub_path();

// Writes `file`: the stub, then an archive of `items`.
void make_sfx(const std::filesystem::path& file, const std::vector<sfx_item>& items,
              const sfx_settings& settings = {});

// 100-nanosecond intervals since 1601 for a time in seconds since 1970.
constexpr std::uint64_t file_time(std::int64_t unix_seconds) {
    return 116444736000000000ull + static_cast<std::uint64_t>(unix_seconds) * 10000000ull;
}

}  // namespace velmora::test
