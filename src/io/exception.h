// File system failures, with the operating system's error number (0 where
// the failure has no system cause).
#pragma once

#include <cstdint>

#include "un/exception.h"

namespace io {

class exception : public un::exception {
public:
    exception(std::string what, std::string where, std::uint32_t code);

    std::uint32_t code() const noexcept { return code_; }

private:
    std::uint32_t code_;
};

}  // namespace io
