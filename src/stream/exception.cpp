/*
 * Constructs and throws the framework's exception, so raise never returns.
 */
#include "stream/exception.h"

namespace stream {

void raise(const char* what, const char* where) { throw exception(what, where); }

}  // namespace stream
