// Settings::load on any contents of the settings file: never crashes, and
// whatever it gives has a server address that passes the validator and a
// device id of the launcher's form; a file it cannot read gives defaults.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdlib.h>
#include <string>

#include "core/settings/server_address.h"
#include "core/settings/settings.h"

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

bool device_id_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

// The configuration folder is read once per process: it is set before the
// first run, to a folder of this process's own.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string pattern = (std::filesystem::temp_directory_path() / "mervak-fuzz-settings.XXXXXX").string();
    const char* dir = ::mkdtemp(pattern.data());
    require(dir != nullptr);
    ::setenv("XDG_CONFIG_HOME", dir, 1);
    std::filesystem::create_directories(mervak::config_dir());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::ofstream(mervak::settings_path(), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    const mervak::Settings settings = mervak::Settings::load();
    require(mervak::normalize_server(settings.server).ok());
    require(settings.device_id.size() >= 8);
    for (const char c : settings.device_id) {
        require(device_id_byte(c));
    }
    return 0;
}
