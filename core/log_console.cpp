#include "core/log_console.h"

#include <unistd.h>

#include <cerrno>

#include "core/utf8.h"

namespace mervak::log {

void ConsoleSink::put(std::string line) {
    // One write per line keeps lines of different threads apart.
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

bool colours_wanted(const char* no_color) {
    return no_color == nullptr || *no_color == '\0' || !utf8::is_valid(no_color);
}

}  // namespace mervak::log
