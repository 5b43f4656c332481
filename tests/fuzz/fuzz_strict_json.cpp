// The strict JSON reader against nlohmann's parser on arbitrary bytes: both
// accept the same texts and read the same values, apart from what only the
// strict reader refuses: a byte-order mark, nesting deeper than the limit,
// and a NUL byte (nlohmann takes it for the end of the input).
// Every record reader runs on the input too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/api/records.h"
#include "core/api/strict_json.h"

namespace {

using nlohmann::json;

// The value as nlohmann builds it: a later duplicate key replaces an earlier.
json to_nlohmann(const mervak::JsonValue& v) {
    using Type = mervak::JsonValue::Type;
    switch (v.type()) {
        case Type::Null:
            return nullptr;
        case Type::Boolean:
            return v.as_bool();
        case Type::Unsigned:
            return v.as_unsigned();
        case Type::OtherNumber:
            return json::parse(v.text());
        case Type::String:
            return v.text();
        case Type::Array: {
            json out = json::array();
            for (const auto& item : v.items()) out.push_back(to_nlohmann(item));
            return out;
        }
        case Type::Object: {
            json out = json::object();
            for (const auto& [key, value] : v.members()) out[key] = to_nlohmann(value);
            return out;
        }
    }
    std::abort();
}

template <typename T>
void read_as(std::string_view text) {
    const auto parsed = mervak::read_record<T>(text);
    if (!parsed.ok() && parsed.error().empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto ours = mervak::parse_json_strict(text);
    const json theirs = json::parse(text.begin(), text.end(), nullptr, false);
    const bool refused_anyway =
        text.substr(0, 3) == "\xEF\xBB\xBF" || text.find('\0') != std::string_view::npos;

    if (ours) {
        if (refused_anyway || theirs.is_discarded() || to_nlohmann(*ours) != theirs) std::abort();
    } else if (!theirs.is_discarded() && !refused_anyway &&
               ours.error().find("recursion limit") == std::string::npos) {
        std::abort();
    }

    read_as<mervak::User>(text);
    read_as<mervak::Download>(text);
    read_as<mervak::Ping>(text);
    read_as<mervak::WebTicket>(text);
    read_as<mervak::LoginResult>(text);
    read_as<mervak::Wrap<mervak::User>>(text);
    read_as<mervak::Wrap<mervak::Download>>(text);
    read_as<mervak::ApiError>(text);
    read_as<mervak::AnyJson>(text);
    return 0;
}
