/*
 * Copies take only the text; a move also takes the narrow() buffer.
 */
#include "any/string.h"

namespace any {

string::string(const string& other) : text_(other.text_) {}

string::string(string&&) noexcept = default;

}  // namespace any
