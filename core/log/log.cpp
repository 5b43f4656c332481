/*
 * Keeps the process's one installed Logger, a filter and a sink, behind an atomic pointer. enabled
 * and write read that pointer on every call, install publishes it once, and destroying the
 * Installation clears it and frees the Logger. With nothing installed, both calls do nothing.
 */
#include "core/log/log.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "core/log/line.h"
#include "core/log/sink.h"

namespace mervak::log {

struct detail::Logger {
    Filter filter;
    std::shared_ptr<Sink> sink;
};

namespace {

// Read on every log call; written only by install and uninstall.
std::atomic<const detail::Logger*> g_logger{nullptr};

}  // namespace

bool enabled(std::string_view target, Level level) {
    // The acquire load pairs with install's acq_rel exchange, so a thread that sees the pointer
    // also sees the filter and sink fully built.
    const auto* logger = g_logger.load(std::memory_order_acquire);
    return logger != nullptr && logger->filter.enabled(target, level);
}

void write(std::string_view target, Level level, std::string_view message) {
    const auto* logger = g_logger.load(std::memory_order_acquire);
    if (logger == nullptr) {
        return;
    }
    // The sink decides whether colour codes go into the line.
    logger->sink->put(
        format_line(std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now()),
                    level, target, message, logger->sink->coloured()));
}

Installation install(Filter filter, std::shared_ptr<Sink> sink) {
    auto* logger = new detail::Logger{std::move(filter), std::move(sink)};
    const detail::Logger* expected = nullptr;
    // The exchange succeeds only from nullptr, so concurrent installs cannot both win.
    if (!g_logger.compare_exchange_strong(expected, logger, std::memory_order_acq_rel)) {
        std::fputs("logging is already installed\n", stderr);
        std::abort();
    }
    return Installation(logger);
}

// The moved-from object is left holding nullptr, so its destructor neither clears the global nor
// deletes.
Installation::Installation(Installation&& other) noexcept : logger_(other.logger_) {
    other.logger_ = nullptr;
}

Installation::~Installation() {
    if (logger_ != nullptr) {
        // The global is cleared before the delete, so calls that start afterwards see nullptr
        // instead of freed memory.
        g_logger.store(nullptr, std::memory_order_release);
        delete logger_;
    }
}

}  // namespace mervak::log
