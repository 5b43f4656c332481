// A log sink that keeps every line written while it is installed, for a test
// that checks what the launcher logs. Only for programs that link the log.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "core/log/sink.h"

namespace mervak::test {

class CapturedLog : public log::Sink {
public:
    void put(std::string line) override {
        const std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
    }
    std::vector<std::string> lines() const {
        const std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace mervak::test
