// Codec failures: bad parameters or data a codec cannot decode.
#pragma once

#include "un/exception.h"

namespace algorithm {

class exception : public un::exception {
public:
    using un::exception::exception;
};

}  // namespace algorithm
