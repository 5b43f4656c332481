// The API's answer readers on any failure answer: the first two bytes are the
// status, the rest the body. error_from_response never crashes and always
// gives an error with a code; every record reader either reads the body or
// says why not.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/api/api_client.h"
#include "core/api/records.h"

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

template <typename T>
void read_as(std::string_view body) {
    const auto parsed = mervak::read_record<T>(body);
    require(parsed.ok() || !parsed.error().empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const auto status = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
    const std::string_view body(reinterpret_cast<const char*>(data) + 2, size - 2);

    const mervak::CoreError error = mervak::error_from_response(status, body);
    require(!error.code().empty());
    // The server's own text is passed on as it is, even an empty one
    // ({"error": ""}); every other error has a message of the launcher's.
    require(!error.message().empty() || (error.kind() == mervak::ErrorKind::Api && error.text().empty()));

    read_as<mervak::ApiError>(body);
    read_as<mervak::User>(body);
    read_as<mervak::Download>(body);
    read_as<mervak::Ping>(body);
    read_as<mervak::WebTicket>(body);
    read_as<mervak::LoginResult>(body);
    read_as<mervak::Wrap<mervak::User>>(body);
    read_as<mervak::Wrap<mervak::Download>>(body);
    return 0;
}
