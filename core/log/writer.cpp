#include "core/log/writer.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <unistd.h>

#include "core/base/write_all.h"

namespace mervak::log {
namespace {

// Lines are gathered into writes of about this size; every write holds
// whole lines only. One write(2) on a file opened with O_APPEND lands as one
// piece, so a batch stays whole even with another process appending. A full
// disk or a closed pipe loses the batch.
constexpr std::size_t kBatchBytes = 64 * 1024;

}  // namespace

// The queue is a bounded ring in which each slot's sequence number says
// whose turn it is: position p is free for a caller when the sequence is p,
// and holds a line for the writer when it is p + 1. Callers claim positions
// with one compare-and-swap and never wait for the writer or the disk.

LogWriter::LogWriter(int fd, Start start) : fd_(fd), slots_(new Slot[kCapacity]) {
    for (std::size_t i = 0; i < kCapacity; ++i) {
        slots_[i].sequence.store(i, std::memory_order_relaxed);
    }
    if (start == Start::Now) {
        this->start();
    }
}

LogWriter::~LogWriter() {
    if (thread_.joinable()) {
        stopping_.store(true, std::memory_order_seq_cst);
        wake_.fetch_add(1, std::memory_order_seq_cst);
        wake_.notify_one();
        thread_.join();
    }
    ::close(fd_);
}

void LogWriter::start() {
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "log writer thread could not start: %s\n", e.what());
        std::abort();
    }
}

bool LogWriter::try_put(std::string line) {
    std::uint64_t position = tail_.load(std::memory_order_relaxed);
    Slot* slot = nullptr;
    while (true) {
        slot = &slots_[position % kCapacity];
        const std::uint64_t sequence = slot->sequence.load(std::memory_order_acquire);
        const auto lead = static_cast<std::int64_t>(sequence - position);
        if (lead == 0) {
            if (tail_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) break;
        } else if (lead < 0) {
            return false;  // the slot still holds a line from one lap ago: full
        } else {
            position = tail_.load(std::memory_order_relaxed);
        }
    }
    slot->line = std::move(line);
    slot->sequence.store(position + 1, std::memory_order_release);
    // Pairs with the fence in sleep_until_woken: either the writer sees this
    // line before it sleeps, or this caller sees it sleeping and wakes it.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (sleeping_.load(std::memory_order_relaxed)) {
        wake_.fetch_add(1, std::memory_order_release);
        wake_.notify_one();
    }
    return true;
}

bool LogWriter::has_line() const {
    return slots_[head_ % kCapacity].sequence.load(std::memory_order_acquire) == head_ + 1;
}

std::optional<std::string> LogWriter::take() {
    if (!has_line()) {
        return std::nullopt;
    }
    Slot& slot = slots_[head_ % kCapacity];
    // Move construction leaves the slot without a buffer; move assignment
    // could hand it an old one to keep.
    std::optional<std::string> line(std::move(slot.line));
    slot.sequence.store(head_ + kCapacity, std::memory_order_release);
    ++head_;
    return line;
}

void LogWriter::run() {
    std::string batch;
    batch.reserve(kBatchBytes);
    while (true) {
        while (auto line = take()) {
            if (!batch.empty() && batch.size() + line->size() > kBatchBytes) {
                write_all(fd_, batch);
                batch.clear();
            }
            batch += *line;
        }
        if (!batch.empty()) {
            write_all(fd_, batch);
            batch.clear();
        }
        if (batch.capacity() > 4 * kBatchBytes) {
            batch = std::string();  // one huge line must not keep its buffer
            batch.reserve(kBatchBytes);
        }
        if (stopping_.load(std::memory_order_acquire) && !has_line()) {
            return;
        }
        sleep_until_woken();
    }
}

void LogWriter::sleep_until_woken() {
    const std::uint32_t ticket = wake_.load(std::memory_order_acquire);
    sleeping_.store(true, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (!has_line() && !stopping_.load(std::memory_order_acquire)) {
        wake_.wait(ticket, std::memory_order_acquire);
    }
    sleeping_.store(false, std::memory_order_relaxed);
}

}  // namespace mervak::log
