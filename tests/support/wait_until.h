// Waiting for a state of a real engine or server: polls the condition until
// it holds or a generous safety limit passes. Never a timing assumption.
#pragma once

#include <chrono>
#include <thread>

namespace mervak::test {

template <typename Condition>
bool wait_until(Condition condition, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace mervak::test
