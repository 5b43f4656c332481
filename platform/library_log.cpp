/*
 * Routes GLib's structured log output to one handler installed for the whole process, with each
 * GLib level mapped to a LibraryLevel. The writer picks the domain and message fields out of each
 * record and calls the handler on the logging thread. A fatal message is also printed to stderr.
 * The handler sits in an atomic, so writers on any thread read it without a lock.
 */
#include "platform/library_log.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include <glib.h>

namespace mervak::platform {
namespace {

std::atomic<LibraryLogHandler> g_handler{nullptr};

// The most severe flag present decides, so CRITICAL with FATAL gives Error; DEBUG or any other
// flag falls through to Debug.
LibraryLevel level_of(GLogLevelFlags flags) {
    if (flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) return LibraryLevel::Error;
    if (flags & G_LOG_LEVEL_WARNING) return LibraryLevel::Warn;
    if (flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) return LibraryLevel::Info;
    return LibraryLevel::Debug;
}

GLogWriterOutput write_glib_message(GLogLevelFlags flags, const GLogField* fields, gsize count, gpointer) {
    std::string_view domain = "glib";
    std::string_view message;
    for (gsize i = 0; i < count; ++i) {
        const std::string_view key = fields[i].key;
        // A record without GLIB_DOMAIN keeps the "glib" domain, and one without MESSAGE gives an
        // empty message. A repeated key keeps its last value, and a negative length means
        // NUL-terminated text.
        if (fields[i].value == nullptr || (key != "GLIB_DOMAIN" && key != "MESSAGE")) continue;
        const auto* text = static_cast<const char*>(fields[i].value);
        const std::string_view value =
            fields[i].length < 0 ? std::string_view(text)
                                 : std::string_view(text, static_cast<std::size_t>(fields[i].length));
        (key == "GLIB_DOMAIN" ? domain : message) = value;
    }
    g_handler.load()(domain, level_of(flags), message);
    if (flags & G_LOG_FLAG_FATAL) {
        // GLib ends the process after this message: it must not vanish with
        // a filter that lets it through nowhere.
        std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(domain.size()), domain.data(),
                     static_cast<int>(message.size()), message.data());
    }
    return G_LOG_WRITER_HANDLED;
}

}  // namespace

void route_library_logs(LibraryLogHandler handler) {
    static std::once_flag once;
    std::call_once(once, [handler] {
        // The handler is stored before the writer is installed, so the first message routed here
        // already finds it.
        g_handler.store(handler);
        g_log_set_writer_func(write_glib_message, nullptr, nullptr);
    });
}

}  // namespace mervak::platform
