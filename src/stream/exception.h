// Failures of the stream framework itself (never the end of the data, which
// the stream interfaces report by short counts).
#pragma once

#include "un/exception.h"

namespace stream {

class exception : public un::exception {
public:
    using un::exception::exception;
};

}  // namespace stream
