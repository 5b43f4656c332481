// Lets GoogleTest show a CoreError in its debug form in failure messages.
#pragma once

#include <ostream>

#include "core/error/error.h"

namespace mervak {

inline void PrintTo(const CoreError& error, std::ostream* os) {
    *os << error.debug();
}

}  // namespace mervak
