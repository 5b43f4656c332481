// A file manager on a test's bus (org.freedesktop.FileManager1) that writes
// down what it was asked to show. Calls are answered on the main context of
// the thread that made it, while that context runs.
#pragma once

#include <string>
#include <utility>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GVariant GVariant;
typedef struct _GDBusMethodInvocation GDBusMethodInvocation;

namespace mervak::test {

class RecordingFileManager {
public:
    // The URIs and startup id of one ShowItems call.
    using ShowItems = std::pair<std::vector<std::string>, std::string>;

    explicit RecordingFileManager(const std::string& bus_address);
    ~RecordingFileManager();
    RecordingFileManager(const RecordingFileManager&) = delete;
    RecordingFileManager& operator=(const RecordingFileManager&) = delete;

    const std::vector<ShowItems>& calls() const { return calls_; }

private:
    static void on_call(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
                        GDBusMethodInvocation*, void* self);

    GDBusConnection* connection_ = nullptr;
    unsigned registration_ = 0;
    std::vector<ShowItems> calls_;
};

}  // namespace mervak::test
