// A guard for calls that must never wait on a FIFO: a writer that opens a
// FIFO blocks until a reader comes, which is for good when none ever does.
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
// fails the test, and a reader then opens the FIFO at `fifo`, which lets a
// writer blocked opening it go on: the test ends either way.
template <typename Call>
auto answer_despite_fifo(const std::filesystem::path& fifo, Call call,
                         std::chrono::seconds limit = std::chrono::seconds(30)) {
    auto answer = std::async(std::launch::async, std::move(call));
    if (answer.wait_for(limit) != std::future_status::ready) {
        ADD_FAILURE() << "no answer after " << limit.count() << " s: waiting on the FIFO " << fifo;
        const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        answer.wait();
        if (reader >= 0) ::close(reader);
    }
    return answer.get();
}

}  // namespace mervak::test
