// Drives the GLib main loop from a test's main thread until a condition
// holds, with a generous time-out as a safety net only.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "webview/window.h"

namespace mervak::test {

// Iterates the default main context until done() is true; false when the
// time-out ran out first.
bool pump_until(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(60));

// The page title of a window's web view (main thread).
std::string page_title(const webview::Window& window);

// Waits until the window's page title starts with prefix and returns the
// rest of it; nullopt on time-out or when the window closed.
std::optional<std::string> wait_for_title(const webview::Window& window, const std::string& prefix,
                                          std::chrono::milliseconds timeout = std::chrono::seconds(60));

// Evaluates a script in the window's top frame and returns its value as text
// (a string as it is); nullopt when it threw or did not finish in time.
std::optional<std::string> evaluate(const webview::Window& window, const std::string& script,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(60));

}  // namespace mervak::test
