// Archive format failures: damaged or unsupported archives, wrong
// passphrases, failed checks.
#pragma once

#include "un/exception.h"

namespace format {

class exception : public un::exception {
public:
    using un::exception::exception;
};

// A passphrase is missing or wrong; the reader may ask the user again.
class passphrase_exception : public exception {
public:
    using exception::exception;
};

// Decrypted data failed its check or its decoding. The passphrase's own
// check is 2 bytes: one wrong passphrase in 65,536 passes it, and then
// looks exactly like damage. Its text begins "wrong passphrase or damaged
// archive".
class doubtful_passphrase_exception : public passphrase_exception {
public:
    using passphrase_exception::passphrase_exception;
};

// Decoded data does not match its stored check value.
class crc_exception : public exception {
public:
    using exception::exception;
};

}  // namespace format
