// What every scenario of the launcher stands on: the built launcher as a
// process with a throw-away profile, a session bus and unlocked keyring of
// the test's own, and the local test site on its trusted origin with pages
// that run the test's scripts.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/private_bus.h"
#include "tests/support/site/test_site.h"
#include "tests/support/temp_dir.h"

namespace mervak::test {

// A child started in a process group of its own, with the given
// environment; ended with that group at the end of the scope.
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& env);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    // The exit code, once the process has ended within `limit`.
    std::optional<int> wait(std::chrono::seconds limit = std::chrono::seconds(60));
    bool running();

private:
    pid_t pid_ = -1;
    std::optional<int> exit_code_;
};

// A gnome-keyring serving the Secret Service on the current session bus,
// its login keyring unlocked, its files in `home`.
class Keyring {
public:
    explicit Keyring(const std::filesystem::path& home);

private:
    Child daemon_;
};

class FlowTest : public ::testing::Test {
protected:
    FlowTest();

    // The launcher of this profile, with `arguments` on its command line.
    std::unique_ptr<Child> launch(const std::vector<std::string>& arguments = {});
    // The environment the launcher of this profile runs in.
    std::vector<std::string> environment() const;
    // The launcher of this profile as a second desktop session of the same
    // user starts it: the first one's session bus does not reach it (it has
    // none), so it runs beside the first instead of handing over to it.
    std::unique_ptr<Child> launch_in_another_session();

    std::filesystem::path profile() const { return home_.path(); }
    std::filesystem::path config_dir() const { return home_.path() / ".config" / "MERVAK"; }
    std::filesystem::path download_dir() const { return home_.path() / "indirilenler"; }
    std::string log() const;
    int log_count(std::string_view text) const;

    // The session token in the Secret Service, if there is one.
    std::optional<std::string> stored_token() const;
    // A session as a previous run would have left it.
    void store_token(const std::string& token) const;

    // Runs `script` in the next page at `path`; the script may use the
    // helpers wait_for(condition, then) and click(selector), and rapor(text).
    void run_in_page(const std::string& path, const std::string& script);
    // The first report that starts with `prefix`, waiting for it.
    std::string report(std::string_view prefix, std::chrono::seconds limit = std::chrono::seconds(60));
    // How many loads of `path` (path and query) the pages reported.
    int loads(std::string_view path) const;
    bool wait_for_loads(std::string_view path, int count = 1);
    int calls(std::string_view path) const { return static_cast<int>(site_.calls_to(path).size()); }

    // Whether the game of download `id` lies in the download folder with
    // exactly the seeded bytes.
    bool game_on_disk(std::uint64_t id, std::string* why = nullptr);
    // The game's folder (the torrent's) in the download folder.
    std::filesystem::path game_folder(std::uint64_t id);

    // Starts a launcher signed in through the pages: "Giriş yap", then
    // "İzin ver"; returns once the sign-in has completed.
    std::unique_ptr<Child> launch_and_sign_in();

    // The executable that launch() starts.
    std::string launcher_ = LAUNCHER;
    TempDir home_;
    PrivateBus bus_;
    Keyring keyring_{home_.path()};
    TestSite site_{site_options()};

private:
    static TestSiteOptions site_options();
};

// Whether `text` holds `part`.
inline bool holds(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

}  // namespace mervak::test
