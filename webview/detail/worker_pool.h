// The threads that run command bodies and spawned tasks. A task never waits
// for a free thread while the pool is below its limit: a body that blocks
// (network, a lock, a sleep) must not hold back the calls after it, so the
// pool grows when every thread is busy and idle threads retire after a while.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace mervak::webview::detail {

class WorkerPool {
public:
    explicit WorkerPool(std::size_t max_threads = 256);
    // Idle threads end; busy ones end after their task. Nothing is joined:
    // a task still running keeps what it captured alive.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void submit(std::function<void()> task);

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::function<void()>> tasks;
        std::size_t threads = 0;
        std::size_t idle = 0;
        std::size_t max_threads = 0;
        bool stopping = false;
    };
    static void work(const std::shared_ptr<Shared>& shared);

    std::shared_ptr<Shared> shared_;
};

}  // namespace mervak::webview::detail
