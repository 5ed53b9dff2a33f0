// Text conversion failures.
#pragma once

#include "un/exception.h"

namespace any {

class exception : public un::exception {
public:
    using un::exception::exception;
};

}  // namespace any
