// The log file's writer: callers hand whole lines to a bounded queue and
// return at once; one thread of its own appends them to the file in queue
// order and flushes whenever it has emptied the queue. A line that finds the
// queue full is dropped.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "core/log/sink.h"

namespace mervak::log {

class LogWriter final : public Sink {
public:
    static constexpr std::size_t kCapacity = 128'000;

    // Later leaves the writer thread unstarted, so a caller can fill the
    // queue before anything is taken from it.
    enum class Start { Now, Later };

    // Takes ownership of `fd`, a file opened for appending.
    explicit LogWriter(int fd, Start start = Start::Now);
    // Writes every queued line, then stops the thread and closes the file.
    ~LogWriter() override;
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;

    void put(std::string line) override { try_put(std::move(line)); }
    // False when the queue was full and the line was dropped.
    bool try_put(std::string line);

    void start();

private:
    struct Slot {
        std::atomic<std::uint64_t> sequence;
        std::string line;
    };

    std::optional<std::string> take();
    bool has_line() const;
    void run();
    void sleep_until_woken();

    int fd_;
    std::unique_ptr<Slot[]> slots_;
    alignas(64) std::atomic<std::uint64_t> tail_{0};  // next position a caller claims
    alignas(64) std::uint64_t head_ = 0;              // next position the writer takes
    alignas(64) std::atomic<bool> sleeping_{false};
    std::atomic<std::uint32_t> wake_{0};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace mervak::log
