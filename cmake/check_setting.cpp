// Checks one build-time setting by the launcher's own rules, for the
// configure step (cmake/BuildSettings.cmake):
//   check_setting app-id <file>   the application identifier, by GLib's test,
//                                 which the single-instance claim applies
//   check_setting server <file>   the default server, by the server check
// <file> holds the value exactly, so that no character of it is taken by a
// command line. Exits 0 when the launcher accepts the value; otherwise 1,
// with the launcher's reason on standard output when it gives one.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include <gio/gio.h>

#include "core/settings/server_address.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: check_setting app-id|server <file>\n", stderr);
        return 2;
    }
    std::ifstream file(argv[2], std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "check_setting: cannot read %s\n", argv[2]);
        return 2;
    }
    const std::string value{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const std::string_view setting = argv[1];
    if (setting == "app-id") {
        return g_application_id_is_valid(value.c_str()) ? 0 : 1;
    }
    if (setting == "server") {
        const auto server = mervak::normalize_server(value);
        if (server) {
            return 0;
        }
        std::fputs(server.error().message().c_str(), stdout);
        return 1;
    }
    std::fprintf(stderr, "check_setting: no setting %s\n", argv[1]);
    return 2;
}
