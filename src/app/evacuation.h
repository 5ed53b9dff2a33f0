// The user's refusal to go on: Cancel in a dialog or a refused overwrite.
// It is not a failure and is never shown.
#pragma once

#include "un/exception.h"

namespace velmora::self {

class evacuation : public un::exception {
public:
    explicit evacuation(std::string what = {}) : un::exception(std::move(what), "evacuation") {}
};

}  // namespace velmora::self
