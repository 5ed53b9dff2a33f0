// Archive format failures: damaged or unsupported archives, wrong
// passphrases, failed checks. Each carries its family, from which the
// programs choose what to tell people and which exit code to give.
#pragma once

#include <cstdint>

#include "un/exception.h"

namespace format {

enum class failure : std::uint8_t {
    damaged,              // the archive's structure or coded data is wrong
    unsupported,          // a method, filter, digest or cipher this reader does not have
    passphrase,           // a passphrase is missing or wrong
    doubtful_passphrase,  // a wrong passphrase or damage: the two cannot be told apart
    check,                // decoded data does not match its stored check value
};

class exception : public un::exception {
public:
    // Damaged. (Inherited: a throw site stays as small as before.)
    using un::exception::exception;
    exception(std::string what, std::string where, format::failure kind)
        : un::exception(std::move(what), std::move(where)), kind_(kind) {}

    format::failure kind() const noexcept { return kind_; }

private:
    format::failure kind_ = format::failure::damaged;
};

// A passphrase is missing or wrong; the reader may ask the user again.
class passphrase_exception : public exception {
public:
    passphrase_exception(std::string what, std::string where)
        : exception(std::move(what), std::move(where), format::failure::passphrase) {}

protected:
    passphrase_exception(std::string what, std::string where, format::failure kind)
        : exception(std::move(what), std::move(where), kind) {}
};

// Decrypted data failed its check or its decoding. The passphrase's own
// check is 2 bytes: one wrong passphrase in 65,536 passes it, and then
// looks exactly like damage. Its text begins "wrong passphrase or damaged
// archive".
class doubtful_passphrase_exception : public passphrase_exception {
public:
    doubtful_passphrase_exception(std::string what, std::string where)
        : passphrase_exception(std::move(what), std::move(where), format::failure::doubtful_passphrase) {}
};

// Decoded data does not match its stored check value.
class crc_exception : public exception {
public:
    crc_exception(std::string what, std::string where)
        : exception(std::move(what), std::move(where), format::failure::check) {}
};

}  // namespace format
