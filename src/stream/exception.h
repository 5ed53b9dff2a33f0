// Failures of the stream framework itself (never the end of the data, which
// the stream interfaces report by short counts).
#pragma once

#include "un/exception.h"

namespace stream {

class exception : public un::exception {
public:
    using un::exception::exception;
};

// Throws stream::exception(what, where). Out of line, so that a throw site
// is a call rather than two string constructions and the exception's setup.
[[noreturn]] void raise(const char* what, const char* where);

}  // namespace stream
