#include "webview/detail/worker_pool.h"

#include <chrono>
#include <thread>

namespace mervak::webview::detail {

namespace {
constexpr auto kIdleRetirement = std::chrono::seconds(30);
// Longer than a page's round trip from an answer to its next call, short
// enough that a page calling now and then costs next to nothing.
constexpr auto kSpinning = std::chrono::milliseconds(1);
}  // namespace

WorkerPool::WorkerPool(std::size_t max_threads) : shared_(std::make_shared<Shared>()) {
    shared_->max_threads = max_threads;
}

WorkerPool::~WorkerPool() {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
    shared_->tasks.clear();
    shared_->queued.store(0);
    shared_->wake.notify_all();
}

void WorkerPool::submit(std::function<void()> task) {
    bool spawn = false;
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->stopping) {
            return;
        }
        shared_->tasks.push_back(std::move(task));
        const std::size_t waiting = shared_->tasks.size();
        shared_->queued.store(waiting, std::memory_order_release);
        const std::size_t spinning = shared_->spinning ? 1 : 0;
        if (spinning >= waiting) {
            // The spinning thread takes it.
        } else if (spinning + shared_->idle >= waiting) {
            shared_->wake.notify_one();
        } else if (shared_->threads < shared_->max_threads) {
            ++shared_->threads;
            spawn = true;
        }
    }
    if (spawn) {
        std::thread([shared = shared_] { work(shared); }).detach();
    }
}

void WorkerPool::spin(Shared& shared, std::unique_lock<std::mutex>& lock) {
    shared.spinning = true;
    lock.unlock();
    const auto until = std::chrono::steady_clock::now() + kSpinning;
    while (shared.queued.load(std::memory_order_acquire) == 0 && std::chrono::steady_clock::now() < until) {
        // Yield at each turn: a loop that kept the core (a pause
        // instruction) took time slices from the page's and the main
        // loop's threads on a busy machine and made calls slower.
        std::this_thread::yield();
    }
    lock.lock();
    shared.spinning = false;
}

void WorkerPool::work(const std::shared_ptr<Shared>& shared) {
    std::unique_lock lock(shared->mutex);
    for (;;) {
        if (shared->tasks.empty() && !shared->stopping && !shared->spinning) {
            spin(*shared, lock);
        }
        while (shared->tasks.empty() && !shared->stopping) {
            ++shared->idle;
            const bool woken = shared->wake.wait_for(lock, kIdleRetirement) == std::cv_status::no_timeout;
            --shared->idle;
            if (!woken && shared->tasks.empty()) {
                --shared->threads;
                return;
            }
        }
        if (shared->stopping) {
            --shared->threads;
            return;
        }
        auto task = std::move(shared->tasks.front());
        shared->tasks.pop_front();
        shared->queued.store(shared->tasks.size(), std::memory_order_release);
        lock.unlock();
        task();
        task = nullptr;  // what the task captured goes before the lock is taken again
        lock.lock();
    }
}

}  // namespace mervak::webview::detail
