/*
 * Puts the queued log writer under concurrent load and parses its output back. Eight threads log
 * through the installed logger or call try_put directly, and each check shows that every line
 * arrived whole and each thread's indices rose. Other tests fill the queue before the writer
 * thread starts, and block the writer's file behind an unread pipe to show that callers still
 * return. A custom formatter shows that events the filter rejects are never formatted.
 */
#include "core/log/writer.h"

#include <cctype>
#include <charconv>
#include <fcntl.h>
#include <map>
#include <optional>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "core/log/filter.h"
#include "core/log/log.h"
#include "tests/support/temp_dir.h"

namespace mervak::log {
namespace {

constexpr int kThreads = 8;

// O_APPEND makes each write land at the current end of the file; the file is created with mode
// 0644 if it is absent.
int open_append(const std::filesystem::path& path) {
    return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Lines with a payload long enough that a torn write would show.
std::string padding() {
    return std::string(200, 'x');
}

// Accepts only the 27-character time form, where each 'd' in the shape stands for one digit and
// every other character must match itself.
bool has_time_shape(std::string_view text) {
    constexpr std::string_view shape = "dddd-dd-ddTdd:dd:dd.ddddddZ";
    if (text.size() != shape.size()) return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != shape[i])
            return false;
    }
    return true;
}

// "<thread> <index> <padding>" after the given prefix (in which "T" stands
// for a time); nullopt for anything else.
std::optional<std::pair<int, int>> parse_line(std::string_view line, std::string_view prefix) {
    // A leading 'T' in the prefix stands for the 27-character time, which is checked for shape and
    // then cut from both the line and the prefix, so 'T  INFO x: ' leaves '  INFO x: ' to compare
    // literally.
    if (prefix.starts_with('T')) {
        if (line.size() < 27 || !has_time_shape(line.substr(0, 27))) return std::nullopt;
        line.remove_prefix(27);
        prefix.remove_prefix(1);
    }
    if (!line.starts_with(prefix)) return std::nullopt;
    line.remove_prefix(prefix.size());
    std::pair<int, int> ids;
    auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), ids.first);
    // The thread number must be followed by a space; reaching the end of the line or any other
    // character marks the line as cut or merged.
    if (error != std::errc() || end == line.data() + line.size() || *end != ' ') return std::nullopt;
    const char* second = end + 1;
    const auto last = std::from_chars(second, line.data() + line.size(), ids.second);
    end = last.ptr;
    // After the index there must be one space and the full 200-character padding, so a line torn
    // mid-payload or joined to another fails here.
    if (last.ec != std::errc() || std::string_view(end, line.data() + line.size()) != " " + padding()) {
        return std::nullopt;
    }
    return ids;
}

// Checks that every line is whole and that each thread's indices rise;
// returns the count per thread.
std::map<int, int> check_lines(const std::string& text, std::string_view prefix = "") {
    EXPECT_TRUE(text.empty() || text.back() == '\n');
    std::map<int, int> last;
    std::map<int, int> count;
    for (const std::string& line : split_lines(text)) {
        const auto ids = parse_line(line, prefix);
        if (!ids) {
            ADD_FAILURE() << "broken line: " << line;
            continue;
        }
        const auto [thread, index] = *ids;
        // Indices only need to rise within each thread; lines from different threads may
        // interleave freely.
        if (last.contains(thread)) {
            EXPECT_GT(index, last[thread]) << "thread " << thread << " out of order";
        }
        last[thread] = index;
        ++count[thread];
    }
    return count;
}

template <typename F>
void on_threads(F body) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(body, t);
    for (auto& thread : threads) thread.join();
}

TEST(LogWriter, EightThreadsThroughTheLoggerEveryLineWholeAndInOrder) {
    test::TempDir dir;
    const auto file = dir.path() / "gunluk.log";
    constexpr int kPerThread = 10'000;  // all fit in the queue: nothing may be dropped
    {
        // The installation is scoped so that leaving the block uninstalls the logger and writes
        // out the queue before the file is read.
        auto installation = install(*Filter::parse("trace"), std::make_shared<LogWriter>(open_append(file)));
        on_threads([](int t) {
            for (int i = 0; i < kPerThread; ++i) {
                MLOG_INFO("mervak_core::api", "{} {} {}", t, i, padding());
            }
        });
    }
    const auto count = check_lines(test::read_file(file), "T  INFO mervak_core::api: ");
    ASSERT_EQ(count.size(), static_cast<std::size_t>(kThreads));
    for (const auto& [thread, n] : count) EXPECT_EQ(n, kPerThread) << "thread " << thread;
}

