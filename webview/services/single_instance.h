// Single instance: one running launcher per user session. The first start
// owns the application identifier as a GApplication on the D-Bus session
// bus; a later start hands its command line to that one and ends.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "webview/app.h"

typedef struct _GApplication GApplication;
typedef struct _GApplicationCommandLine GApplicationCommandLine;

namespace mervak::webview {

// Called in the running instance, on the main loop, with a later start's
// arguments (its program path first) and its working folder.
using SecondInstanceCallback =
    std::function<void(const std::vector<std::string>& arguments, const std::string& working_folder)>;

// What claiming the identifier came to.
enum class InstanceRole {
    Primary,     // this process owns the identifier and receives later starts
    HandedOver,  // another instance took this process's command line
    Alone,       // no session bus, or the owner did not answer: an ordinary start
};

class SingleInstance {
public:
    // How long a later start waits for the running instance to answer
    // before it gives up and starts on its own.
    static constexpr std::chrono::milliseconds kDefaultReachTimeout{10'000};

    explicit SingleInstance(SecondInstanceCallback on_second_instance,
                            std::chrono::milliseconds reach_timeout = kDefaultReachTimeout);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Claims the identifier (a valid D-Bus name) for this process, or hands
    // `arguments` and the current folder to the instance that holds it. The
    // registration stays for the life of this object; later starts reach the
    // callback through the thread-default main context of this call.
    InstanceRole claim(const std::string& app_identifier, const std::vector<std::string>& arguments);

private:
    static int on_command_line(GApplication* app, GApplicationCommandLine* command_line, void* self);
    bool hand_over(const std::vector<std::string>& arguments);

    SecondInstanceCallback on_second_instance_;
    std::chrono::milliseconds reach_timeout_;
    GApplication* app_ = nullptr;
};

// The running launcher's side of a later start, on the main loop.
using SecondLaunchHandler = std::function<void(const App& app, const std::vector<std::string>& arguments,
                                               const std::string& working_folder)>;

// The single-instance service of the shell. While the shell is built it
// claims the application identifier with the process's command line; when
// another instance took the command line, the start ends with exit code 0
// before any window exists.
Service single_instance_service(
    SecondLaunchHandler on_second_instance,
    std::chrono::milliseconds reach_timeout = SingleInstance::kDefaultReachTimeout);

}  // namespace mervak::webview
