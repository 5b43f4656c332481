#include "core/settings/download_dir.h"

#include <algorithm>
#include <array>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "core/base/ascii.h"
#include "core/base/utf8.h"
#include "core/settings/write_probe.h"

namespace mervak {
namespace {

namespace fs = std::filesystem;

// Autostart folders: a download there would run at the next log-in.
constexpr std::array<std::string_view, 3> kStartupFolders = {"/start menu/programs/startup", "/başlangıç",
                                                             "/.config/autostart"};

constexpr std::array<std::string_view, 14> kSystemFolders = {"/windows/system32",
                                                             "/windows/syswow64",
                                                             "/windows/tasks",
                                                             "/program files",
                                                             "/start menu",
                                                             "/etc",
                                                             "/usr/bin",
                                                             "/usr/sbin",
                                                             "/bin",
                                                             "/sbin",
                                                             "/boot",
                                                             "/system/library",
                                                             "/library/launchagents",
                                                             "/library/launchdaemons"};

// The path as text for the folder checks: lossy UTF-8, ASCII letters in
// lower case (other letters as they are), "\" as "/".
std::string comparison_text(const fs::path& dir) {
    std::string text = utf8::lossy(dir.native());
    for (char& c : text) {
        c = ascii::lower(c);
        if (c == '\\') c = '/';
    }
    return text;
}

// Whether `text` holds one of `needles`; with WholeNames only where the
// needle ends a name of the path ("/bin" in ".../bin" or ".../bin/x", not in
// ".../binaries").
bool contains_any(const std::string& text, const auto& needles, FolderMatch match) {
    for (const std::string_view needle : needles) {
        for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
            const std::size_t end = at + needle.size();
            if (match == FolderMatch::Anywhere || end == text.size() || text[end] == '/') return true;
        }
    }
    return false;
}

// A bare root ("/", "//", "/.") has no parent folder; any other non-empty
// path, a single relative name included, has one.
bool has_no_parent(const fs::path& dir) {
    const std::string& text = dir.native();
    if (!text.starts_with('/')) return false;
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find('/', start), text.size());
        const std::string_view segment(text.data() + start, end - start);
        if (!segment.empty() && segment != ".") return false;
        start = end + 1;
    }
    return true;
}

// Each test runs on the text as given and on the folder it names: another
// spelling ("a//b", "a/./b", "a/x/../b", a relative name) reaches the same
// folder, and the text as given is what gets created, parents first.
const char* refusal_reason(const fs::path& dir, FolderMatch match) {
    const fs::path full = absolute_folder(dir);
    const std::string texts[] = {comparison_text(dir), comparison_text(full)};
    const auto any_contains = [&](const auto& needles) {
        return contains_any(texts[0], needles, match) || contains_any(texts[1], needles, match);
    };
    if (any_contains(kStartupFolders)) return "başlangıç klasörü";
    if (any_contains(kSystemFolders)) return "sistem klasörü";
    if (has_no_parent(dir) || has_no_parent(full)) return "sürücü kökü";
    return nullptr;
}

}  // namespace

fs::path absolute_folder(const fs::path& dir) {
    std::error_code ec;
    fs::path full = fs::absolute(dir, ec);
    if (ec) full = dir;  // no working folder: taken as given
    full = full.lexically_normal();
    if (!full.has_filename() && full.has_relative_path()) full = full.parent_path();
    return full;
}

Status check_folder_refusals(const fs::path& dir, FolderMatch match) {
    // The system reads a path up to its first NUL: the folder made and
    // probed would be another than the one named.
    if (dir.native().find('\0') != std::string::npos) {
        return CoreError::bad_path("klasör adında geçersiz bir karakter (NUL) var");
    }
    if (const char* reason = refusal_reason(dir, match)) {
        return CoreError::bad_path(fmt::format(
            "buraya indirilemez ({}). İndirilenler ya da Belgeler altında bir klasör seç.", reason));
    }
    return ok_status();
}

Result<fs::path> resolve_download_dir(const fs::path& dir) {
    if (dir.empty()) {
        return CoreError::bad_path("klasör seçilmemiş");
    }
    if (auto refused = check_folder_refusals(dir, FolderMatch::Anywhere); !refused) {
        return std::move(refused).error();
    }
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        return CoreError::bad_path(ec.message());
    }
    // The system follows a link before ".." where the text drops both
    // ("a/link/../b"): the folder it just created is the one to probe, use
    // and show, so it is asked which folder that is.
    fs::path resolved = fs::canonical(dir, ec);
    if (ec) {
        return CoreError::bad_path(ec.message());
    }
    if (!can_write_in(resolved)) {
        return CoreError::bad_path("bu klasöre yazma iznin yok");
    }
    return resolved;
}

Result<fs::path> validate_download_dir(const fs::path& dir) {
    auto resolved = resolve_download_dir(dir);
    if (!resolved) {
        return std::move(resolved).error();
    }
    return dir;
}

}  // namespace mervak
