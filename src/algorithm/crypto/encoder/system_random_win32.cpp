#include "algorithm/crypto/encoder/detail/system_random.h"

namespace algorithm::crypto::detail {

const char* system_random_token() noexcept { return "rand_s"; }  // RtlGenRandom behind rand_s

}  // namespace algorithm::crypto::detail
