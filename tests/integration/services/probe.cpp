// A small program the services' tests start as a child process, once per
// role, each with its own environment (bus, XDG folders), as real launches
// of the launcher are. Its first argument names what it does; every answer
// is one line on standard output.
//
//   instance <app-id> [args...]   claim the identifier; the running one prints
//                                 "primary" (or "alone"), then one JSON line
//                                 per later start; a later start prints nothing
//   register|unregister|is-registered <app-id> <scheme>
//   reveal <path>
//   open-url <url> [allowed-pattern]
//   anything else, with MERVAK_PROBE_RECORD set: append the whole command
//   line as a JSON array to that file (a program the desktop starts)
#include <glib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/webview/command_line.h"
#include "platform/webview/file_manager.h"
#include "platform/webview/link_service.h"
#include "platform/webview/opener.h"
#include "platform/webview/single_instance.h"

namespace {

using mervak::webview::InstanceRole;

void say(const std::string& line) {
    std::cout << line << std::endl;
}

int answer(const std::optional<std::string>& failure) {
    say(failure ? *failure : "ok");
    return failure ? 1 : 0;
}

std::chrono::milliseconds reach_timeout() {
    const char* ms = std::getenv("MERVAK_PROBE_REACH_MS");
    return ms != nullptr ? std::chrono::milliseconds(std::atoi(ms))
                         : mervak::webview::SingleInstance::kDefaultReachTimeout;
}

int instance(const std::string& app_id) {
    mervak::webview::SingleInstance single(
        [](const std::vector<std::string>& arguments, const std::string& folder) {
            say(nlohmann::json{{"arguments", arguments}, {"folder", folder}}.dump());
        },
        reach_timeout());
    const InstanceRole role = single.claim(app_id, mervak::webview::process_arguments());
    if (role == InstanceRole::HandedOver) {
        return 0;
    }
    say(role == InstanceRole::Primary ? "primary" : "alone");
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop);
    return 0;
}

int record(const std::vector<std::string>& arguments) {
    const char* file = std::getenv("MERVAK_PROBE_RECORD");
    if (file == nullptr) {
        return 2;
    }
    std::ofstream(file, std::ios::app) << nlohmann::json(arguments).dump() << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv, argv + argc);
    const std::string verb = args.size() > 1 ? args[1] : "";
    if (verb == "instance" && args.size() > 2) {
        return instance(args[2]);
    }
    if ((verb == "register" || verb == "unregister" || verb == "is-registered") && args.size() == 4) {
        mervak::webview::LinkService service(nlohmann::json{{"desktop", {{"schemes", {"mervak"}}}}});
        service.init(args[2], mervak::webview::process_arguments());
        if (verb == "register") {
            return answer(service.register_scheme(args[3]));
        }
        if (verb == "unregister") {
            return answer(service.unregister_scheme(args[3]));
        }
        say(service.is_registered(args[3]) ? "yes" : "no");
        return 0;
    }
    if (verb == "reveal" && args.size() == 3) {
        return answer(mervak::webview::reveal_in_file_manager(args[2]));
    }
    if (verb == "open-url" && args.size() >= 3) {
        mervak::webview::OpenerScope scope;
        if (args.size() > 3) {
            scope.allow.push_back(args[3]);
        }
        return answer(mervak::webview::open_url(args[2], scope));
    }
    return record(args);
}
