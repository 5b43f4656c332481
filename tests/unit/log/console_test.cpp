/*
 * Checks that a console sink writing to a pipe whose read end is closed loses only those lines: no
 * SIGPIPE is left pending or blocked. A new sink on a pipe that is read still delivers its text
 * unchanged.
 */
#include "core/log/console.h"

#include <fcntl.h>
#include <signal.h>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

namespace mervak::log {
namespace {

// True when a SIGPIPE is waiting for delivery, which is what a write to the closed pipe would
// leave if the signal had been held back.
bool pipe_signal_pending() {
    sigset_t pending;
    sigpending(&pending);
    return sigismember(&pending, SIGPIPE) == 1;
}

// Reads the calling thread's mask without changing it, so the test also fails if the sink kept
// SIGPIPE blocked.
bool pipe_signal_blocked() {
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    return sigismember(&mask, SIGPIPE) == 1;
}

TEST(ConsoleSink, StandardOutputWhoseReaderHasGoneCostsTheLineNotTheProcess) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    ::close(fds[0]);
    ConsoleSink sink(fds[1], false);
    sink.put("first line\n");
    sink.put("second line\n");
    EXPECT_FALSE(pipe_signal_pending());
    EXPECT_FALSE(pipe_signal_blocked());
    ::close(fds[1]);

    // A console that is read again takes lines as before.
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    ConsoleSink healthy(fds[1], false);
    healthy.put("third line\n");
    ::close(fds[1]);
    std::string received(64, '\0');
    received.resize(static_cast<std::size_t>(::read(fds[0], received.data(), received.size())));
    ::close(fds[0]);
    EXPECT_EQ(received, "third line\n");
}

}  // namespace
}  // namespace mervak::log
