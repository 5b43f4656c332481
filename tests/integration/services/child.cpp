/*
 * Starts child processes through GIO with an edited environment and an optional working folder,
 * reads their standard output line by line and waits for their end. Both waits spin the test's
 * main context through pump_until, so callbacks and bus services on that context keep running
 * meanwhile. Two helpers write a desktop entry and default-application list that send content
 * types to the probe, and poll the probe's record file for the command lines it wrote.
 */
#include "child.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include <gio/gio.h>
#include <nlohmann/json.hpp>

#include "tests/support/main_loop.h"

namespace mervak::test {

Child::Child(const std::vector<std::string>& argv, const EnvChanges& env,
             const std::optional<std::filesystem::path>& folder) {
    GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE);
    // g_environ_setenv and g_environ_unsetenv hand back the array they changed, so each result
    // must replace environ.
    gchar** environ = g_get_environ();
    for (const auto& [name, value] : env) {
        environ = value ? g_environ_setenv(environ, name.c_str(), value->c_str(), TRUE)
                        : g_environ_unsetenv(environ, name.c_str());
    }
    g_subprocess_launcher_set_environ(launcher, environ);
    g_strfreev(environ);
    if (folder) {
        g_subprocess_launcher_set_cwd(launcher, folder->c_str());
    }
    std::vector<const gchar*> args;
    for (const auto& arg : argv) {
        args.push_back(arg.c_str());
    }
    // spawnv reads the argument list up to a null pointer, so the list must end with one.
    args.push_back(nullptr);
    GError* error = nullptr;
    process_ = g_subprocess_launcher_spawnv(launcher, args.data(), &error);
    g_object_unref(launcher);
    if (process_ == nullptr) {
        // The text is copied out before the error that holds it is freed.
        std::string message = error->message;
        g_error_free(error);
        throw std::runtime_error("cannot start " + argv.front() + ": " + message);
    }
    // This pipe exists only because the launcher was made with the stdout-pipe flag.
    out_ = g_data_input_stream_new(g_subprocess_get_stdout_pipe(process_));
}

Child::~Child() {
    if (process_ != nullptr) {
        // A child still running is killed and reaped, so no process outlives the test object.
        g_subprocess_force_exit(process_);
        g_subprocess_wait(process_, nullptr, nullptr);
        g_object_unref(process_);
    }
    g_clear_object(&out_);
}

pid_t Child::pid() const {
    // The subprocess identifier is the process number as decimal text.
    return static_cast<pid_t>(std::atoi(g_subprocess_get_identifier(process_)));
}

std::optional<std::string> Child::read_line(std::chrono::milliseconds timeout) {
    struct Pending {
        bool done = false;
        std::optional<std::string> line;
    };
    // Kept on the heap because the callback can still run after a timed-out call has returned.
    auto* pending = new Pending;
    g_data_input_stream_read_line_async(
        out_, G_PRIORITY_DEFAULT, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* p = static_cast<Pending*>(data);
            gchar* line =
                g_data_input_stream_read_line_finish(G_DATA_INPUT_STREAM(source), result, nullptr, nullptr);
            // A null line means end of output or a read error; either way `line` stays empty.
            if (line != nullptr) {
                p->line = line;
                g_free(line);
            }
            p->done = true;
        },
        pending);
    if (!pump_until([pending] { return pending->done; }, timeout)) {
        // The read is still under way and will land in `pending` later.
        return std::nullopt;
    }
    auto line = pending->line;
    delete pending;
    return line;
}

std::optional<int> Child::wait(std::chrono::milliseconds timeout) {
    bool ended = false;
    g_subprocess_wait_async(
        process_, nullptr, [](GObject*, GAsyncResult*, gpointer data) { *static_cast<bool*>(data) = true; },
        &ended);
    if (!pump_until([&ended] { return ended; }, timeout)) {
        // Ending it here lets the pending wait finish while `ended` lives.
        g_subprocess_force_exit(process_);
        pump_until([&ended] { return ended; });
        return std::nullopt;
    }
    // A child ended by a signal reports -1 instead of an exit status.
    if (!g_subprocess_get_if_exited(process_)) {
        return -1;
    }
    return g_subprocess_get_exit_status(process_);
}

void install_recorder(const std::filesystem::path& data_home, const std::filesystem::path& config_home,
                      const std::vector<std::string>& content_types) {
    // The folders must exist first, or the streams below cannot open their files and write
    // nothing.
    std::filesystem::create_directories(data_home / "applications");
    std::filesystem::create_directories(config_home);
    std::string mime_types;
    std::string defaults = "[Default Applications]\n";
    // For types "text/a" and "text/b" this gives "MimeType=text/a;text/b;" and one default line
    // per type.
    for (const auto& type : content_types) {
        mime_types += type + ";";
        defaults += type + "=recorder.desktop\n";
    }
    // The probe's path is quoted, and %u passes the opened address as its one argument.
    std::ofstream(data_home / "applications" / "recorder.desktop")
        << "[Desktop Entry]\nType=Application\nName=Recorder\nExec=\"" << kProbe
        << "\" %u\nMimeType=" << mime_types << "\n";
    std::ofstream(config_home / "mimeapps.list") << defaults;
}

std::vector<std::vector<std::string>> recorded(const std::filesystem::path& file, std::size_t count,
                                               std::chrono::milliseconds timeout) {
    std::vector<std::vector<std::string>> lines;
    pump_until(
        [&] {
            // Every poll rereads the whole file, so earlier results are dropped; on timeout the
            // last poll's lines are returned.
            lines.clear();
            std::ifstream in(file);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // Only whole lines: a writer may be half-way through the last.
            std::string::size_type start = 0;
            // For text "[\"a\"]\n[\"b" only the first line is parsed; the unfinished one waits for
            // the next poll.
            for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
                lines.push_back(
                    nlohmann::json::parse(text.substr(start, end - start)).get<std::vector<std::string>>());
                start = end + 1;
            }
            return lines.size() >= count;
        },
        timeout);
    return lines;
}

}  // namespace mervak::test
