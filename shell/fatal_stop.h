// A stop without clean-up: the message on standard error, then an abnormal
// end of the process.
#pragma once

#include <string_view>

namespace mervak::shell {

[[noreturn]] void fatal_stop(std::string_view message);

}  // namespace mervak::shell
