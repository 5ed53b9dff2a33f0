#include "stubs.h"

namespace velk {

target_system own_system() noexcept { return target_system::linux; }

}  // namespace velk
