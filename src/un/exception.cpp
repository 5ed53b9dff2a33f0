#include "un/exception.h"

namespace un {

exception::~exception() = default;

}  // namespace un
