// The process's own command line as the system started it.
#pragma once

#include <string>
#include <vector>

namespace mervak::webview {

// Every argument, the program path first, read from /proc/self/cmdline (so
// that nothing GTK removes from argv is lost); empty when it cannot be read.
std::vector<std::string> process_arguments();

}  // namespace mervak::webview
