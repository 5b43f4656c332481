#include "core/log/console.h"

#include <cerrno>
#include <ctime>
#include <signal.h>
#include <unistd.h>

#include "core/base/utf8.h"
#include "core/base/write_all.h"

namespace mervak::log {
namespace {

// Keeps SIGPIPE away from the calling thread for one scope. Standard output
// may be a pipe whose reader has gone; the write then fails with EPIPE and
// raises SIGPIPE, whose default action would end the whole process over one
// log line. A signal raised meanwhile is taken out before the old mask
// returns, so it is never delivered.
class PipeSignalHeld {
public:
    PipeSignalHeld() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
    }
    ~PipeSignalHeld() {
        if (raised_ && sigismember(&old_, SIGPIPE) == 0) {
            const timespec no_wait{};
            while (sigtimedwait(&pipe_, nullptr, &no_wait) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    PipeSignalHeld(const PipeSignalHeld&) = delete;
    PipeSignalHeld& operator=(const PipeSignalHeld&) = delete;

    void raised() { raised_ = true; }

private:
    sigset_t pipe_{};
    sigset_t old_{};
    bool raised_ = false;
};

}  // namespace

void ConsoleSink::put(std::string line) {
    PipeSignalHeld held;
    // One write per line keeps lines of different threads apart.
    if (write_all(fd_, line) == EPIPE) held.raised();
}

bool colours_wanted(const char* no_color) {
    return no_color == nullptr || *no_color == '\0' || !utf8::is_valid(no_color);
}

}  // namespace mervak::log
