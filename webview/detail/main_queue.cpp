/*
 * Runs tasks posted from any thread on the GLib main loop, in posting order. `post` appends under
 * the mutex and adds an idle source only when none is pending. `drain` takes the whole batch and
 * clears that flag, so a task posted while a batch runs gets a fresh source. Closing in the
 * destructor drops later posts.
 */
#include "webview/detail/main_queue.h"

#include <glib.h>

namespace mervak::webview::detail {

MainQueue::MainQueue() : shared_(std::make_shared<Shared>()) {}

MainQueue::~MainQueue() {
    std::lock_guard lock(shared_->mutex);
    shared_->closed = true;
    shared_->tasks.clear();
}

void MainQueue::post(std::function<void()> task) {
    bool wake = false;
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->closed) {
            return;
        }
        shared_->tasks.push_back(std::move(task));
        wake = !shared_->scheduled;
        shared_->scheduled = true;
    }
    if (wake) {
        // The idle source keeps the queue's state alive until it has run.
        auto* keep = new std::shared_ptr<Shared>(shared_);
        g_idle_add_full(G_PRIORITY_DEFAULT, &MainQueue::drain, keep,
                        [](void* p) { delete static_cast<std::shared_ptr<Shared>*>(p); });
    }
}

int MainQueue::drain(void* data) {
    auto& shared = *static_cast<std::shared_ptr<Shared>*>(data);
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(shared->mutex);
        // Swapping lets the tasks run outside the lock, so a task may post again without deadlock;
        // its task joins the next batch.
        batch.swap(shared->tasks);
        shared->scheduled = false;
    }
    for (auto& task : batch) {
        task();
    }
    return G_SOURCE_REMOVE;
}

}  // namespace mervak::webview::detail
