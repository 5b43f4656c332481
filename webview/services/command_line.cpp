/*
 * Splits /proc/self/cmdline on its NUL separators into one string per argument.
 */
#include "webview/services/command_line.h"

#include <fstream>
#include <iterator>

namespace mervak::webview {

std::vector<std::string> process_arguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    std::string::size_type start = 0;
    while (start < all.size()) {
        const auto end = all.find('\0', start);
        // A last argument with no trailing NUL is kept all the same; a file that cannot be opened
        // reads as empty and yields no arguments.
        if (end == std::string::npos) {
            arguments.push_back(all.substr(start));
            break;
        }
        arguments.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return arguments;
}

}  // namespace mervak::webview
