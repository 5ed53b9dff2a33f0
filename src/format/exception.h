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

// Decoded data does not match its stored check value.
class crc_exception : public exception {
public:
    using exception::exception;
};

}  // namespace format
