// A guard for calls that must never wait on a FIFO: a writer that opens a
// FIFO blocks until a reader comes, and a reader until a writer comes,
// which is for good when none ever does.
#pragma once

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <unistd.h>

#include <gtest/gtest.h>

namespace mervak::test {

// Runs `call` on a thread of its own and gives its answer. A call still
// running after `limit` (a hang guard with a wide margin, not a speed test)
// fails the test, and the FIFO at `fifo` is then opened for reading and
// writing, which lets a writer or a reader blocked opening it go on: the
// test ends either way.
template <typename Call>
auto answer_despite_fifo(const std::filesystem::path& fifo, Call call,
                         std::chrono::seconds limit = std::chrono::seconds(30)) {
    auto answer = std::async(std::launch::async, std::move(call));
    if (answer.wait_for(limit) != std::future_status::ready) {
        ADD_FAILURE() << "no answer after " << limit.count() << " s: waiting on the FIFO " << fifo;
        const int both_ends = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        answer.wait();
        if (both_ends >= 0) ::close(both_ends);
    }
    return answer.get();
}

}  // namespace mervak::test
