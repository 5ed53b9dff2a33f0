/*
 * Names getentropy as the source std::random_device reads on POSIX systems.
 */
#include "algorithm/crypto/encoder/detail/system_random.h"

namespace algorithm::crypto::detail {

const char* system_random_token() noexcept { return "getentropy"; }  // getentropy()

}  // namespace algorithm::crypto::detail
