// The platform libraries' own logging (GLib and everything built on it),
// handed to the launcher's logging so that its filter governs those
// messages too.
#pragma once

#include <string_view>

namespace mervak::platform {

enum class LibraryLevel { Debug, Info, Warn, Error };

// Receives each message with its log domain as target. Runs on the thread
// that logged.
using LibraryLogHandler = void (*)(std::string_view target, LibraryLevel level, std::string_view message);

// Installs the handler for the rest of the process; later calls are ignored.
void route_library_logs(LibraryLogHandler handler);

}  // namespace mervak::platform
