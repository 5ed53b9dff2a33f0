// The user's refusal to go on: Cancel in a dialog or a refused overwrite.
// It is not a failure and is never shown.
#pragma once

#include "un/exception.h"

namespace velmora::self {

class evacuation : public un::exception {
public:
    // Out of line (outcome.cpp): one copy for every object that raises it.
    explicit evacuation(std::string what = {});
};

}  // namespace velmora::self
