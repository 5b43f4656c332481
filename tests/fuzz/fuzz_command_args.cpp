// The argument readers of the launcher's page commands on any JSON a page
// may send. The input is tried as the arguments of every command that reads
// any, as the same sent as bytes, and, when it has the form
// {"cmd": <text>, "args": <any>}, as `args` under the name `cmd`. A reader
// gives a record that holds exactly what the page sent under its keys, or
// nothing and the shell's one text about one of its keys:
//   invalid args `{key}` for command `{command}`: {reason}
// The other seven commands (status, begin_login, cancel_login, me, logout,
// downloads, settings) read no arguments.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/commands/command_args.h"
#include "webview/arg_reader.h"

namespace {

using mervak::webview::ArgReader;
using nlohmann::json;
namespace commands = mervak::shell::commands;

void check(bool holds) {
    if (!holds) std::abort();
}

// The value under `key` when `args` is an object that has it.
const json* member(const json& args, const char* key) {
    if (!args.is_object()) return nullptr;
    auto it = args.find(key);
    return it == args.end() ? nullptr : &*it;
}

void same_text(const json& args, const char* key, const std::string& read) {
    const auto* v = member(args, key);
    check(v != nullptr && v->is_string() && v->get<std::string>() == read);
}

// Only a whole non-negative JSON integer is taken as an id.
void same_u64(const json& args, const char* key, std::uint64_t read) {
    const auto* v = member(args, key);
    check(v != nullptr && v->is_number_unsigned() && v->get<std::uint64_t>() == read);
}

void same_boolean(const json& args, const char* key, bool read) {
    const auto* v = member(args, key);
    check(v != nullptr && v->is_boolean() && v->get<bool>() == read);
}

// Runs a reader; true when it gave a record, whose fields `same` checks.
template <typename Args>
bool read_with(std::optional<Args> (*read)(ArgReader&), ArgReader& reader, const json& args,
               const std::function<void(const json&, const Args&)>& same) {
    const auto record = read(reader);
    if (record) same(args, *record);
    return record.has_value();
}

struct Reader {
    std::initializer_list<const char*> keys;
    std::function<bool(ArgReader&, const json&)> run;
};

const Reader readers[] = {
    {{"code", "authState"},
     [](ArgReader& r, const json& a) {
         return read_with<commands::CompleteLoginArgs>(commands::read_complete_login, r, a,
                                                       [](const json& a, const auto& v) {
                                                           same_text(a, "code", v.code);
                                                           same_text(a, "authState", v.auth_state);
                                                       });
     }},
    {{"next"},
     [](ArgReader& r, const json& a) {
         return read_with<commands::WebSessionUrlArgs>(commands::read_web_session_url, r, a,
                                                       [](const json& a, const auto& v) {
                                                           const auto* next = member(a, "next");
                                                           if (v.next) {
                                                               same_text(a, "next", *v.next);
                                                           } else {
                                                               check(next == nullptr || next->is_null());
                                                           }
                                                       });
     }},
    {{"downloadId"},
     [](ArgReader& r, const json& a) {
         return read_with<commands::StartDownloadArgs>(
             commands::read_start_download, r, a,
             [](const json& a, const auto& v) { same_u64(a, "downloadId", v.download_id); });
     }},
    {{"id"},
     [](ArgReader& r, const json& a) {
         return read_with<commands::DownloadIdArgs>(
             commands::read_download_id, r, a, [](const json& a, const auto& v) { same_u64(a, "id", v.id); });
     }},
    {{"id", "deleteFiles"},
     [](ArgReader& r, const json& a) {
         return read_with<commands::RemoveDownloadArgs>(commands::read_remove_download, r, a,
                                                        [](const json& a, const auto& v) {
                                                            same_u64(a, "id", v.id);
                                                            same_boolean(a, "deleteFiles", v.delete_files);
                                                        });
     }},
    {{"server"},
     [](ArgReader& r, const json& a) {
         return read_with<commands::SetServerArgs>(
             commands::read_set_server, r, a,
             [](const json& a, const auto& v) { same_text(a, "server", v.server); });
     }},
    {{"dir"},
     [](ArgReader& r, const json& a) {
         return read_with<commands::SetDownloadDirArgs>(
             commands::read_set_download_dir, r, a,
             [](const json& a, const auto& v) { same_text(a, "dir", v.dir); });
     }},
};

// The commands that share a reader read the same keys.
const std::pair<const char*, const Reader*> commands_with_args[] = {
    {"complete_login", &readers[0]},  {"web_session_url", &readers[1]}, {"start_download", &readers[2]},
    {"pause_download", &readers[3]},  {"resume_download", &readers[3]}, {"reveal_download", &readers[3]},
    {"remove_download", &readers[4]}, {"set_server", &readers[5]},      {"set_download_dir", &readers[6]},
};

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// A failure names one of the reader's keys and the command, and says why.
void check_failure(const Reader& reader, std::string_view command, const std::string& error) {
    bool named = false;
    for (const char* key : reader.keys) {
        const std::string prefix =
            std::string("invalid args `") + key + "` for command `" + std::string(command) + "`: ";
        named = named || (starts_with(error, prefix) && error.size() > prefix.size());
    }
    check(named);
}

void run(const Reader& reader, const json& args, std::string_view command, bool bytes_payload) {
    ArgReader args_reader(args, command, bytes_payload);
    const bool read = reader.run(args_reader, args);
    check(read == args_reader.ok());
    if (read) {
        check(!bytes_payload && args_reader.error().empty());
    } else {
        check_failure(reader, command, args_reader.error());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const json args = json::parse(text.begin(), text.end(), nullptr, false);
    if (args.is_discarded()) return 0;

    for (const auto& [command, reader] : commands_with_args) {
        run(*reader, args, command, false);
        run(*reader, json(), command, true);
    }
    // {"cmd": "<command>", "args": {...}}: the arguments under any name, known
    // or not (the name is only quoted in the failure).
    const auto* cmd = member(args, "cmd");
    const auto* inner = member(args, "args");
    if (cmd != nullptr && cmd->is_string() && inner != nullptr) {
        const auto name = cmd->get<std::string>();
        for (const auto& [command, reader] : commands_with_args) {
            run(*reader, *inner, name, false);
        }
    }
    return 0;
}
