// Tasks posted from any thread to the GLib main loop, run there in posting
// order. One idle source drains everything queued so far.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace mervak::webview::detail {

class MainQueue {
public:
    MainQueue();
    ~MainQueue();
    MainQueue(const MainQueue&) = delete;
    MainQueue& operator=(const MainQueue&) = delete;

    void post(std::function<void()> task);

private:
    struct Shared {
        std::mutex mutex;
        std::deque<std::function<void()>> tasks;
        bool scheduled = false;
        bool closed = false;
    };
    static int drain(void* data);

    std::shared_ptr<Shared> shared_;
};

}  // namespace mervak::webview::detail
