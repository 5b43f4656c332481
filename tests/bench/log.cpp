// Cost of one log call on the calling thread while 8 threads log 1,000,000
// lines in total through the file writer, against a synchronous
// write(2) + fdatasync(2) of the same line in the same run.
//   bench_log [folder]   (files go to a fresh folder under it; default /tmp)
#include "core/log/log.h"

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <latch>
#include <stdlib.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

#include "core/log/line.h"
#include "core/log/writer.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace mervak;

// Measures what one log call costs the calling thread while the logger is under contention, and
// compares it with a synchronous write plus fdatasync of the same line. logged_calls installs a
// filter and a file writer, starts eight threads together and stores each call's nanoseconds in a
// shared vector. main counts the lines that reached the file, runs the synchronous baseline in a
// second file, removes the folder, and prints percentiles, the dropped count and the ratio of the
// two medians.
constexpr int kThreads = 8;
constexpr int kLines = 1'000'000;
constexpr int kSyncWrites = 1'000;

std::int64_t ns_since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
}

// Picks the sample at rank floor(p*(n-1)) with nth_element, which reorders the vector in place;
// for example, n=1,000,000 and p=0.99 gives index 989,999.
std::int64_t percentile(std::vector<std::int64_t>& samples, double p) {
    const auto k = static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1));
    std::nth_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(k), samples.end());
    return samples[k];
}

// Exits the whole process on failure, so callers never get a negative descriptor.
int open_append(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        fmt::print(stderr, "cannot open {}\n", path.string());
        std::exit(1);
    }
    return fd;
}

std::vector<std::int64_t> logged_calls(const std::filesystem::path& file) {
    std::vector<std::int64_t> samples(kLines);
    auto installation = log::install(*log::Filter::parse("mervak_core=info"),
                                     std::make_shared<log::LogWriter>(open_append(file)));
    // Each thread blocks in arrive_and_wait until all eight have arrived, so the timed loops start
    // together.
    std::latch go(kThreads);
    std::vector<std::thread> threads;
    const auto wall = Clock::now();
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            go.arrive_and_wait();
            // Thread t takes lines t, t+8, t+16 and so on; since 1,000,000 is divisible by 8, each
            // thread times 125,000 calls, and the slots are disjoint, so the shared vector needs
            // no lock.
            for (int i = t; i < kLines; i += kThreads) {
                const auto start = Clock::now();
                MLOG_INFO("mervak_core::api", "bench line {} from thread {}", i, t);
                samples[static_cast<std::size_t>(i)] = ns_since(start);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    fmt::print("logging threads done in {} ms\n", ns_since(wall) / 1'000'000);
    return samples;
}

std::vector<std::int64_t> synchronous_writes(const std::filesystem::path& file) {
    const int fd = open_append(file);
    std::vector<std::int64_t> samples;
    samples.reserve(kSyncWrites);
    for (int i = 0; i < kSyncWrites; ++i) {
        const auto start = Clock::now();
        // The timed span covers building the line as well as write and fdatasync; the thread
        // number in the text is always 0.
        const std::string line = log::format_line(
            std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now()),
            log::Level::Info, "mervak_core::api", fmt::format("bench line {} from thread {}", i, 0));
        // A short write is treated the same as an error.
        if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()) ||
            ::fdatasync(fd) != 0) {
            fmt::print(stderr, "synchronous write failed\n");
            std::exit(1);
        }
        samples.push_back(ns_since(start));
    }
    ::close(fd);
    return samples;
}

std::size_t count_lines(const std::filesystem::path& file) {
    // If open fails, read on -1 returns -1, the loop never runs and the count is 0.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    std::size_t lines = 0;
    char buf[1 << 16];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) {
        // Counts newline bytes in 64 KiB chunks, so lines split across reads are counted once.
        lines += static_cast<std::size_t>(std::count(buf, buf + n, '\n'));
    }
    ::close(fd);
    return lines;
}

}  // namespace

int main(int argc, char** argv) {
    // mkdtemp rewrites the XXXXXX suffix in the buffer itself, so pattern then holds the created
    // folder's path.
    std::string pattern = std::string(argc > 1 ? argv[1] : "/tmp") + "/mervak-bench-log.XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        fmt::print(stderr, "cannot make a folder under {}\n", argc > 1 ? argv[1] : "/tmp");
        return 1;
    }
    const std::filesystem::path dir = pattern;

    auto calls = logged_calls(dir / "gunluk.log");  // uninstalled here: the queue is written out
    const std::size_t written = count_lines(dir / "gunluk.log");
    auto sync = synchronous_writes(dir / "sync.log");
    // The folder goes before any results are printed; every sample is already in memory.
    std::filesystem::remove_all(dir);

    const auto call_p50 = percentile(calls, 0.50);
    const auto call_p99 = percentile(calls, 0.99);
    const auto call_p999 = percentile(calls, 0.999);
    const auto call_max = *std::max_element(calls.begin(), calls.end());
    const auto sync_p50 = percentile(sync, 0.50);
    const auto sync_p99 = percentile(sync, 0.99);
    // The dropped figure is kLines minus the newlines counted in the file.
    fmt::print("lines: {} logged, {} written, {} dropped (queue full)\n", kLines, written, kLines - written);
    fmt::print("call: p50={} p99={} p99.9={} max={} ns\n", call_p50, call_p99, call_p999, call_max);
    fmt::print("sync (write(2) + fdatasync(2), {} lines): p50={} p99={} ns\n", kSyncWrites, sync_p50,
               sync_p99);
    fmt::print("log: call p50={} p99={}, sync p50={}, ratio={:.1f}\n", call_p50, call_p99, sync_p50,
               static_cast<double>(sync_p50) / static_cast<double>(std::max<std::int64_t>(call_p50, 1)));
    return 0;
}
