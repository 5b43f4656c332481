// A small program the services' tests start as a child process, once per
// role, each with its own environment (bus, XDG folders), as real launches
// of the launcher are. Its first argument names what it does; every answer
// is one line on standard output.
//
//   instance <app-id> [args...]   build the shell with the single-instance
//                                 service; a start that goes on prints
//                                 "started", then one JSON line per later
//                                 start it receives; a later start that hands
//                                 over prints nothing
//   register|unregister|is-registered <app-id> <scheme>
//   reveal <path>
//   open-url <url> [allowed-pattern]
//   anything else, with MERVAK_PROBE_RECORD set: append the whole command
//   line as a JSON array to that file (a program the desktop starts)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <glib.h>
#include <nlohmann/json.hpp>

#include "webview/services/command_line.h"
#include "webview/services/file_manager.h"
#include "webview/services/link_service.h"
#include "webview/services/opener.h"
#include "webview/services/single_instance.h"

namespace {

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

// The launcher's start as far as the single-instance service is concerned:
// the shell built with the service, and a setup that says it ran.
int instance(const std::string& app_id) {
    mervak::webview::AppBuilder builder;
    builder.service(mervak::webview::single_instance_service(
        [](const mervak::webview::App&, const std::vector<std::string>& arguments,
           const std::string& folder) {
            say(nlohmann::json{{"arguments", arguments}, {"folder", folder}}.dump());
        },
        reach_timeout()));
    mervak::webview::AppConfig config;
    config.identifier = app_id;
    auto app = builder.build(std::move(config));
    if (!app) {
        say(app.error().message);
        return 3;
    }
    return app->run([](mervak::webview::App&) { say("started"); });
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
        mervak::webview::LinkService service;
        service.init({{"desktop", {{"schemes", {"mervak"}}}}}, args[2], mervak::webview::process_arguments());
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
