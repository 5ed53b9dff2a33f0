/*
 * Stores an error's two texts and anchors its virtual destructor.
 */
#include "un/exception.h"

namespace un {

exception::exception(std::string what, std::string where) : what_(std::move(what)), where_(std::move(where)) {}

exception::~exception() = default;

}  // namespace un
