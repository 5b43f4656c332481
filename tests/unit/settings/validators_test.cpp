#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/settings/download_dir.h"
#include "core/settings/server_address.h"
#include "core/settings/settings.h"
#include "tests/support/fifo_guard.h"
#include "tests/support/temp_dir.h"
#include "tests/support/working_folder.h"

namespace mervak {
namespace {

namespace fs = std::filesystem;

TEST(NormalizeServer, AcceptsHttpsAndLocalHttp) {
    struct Row {
        const char* input;
        const char* href;
    };
    const Row rows[] = {
        {"https://oyun.example", "https://oyun.example/"},
        {"  https://OYUN.Example//  ", "https://oyun.example/"},
        {"\u3000https://oyun.example/api/\n", "https://oyun.example/api"},
        {"http://LOCALHOST:8080/", "http://localhost:8080/"},
        {"http://[::1]:3000", "http://[::1]:3000/"},
        {"http://127.0.0.1", "http://127.0.0.1/"},
        {"HTTPS://oyun.example:443", "https://oyun.example/"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.input);
        const auto url = normalize_server(row.input);
        ASSERT_TRUE(url.ok()) << url.error().debug();
        EXPECT_EQ(url->href(), row.href);
    }
}

TEST(NormalizeServer, RefusalsCarryTheirReason) {
    struct Row {
        const char* input;
        const char* reason;
    };
    const Row rows[] = {
        {"", "adres boş"},
        {" / ", "adres boş"},
        {"///", "adres boş"},
        // Not an absolute URL: the input itself, untrimmed, is the reason.
        {"oyun.example", "oyun.example"},
        {" oyun.example/ ", " oyun.example/ "},
        {"https://", "https://"},
        {"http://192.168.1.5", "yalnızca https adresleri kullanılabilir"},
        {"http://oyun.example", "yalnızca https adresleri kullanılabilir"},
        {"http://localhost.oyun.example", "yalnızca https adresleri kullanılabilir"},
        {"ftp://oyun.example", "yalnızca https adresleri kullanılabilir"},
        {"mervak://giris", "yalnızca https adresleri kullanılabilir"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.input);
        const auto url = normalize_server(row.input);
        ASSERT_FALSE(url.ok());
        EXPECT_EQ(url.error(), CoreError::bad_server(row.reason));
    }
}

std::string refused(const char* reason) {
    return std::string("buraya indirilemez (") + reason +
           "). İndirilenler ya da Belgeler altında bir klasör seç.";
}

struct Refusal {
    fs::path dir;
    std::string reason;
};

// The validator and the refusal check alone both refuse the folder.
void expect_refused(const Refusal& row) {
    SCOPED_TRACE(row.dir);
    const std::string expected = CoreError::bad_path(row.reason).debug();
    const auto result = validate_download_dir(row.dir);
    EXPECT_EQ(result ? "ok" : result.error().debug(), expected);
    const auto refusal = check_folder_refusals(row.dir, FolderMatch::Anywhere);
    EXPECT_EQ(refusal ? "ok" : refusal.error().debug(), expected);
}

TEST(ValidateDownloadDir, RefusedFoldersAreNeverCreated) {
    EXPECT_EQ(validate_download_dir("").error(), CoreError::bad_path("klasör seçilmemiş"));
    const Refusal rows[] = {
        {"/", refused("sürücü kökü")},
        {"//", refused("sürücü kökü")},
        {"/.", refused("sürücü kökü")},
        {"C:\\Users\\ayse\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup",
         refused("başlangıç klasörü")},
        {"/home/ayse/.config/autostart", refused("başlangıç klasörü")},
        {"/home/ayse/.Config/AutoStart/oyun", refused("başlangıç klasörü")},
        {"/home/ayse/Başlangıç", refused("başlangıç klasörü")},
        {"C:\\Program Files (x86)\\Oyun", refused("sistem klasörü")},
        {"D:\\binaries", refused("sistem klasörü")},
        {"/home/ayse/etcetera", refused("sistem klasörü")},
        {"/usr/sbin/x", refused("sistem klasörü")},
        {"/boot", refused("sistem klasörü")},
        {"/home/ayse/Start Menu", refused("sistem klasörü")},
        {"/Users/ayse/Library/LaunchAgents", refused("sistem klasörü")},
    };
    for (const Refusal& row : rows) expect_refused(row);
    EXPECT_FALSE(fs::exists("/home/ayse"));
}

// "../" once for each folder from the root down to `dir`.
std::string up_to_root(const fs::path& dir) {
    const fs::path below_root = dir.relative_path();
    std::string up;
    for (auto part = below_root.begin(); part != below_root.end(); ++part) up += "../";
    return up;
}

TEST(ValidateDownloadDir, OtherSpellingsOfARefusedFolder) {
    test::TempDir dir;
    const std::string home = dir.path().string();
    const std::string up = up_to_root(dir.path());
    const Refusal rows[] = {
        {home + "/.config//autostart", refused("başlangıç klasörü")},
        {home + "/.config/./autostart", refused("başlangıç klasörü")},
        {home + "/.config/oyun/../autostart/", refused("başlangıç klasörü")},
        // Made as given, this would make the autostart folder on its way.
        {home + "/.config/autostart/..", refused("başlangıç klasörü")},
        {home + "/Windows//System32", refused("sistem klasörü")},
        {home + "/Library/./LaunchDaemons", refused("sistem klasörü")},
        {"/home/..", refused("sürücü kökü")},
        {home + "/" + up, refused("sürücü kökü")},
        {home + "/oyun/..//" + up + ".", refused("sürücü kökü")},
    };
    for (const Refusal& row : rows) expect_refused(row);
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

// The system cuts a path at a NUL: "<dir>/istenen" would be made and probed.
TEST(ValidateDownloadDir, NulInTheTextCreatesNothing) {
    test::TempDir dir;
    const std::string cut = (dir.path() / "istenen").string();
    const char* const reason = "klasör adında geçersiz bir karakter (NUL) var";
    for (const std::string& text : {cut + std::string("\0geri", 5), cut + '\0', std::string(1, '\0')}) {
        expect_refused({text, reason});
    }
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

// A game's folder, named after its title under an accepted download folder:
// a listed folder refuses it only where whole names spell it.
TEST(CheckFolderRefusals, GameFoldersAreRefusedByWholeNames) {
    const std::pair<fs::path, std::string> rows[] = {
        {"/home/ayse/.config/autostart", refused("başlangıç klasörü")},
        {"/home/ayse/.config//autostart/", refused("başlangıç klasörü")},
        {"/home/ayse/Oyunlar/bin", refused("sistem klasörü")},
        {"/home/ayse/Oyunlar/Binary Land", "ok"},
        {"/home/ayse/Oyunlar/Etc Saga", "ok"},
        {"/home/ayse/Oyunlar/Bootleg Heroes", "ok"},
        {"/home/ayse/.config/autostarter", "ok"},
    };
    for (const auto& [dir, expected] : rows) {
        SCOPED_TRACE(dir);
        const auto result = check_folder_refusals(dir, FolderMatch::WholeNames);
        EXPECT_EQ(result ? "ok" : result.error().debug(),
                  expected == "ok" ? expected : CoreError::bad_path(expected).debug());
    }
}

TEST(ValidateDownloadDir, RelativeFoldersAreJudgedFromTheWorkingFolder) {
    test::TempDir dir;
    const fs::path config = dir.path() / ".config";
    fs::create_directory(config);
    const std::string to_root = up_to_root(config);
    const test::WorkingFolder inside(config);
    const Refusal rows[] = {
        {"autostart", refused("başlangıç klasörü")},
        {"./autostart/", refused("başlangıç klasörü")},
        {"oyun/../autostart", refused("başlangıç klasörü")},
        {"../.config/autostart", refused("başlangıç klasörü")},
        {to_root, refused("sürücü kökü")},
        {to_root + "..", refused("sürücü kökü")},
        {to_root + "etc", refused("sistem klasörü")},
    };
    for (const Refusal& row : rows) expect_refused(row);
    EXPECT_TRUE(fs::is_empty(config));
}

TEST(ValidateDownloadDir, CreatesAndProvesTheFolder) {
    test::TempDir dir;
    const fs::path old_cwd = fs::current_path();
    fs::current_path(dir.path());
    const fs::path rows[] = {
        dir.path() / "a/b/c",
        dir.path() / "a/b/c",  // existing
        dir.path() / "trailing/",
        dir.path() / "a//b/./d/",  // kept as given
        dir.path() / "BAŞLANGIÇ",  // only ASCII letters are lower-cased
        "Oyunlar",                 // a relative single name has a parent
    };
    for (const fs::path& row : rows) {
        SCOPED_TRACE(row);
        const auto result = validate_download_dir(row);
        ASSERT_TRUE(result.ok()) << result.error().debug();
        EXPECT_EQ(*result, row);  // unchanged
        EXPECT_TRUE(fs::is_directory(row));
        EXPECT_FALSE(fs::exists(row / ".mervak-yazma-testi"));
    }
    fs::current_path(old_cwd);
}

// What stands at the name the check once used for its probe is never
// written through, never waited on and never removed: a document reached by
// a hard link or a link keeps its bytes, a FIFO does not hold the check, and
// a file left there stays.
TEST(ValidateDownloadDir, TheProbeNeverWritesThroughWhatStandsAtItsName) {
    using Plant = std::function<void(const fs::path& probe, const fs::path& document)>;
    const std::pair<const char*, Plant> rows[] = {
        {"hard link",
         [](const fs::path& probe, const fs::path& document) { fs::create_hard_link(document, probe); }},
        {"link",
         [](const fs::path& probe, const fs::path& document) { fs::create_symlink(document, probe); }},
        {"FIFO", [](const fs::path& probe, const fs::path&) { ASSERT_EQ(::mkfifo(probe.c_str(), 0600), 0); }},
        {"a file left there",
         [](const fs::path& probe, const fs::path&) { test::write_file(probe, "önceden kalan"); }},
    };
    for (const auto& [what, plant] : rows) {
        SCOPED_TRACE(what);
        test::TempDir dir;
        const fs::path folder = dir.path() / "indirilenler";
        fs::create_directory(folder);
        const fs::path document = dir.path() / "belge.txt";
        test::write_file(document, "kullanıcının belgesi");
        const fs::path probe = folder / ".mervak-yazma-testi";
        plant(probe, document);
        const auto before = fs::symlink_status(probe).type();
        const auto result = test::answer_despite_fifo(probe, [&] { return validate_download_dir(folder); });
        EXPECT_TRUE(result) << result.error().debug();
        EXPECT_EQ(test::read_file(document), "kullanıcının belgesi");
        EXPECT_EQ(fs::symlink_status(probe).type(), before);
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    }
}

// The system follows a link before "..", where the text would drop both:
// "dd/bag/../indirilenler", with "bag" a link to "dd/gercek/alt", is
// "dd/gercek/indirilenler". That folder is created, probed and answered.
TEST(ResolveDownloadDir, ALinkBeforeDotDotIsFollowedAsTheSystemFollowsIt) {
    test::TempDir dir;
    const fs::path dd = dir.path() / "dd";
    fs::create_directories(dd / "gercek" / "alt");
    fs::create_directory_symlink(dd / "gercek" / "alt", dd / "bag");
    const test::WorkingFolder inside(dir.path());
    for (const fs::path& spelling : {dd / "bag/../indirilenler", fs::path("dd/bag/../indirilenler/")}) {
        SCOPED_TRACE(spelling);
        const auto resolved = resolve_download_dir(spelling);
        ASSERT_TRUE(resolved) << resolved.error().debug();
        EXPECT_EQ(*resolved, fs::canonical(dd) / "gercek" / "indirilenler");
        EXPECT_TRUE(fs::is_directory(*resolved));
        EXPECT_FALSE(fs::exists(*resolved / ".mervak-yazma-testi"));
        EXPECT_FALSE(fs::exists(dd / "indirilenler"));
        // The settings keep the text as given.
        EXPECT_EQ(validate_download_dir(spelling).value(), spelling);
    }
}

TEST(ValidateDownloadDir, FolderThatCannotBeMade) {
    test::TempDir dir;
    test::write_file(dir.path() / "file", "");
    const auto result = validate_download_dir(dir.path() / "file/sub");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), CoreError::bad_path(std::system_category().message(ENOTDIR)));
}

TEST(ValidateDownloadDir, FolderThatTakesNoFiles) {
    // No one, root included, may create a file in a process folder of /proc.
    const auto result = validate_download_dir("/proc/self/task");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), CoreError::bad_path("bu klasöre yazma iznin yok"));
}

TEST(ValidateDownloadDir, FolderWithoutWritePermission) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root writes through missing permission bits; /proc covers the refusal";
    }
    test::TempDir dir;
    const fs::path locked = dir.path() / "locked";
    fs::create_directory(locked);
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    const auto result = validate_download_dir(locked);
    fs::permissions(locked, fs::perms::owner_all);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), CoreError::bad_path("bu klasöre yazma iznin yok"));
    EXPECT_TRUE(fs::is_empty(locked));
}

}  // namespace
}  // namespace mervak
