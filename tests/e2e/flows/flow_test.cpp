/*
 * Holds the scenario scaffolding: Child spawns a process in a process group of its own with an
 * explicit environment and reaps it, Keyring runs the secrets daemon as such a Child, and FlowTest
 * writes the profile's settings, starts the launcher and reads back what it left behind. The
 * members build in declaration order, so home_ exists before keyring_ uses it and site_ has its
 * address before the constructor writes it into the settings. Results are never awaited directly:
 * log lines, reports, page loads and exit codes are polled through wait_until.
 */
#include "flow_test.h"

#include <cstdio>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <spawn.h>

#include "tests/support/home_environment.h"
#include "tests/support/shell_output.h"
#include "tests/support/wait_until.h"

extern char** environ;

namespace mervak::test {
namespace {

using namespace std::chrono_literals;

// This process's environment with the profile's own home and folders.
// The profile has a keyring of its own, not the session's.
std::vector<std::string> profile_environment(const std::filesystem::path& home) {
    auto env = home_environment(home);
    // Dropping this variable keeps the launcher and daemon from finding the desktop session's
    // keyring, so only the profile's own daemon serves secrets.
    std::erase_if(env, [](const std::string& entry) { return entry.starts_with("GNOME_KEYRING_CONTROL="); });
    std::filesystem::create_directories(home / "run");
    // Sets the mode to exactly owner read, write and search, so the runtime directory is
    // owner-only.
    std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
    env.push_back("XDG_RUNTIME_DIR=" + (home / "run").string());
    return env;
}

// Helpers for the scripts run in pages.
constexpr const char* kScriptHelpers =
    "function wait_for(k,f){var t=setInterval(function(){var v;try{v=k();}catch(e){}"
    "if(v){clearInterval(t);f(v);}},100);}\n"
    "function click(s){var e=document.querySelector(s);if(!e)throw new Error('yok: '+s);e.click();}\n";

}  // namespace

Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    // The strings are copied because posix_spawn takes non-const char pointers; argv_c and env_c
    // point into these copies, which must not be resized and must outlive the call.
    std::vector<std::string> args = argv, vars = env;
    std::vector<char*> argv_c, env_c;
    for (auto& a : args) argv_c.push_back(a.data());
    for (auto& e : vars) env_c.push_back(e.data());
    argv_c.push_back(nullptr);
    env_c.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // With a process group of 0 the child's group id equals its pid, which is what lets the
    // destructor signal -pid_ to reach every process the child started.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input comes from /dev/null so no child reads the test's terminal; the keyring's
    // shell pipe still feeds the daemon its password.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // posix_spawnp resolves argv[0] through this process's PATH, not through env; on failure pid_
    // stays -1, so the destructor does nothing and running() reports false.
    if (posix_spawnp(&pid_, argv_c[0], &actions, &attributes, argv_c.data(), env_c.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
}

Child::~Child() {
    if (pid_ <= 0) return;
    // The group: the launcher's web processes, the keyring behind its shell.
    ::kill(-pid_, SIGTERM);
    // Only an unreaped child gets 20 seconds after SIGTERM; if it is still there, the whole group
    // is killed and the leader reaped with a blocking wait.
    if (!exit_code_ && !wait(20s)) {
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

std::optional<int> Child::wait(std::chrono::seconds limit) {
    wait_until(
        [&] {
            int status = 0;
            // WNOHANG returns 0 while the child runs, so only a return of pid_ means it was
            // reaped; once exit_code_ is set it is never waited on again.
            if (!exit_code_ && ::waitpid(pid_, &status, WNOHANG) == pid_) {
                // Killed by a signal maps to 128 plus its number, as shells report it: SIGTERM
                // (15) gives 143, and a normal exit 3 stays 3.
                exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            return exit_code_.has_value();
        },
        limit);
    return exit_code_;
}

bool Child::running() {
    int status = 0;
    if (!exit_code_ && pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_) {
        exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return pid_ > 0 && !exit_code_;
}

Keyring::Keyring(const std::filesystem::path& home)
    // A password on standard input creates and unlocks the login keyring.
    : daemon_({"sh", "-c",
               "printf mervak-test | exec gnome-keyring-daemon --foreground --unlock --components=secrets "
               ">/dev/null 2>&1"},
              profile_environment(home)) {
    // The daemon is ready once the secrets name has an owner on the test's session bus; a failure
    // is only recorded, so the test goes on.
    const bool up = wait_until([] {
        return holds(output_of("dbus-send --session --print-reply --dest=org.freedesktop.DBus "
                               "/org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner "
                               "string:org.freedesktop.secrets 2>/dev/null"),
                     "boolean true");
    });
    EXPECT_TRUE(up) << "the keyring did not start";
}

TestSiteOptions FlowTest::site_options() {
    TestSiteOptions options;
    options.drive_pages = true;
    return options;
}

FlowTest::FlowTest() {
    std::filesystem::create_directories(config_dir());
    // Written before any launch, so the launcher's first read points it at the test site and the
    // profile's download folder.
    write_file(config_dir() / "ayarlar.json",
               nlohmann::json({{"server", site_.url()},
                               {"download_dir", download_dir().string()},
                               {"device_id", "0123456789abcdef0123456789abcdef"},
                               {"device_name", "deneme-makinesi"},
                               {"upload_limit_kb", 0},
                               {"keep_seeding", true}})
                   .dump());
}

std::vector<std::string> FlowTest::environment() const {
    auto env = profile_environment(home_.path());
    // Debug logging makes the lines that log_count and the scenarios look for appear in the log.
    env.push_back("MERVAK_LOG=mervak_launcher=debug,mervak_core=debug");
    return env;
}

std::unique_ptr<Child> FlowTest::launch(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {launcher_};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return std::make_unique<Child>(argv, environment());
}

std::unique_ptr<Child> FlowTest::launch_in_another_session() {
    auto env = environment();
    std::erase_if(env,
                  [](const std::string& entry) { return entry.starts_with("DBUS_SESSION_BUS_ADDRESS="); });
    // The path names a socket that is never created, so this launcher reaches no session bus at
    // all, including the first instance's.
    env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + (home_.path() / "oturum-yolu-yok").string());
    return std::make_unique<Child>(std::vector<std::string>{launcher_}, env);
}

std::string FlowTest::log() const {
    return read_file(config_dir() / "gunluk.log");
}

int FlowTest::log_count(std::string_view text) const {
    const std::string all = log();
    int n = 0;
    // Searching again from at + 1 counts overlapping matches: "aa" in "aaa" counts 2.
    for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
    return n;
}

std::optional<std::string> FlowTest::stored_token() const {
    const auto token = output_of("secret-tool lookup service mervak-launcher user oturum-jetonu 2>/dev/null");
    // Empty output means no stored item or a failed lookup; both come back as nullopt.
    if (token.empty()) return std::nullopt;
    return token;
}

void FlowTest::store_token(const std::string& token) const {
    // Tokens are letters and digits: safe on a command line.
    output_of("printf %s " + token +
              " | secret-tool store --label=MERVAK service mervak-launcher user oturum-jetonu");
    // Reading the token back confirms that the store reached the profile's keyring.
    ASSERT_EQ(stored_token(), token);
}

void FlowTest::run_in_page(const std::string& path, const std::string& script) {
    site_.run_in_page(path, kScriptHelpers + script);
}

std::string FlowTest::report(std::string_view prefix, std::chrono::seconds limit) {
    std::string found;
    const bool arrived = wait_until(
        [&] {
            for (const auto& text : site_.reports()) {
                // Reports are scanned in the site's order on each poll, so the first matching
                // report wins, even if later ones also match.
                if (text.starts_with(prefix)) {
                    found = text;
                    return true;
                }
            }
            return false;
        },
        limit);
    // On timeout every report, call and the log go into the failure, and an empty string comes
    // back.
    if (!arrived) {
        std::string all;
        for (const auto& text : site_.reports()) all += "\n  " + text;
        for (const auto& call : site_.calls())
            all += "\n  call " + call.method + " " + call.path + "?" + call.query;
        ADD_FAILURE() << "no report \"" << prefix << "\"; reports and calls:" << all << "\nlog:\n" << log();
    }
    return found;
}

int FlowTest::loads(std::string_view path) const {
    int n = 0;
    // Compares the whole string, so "/" and "/?x" count apart.
    for (const auto& load : site_.page_loads()) n += load.path == path ? 1 : 0;
    return n;
}

bool FlowTest::wait_for_loads(std::string_view path, int count) {
    return wait_until([&] { return loads(path) >= count; });
}

std::filesystem::path FlowTest::game_folder(std::uint64_t id) {
    // Each download has a folder of its own, named after its title, that
    // holds the torrent's folder.
    const auto& name = site_.catalogue().files(id)->name;
    std::error_code error;
    // An unreadable download folder sets error and yields no entries, so the fallback path below
    // is returned.
    for (const auto& entry : std::filesystem::directory_iterator(download_dir(), error)) {
        if (std::filesystem::is_directory(entry.path() / name)) return entry.path() / name;
    }
    return download_dir() / name;
}

bool FlowTest::game_on_disk(std::uint64_t id, std::string* why) {
    // The parent is the per-download title folder that game_matches checks.
    return game_matches(*site_.catalogue().files(id), game_folder(id).parent_path(), why);
}

std::unique_ptr<Child> FlowTest::launch_and_sign_in() {
    // Both scripts are queued before launch so they are in place for the first loads of those
    // pages.
    run_in_page("/", "click('#giris');");
    run_in_page("/uygulama/yetkilendir", "click('#izin-ver');");
    auto launcher = launch();
    // Waits for exactly one completed sign-in in the log; a second one also leaves the wait unmet.
    EXPECT_TRUE(wait_until([&] { return log_count("giriş tamamlandı: deneme") == 1; })) << log();
    return launcher;
}

}  // namespace mervak::test
