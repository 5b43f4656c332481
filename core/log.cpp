#include "core/log.h"

namespace mervak::log {

// Until logging is installed nothing is written.
bool enabled(std::string_view, Level) { return false; }

void write(std::string_view, Level, std::string_view) {}

}  // namespace mervak::log
