// Where formatted log lines go, and the one process-wide installation of a
// filter and a sink that core/log/log.h writes through.
#pragma once

#include <memory>
#include <string>

#include "core/log/filter.h"

namespace mervak::log {

namespace detail {
struct Logger;
}

class Sink {
public:
    virtual ~Sink() = default;
    // Takes one whole line. Must never wait for the disk.
    virtual void put(std::string line) = 0;
    // Whether lines for this sink carry terminal colour codes.
    virtual bool coloured() const { return false; }
};

// Keeps the installed filter and sink alive. Destroying it uninstalls them:
// only for tests, and only while no other thread logs (a running launcher
// keeps its installation for the life of the process).
class Installation {
public:
    Installation(Installation&& other) noexcept;
    Installation& operator=(Installation&&) = delete;
    Installation(const Installation&) = delete;
    ~Installation();

private:
    friend Installation install(Filter filter, std::shared_ptr<Sink> sink);
    explicit Installation(detail::Logger* logger) : logger_(logger) {}
    detail::Logger* logger_;
};

// Installs the process's logging. A second installation while one is in
// place is a broken expectation: the process stops.
[[nodiscard]] Installation install(Filter filter, std::shared_ptr<Sink> sink);

}  // namespace mervak::log
