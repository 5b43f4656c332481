// Child processes of the services' tests. Waiting runs the test's own main
// context, so a D-Bus service that the test itself offers answers meanwhile.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "tests/support/private_bus.h"
#include "tests/support/temp_dir.h"

typedef struct _GSubprocess GSubprocess;
typedef struct _GDataInputStream GDataInputStream;

namespace mervak::test {

using namespace std::chrono_literals;

// Environment changes for a child: a value sets the variable, nothing unsets it.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

class Child {
public:
    Child(const std::vector<std::string>& argv, const EnvChanges& env = {},
          const std::optional<std::filesystem::path>& folder = std::nullopt);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // The next line of standard output; nothing at its end or when the time is up.
    std::optional<std::string> read_line(std::chrono::milliseconds timeout = 30s);
    // The exit code once the child has ended; nothing when the time is up.
    std::optional<int> wait(std::chrono::milliseconds timeout = 30s);
    pid_t pid() const;

private:
    GSubprocess* process_ = nullptr;
    GDataInputStream* out_ = nullptr;
};

// A program the desktop can start: a desktop entry in `data_home` that runs
// the probe in its recording mode, made the default handler of each content
// type in `config_home`.
void install_recorder(const std::filesystem::path& data_home, const std::filesystem::path& config_home,
                      const std::vector<std::string>& content_types);

// The command lines the recording probe wrote to `file`, once there are
// `count` of them (fewer when the time is up).
std::vector<std::vector<std::string>> recorded(const std::filesystem::path& file, std::size_t count,
                                               std::chrono::milliseconds timeout = 30s);

inline const std::string kProbe = SERVICES_PROBE;

}  // namespace mervak::test
