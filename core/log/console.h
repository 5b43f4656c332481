// Console logging: lines written to standard output by the thread that logs,
// used when the log folder cannot be made.
#pragma once

#include "core/log/sink.h"

namespace mervak::log {

class ConsoleSink final : public Sink {
public:
    // `fd` is not owned.
    ConsoleSink(int fd, bool colours) : fd_(fd), colours_(colours) {}

    void put(std::string line) override;
    bool coloured() const override { return colours_; }

private:
    int fd_;
    bool colours_;
};

// Colours stay on unless NO_COLOR holds a non-empty, valid UTF-8 value.
bool colours_wanted(const char* no_color);

}  // namespace mervak::log
