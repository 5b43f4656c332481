// The threads that run command bodies and spawned tasks. A task never waits
// for a free thread while the pool is below its limit: a body that blocks
// (network, a lock, a sleep) must not hold back the calls after it, so the
// pool grows when every thread is busy and idle threads retire after a while.
//
// A page that calls often calls again soon after its last answer. One thread
// that has just finished a task therefore keeps looking for the next one for
// a short while before it sleeps: the call after it starts without the
// wake-up of a sleeping thread, which costs about as much as the body of a
// small command.
#pragma once

#include <atomic>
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
        bool spinning = false;  // one thread is looking for tasks without sleeping
        std::size_t max_threads = 0;
        bool stopping = false;
        // tasks.size(), for the spinning thread to watch without the lock.
        std::atomic<std::size_t> queued{0};
    };
    static void work(const std::shared_ptr<Shared>& shared);
    // Waits a short while for a task without sleeping; called with the lock
    // held, returns with it held.
    static void spin(Shared& shared, std::unique_lock<std::mutex>& lock);

    std::shared_ptr<Shared> shared_;
};

}  // namespace mervak::webview::detail
