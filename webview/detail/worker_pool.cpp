#include "webview/detail/worker_pool.h"

#include <chrono>
#include <thread>

namespace mervak::webview::detail {

namespace {
constexpr auto kIdleRetirement = std::chrono::seconds(30);
}

WorkerPool::WorkerPool(std::size_t max_threads) : shared_(std::make_shared<Shared>()) {
    shared_->max_threads = max_threads;
}

WorkerPool::~WorkerPool() {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
    shared_->tasks.clear();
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
        if (shared_->idle >= shared_->tasks.size()) {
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

void WorkerPool::work(const std::shared_ptr<Shared>& shared) {
    std::unique_lock lock(shared->mutex);
    for (;;) {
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
        lock.unlock();
        task();
        task = nullptr;  // what the task captured goes before the lock is taken again
        lock.lock();
    }
}

}  // namespace mervak::webview::detail