TEST(LogWriter, FullQueueDropsAndKeepsWhatItHolds) {
    test::TempDir dir;
    const auto file = dir.path() / "gunluk.log";
    // Offers 1000 more lines per thread than an even share of the capacity, so the queue fills and
    // some try_put calls must fail.
    constexpr int kPerThread = LogWriter::kCapacity / kThreads + 1000;
    std::vector<std::vector<int>> accepted(kThreads);
    {
        // Start::Later keeps the writer thread from taking lines, so the queue holds exactly what
        // was accepted until start() is called.
        LogWriter writer(open_append(file), LogWriter::Start::Later);
        on_threads([&](int t) {
            for (int i = 0; i < kPerThread; ++i) {
                if (writer.try_put(std::to_string(t) + " " + std::to_string(i) + " " + padding() + "\n")) {
                    accepted[t].push_back(i);
                }
            }
        });
        std::size_t total = 0;
        for (const auto& a : accepted) total += a.size();
        // With no consumer running, acceptances stop at exactly kCapacity; the extra put below
        // shows that a full queue refuses rather than waits.
        ASSERT_EQ(total, LogWriter::kCapacity);
        EXPECT_FALSE(writer.try_put("one more\n"));
        writer.start();
    }
    const std::string text = test::read_file(file);
    std::vector<std::vector<int>> written(kThreads);
    for (const std::string& line : split_lines(text)) {
        std::istringstream in(line);
        int t = 0;
        int i = 0;
        in >> t >> i;
        // The first two fields of each line are the thread and the index it was queued with.
        written.at(t).push_back(i);
    }
    // Every accepted line is written, in the order it entered the queue.
    EXPECT_EQ(written, accepted);
    check_lines(text);
}

TEST(LogWriter, CallersNeverWaitForAStuckWriter) {
    // The writer's file is a pipe nobody reads: once the pipe is full the
    // writer thread is stuck inside write(2), exactly like a hung disk.
    int pipe_fds[2];
    ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
    constexpr int kPerThread = 50'000;  // far more than the queue and the pipe hold
    std::vector<int> accepted(kThreads);
    std::string received;
    {
        // Held by pointer so the writer can be destroyed while the reader thread below empties the
        // pipe; reset() needs that reader to let the stuck write finish.
        auto writer = std::make_unique<LogWriter>(pipe_fds[1]);
        on_threads([&](int t) {
            for (int i = 0; i < kPerThread; ++i) {
                // try_put returns a bool, added here as 0 or 1, so accepted[t] counts this
                // thread's lines that the queue took.
                accepted[t] +=
                    writer->try_put(std::to_string(t) + " " + std::to_string(i) + " " + padding() + "\n");
            }
        });
        // Every call has returned. Now drain the pipe so the writer can finish.
        std::thread reader([&] {
            char buf[65536];
            for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;)
                received.append(buf, static_cast<std::size_t>(n));
        });
        writer.reset();
        reader.join();
    }
    ::close(pipe_fds[0]);
    // Every accepted line must appear in what the pipe delivered, which shows nothing was lost
    // after acceptance.
    const auto count = check_lines(received);
    int total = 0;
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(count.contains(t) ? count.at(t) : 0, accepted[t]) << "thread " << t;
        total += accepted[t];
    }
    // Some puts must have been refused, so callers got a quick false instead of waiting for room.
    EXPECT_LT(total, kThreads * kPerThread);
}

// Argument type whose formatting sets a flag, so the test can tell whether the logger ever
// formatted the message.
struct Spy {
    bool* formatted;
};

}  // namespace
}  // namespace mervak::log

template <>
struct fmt::formatter<mervak::log::Spy> : fmt::formatter<std::string_view> {
    auto format(const mervak::log::Spy& spy, fmt::format_context& ctx) const {
        *spy.formatted = true;
        return fmt::formatter<std::string_view>::format("spy", ctx);
    }
};

namespace mervak::log {
namespace {

TEST(LogWriter, FilteredOutEventsAreNotFormatted) {
    test::TempDir dir;
    const auto file = dir.path() / "gunluk.log";
    bool debug_formatted = false;
    bool info_formatted = false;
    {
        // Filter::defaults() lets info and above through for this target but not debug, so only
        // the second event should be formatted and written.
        auto installation = install(Filter::defaults(), std::make_shared<LogWriter>(open_append(file)));
        MLOG_DEBUG("mervak_core", "{}", Spy{&debug_formatted});
        MLOG_INFO("mervak_core", "{}", Spy{&info_formatted});
    }
    EXPECT_FALSE(debug_formatted);
    EXPECT_TRUE(info_formatted);
    EXPECT_EQ(split_lines(test::read_file(file)).size(), 1u);
}

}  // namespace
}  // namespace mervak::log
