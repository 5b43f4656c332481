// CoreError: the one error type of the launcher. Eleven kinds in a fixed
// order; the code of a kind is looked up by its position. Each kind has a
// stable snake_case code (pages test it) and a Turkish message for the user.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/base/result.h"

namespace mervak {

enum class ErrorKind : std::uint8_t {
    Network,
    BadResponse,
    Unauthorized,
    Api,
    UpdateRequired,
    RateLimited,
    BadServer,
    BadLink,
    BadPath,
    Keyring,
    Torrent,
};

class CoreError {
public:
    static CoreError network();
    static CoreError bad_response();
    static CoreError unauthorized();
    static CoreError api(std::string message);
    static CoreError update_required(std::optional<std::string> download_url);
    static CoreError rate_limited(std::uint64_t seconds);
    static CoreError bad_server(std::string reason);
    static CoreError bad_link();
    static CoreError bad_path(std::string reason);
    static CoreError keyring();
    static CoreError torrent(std::string reason);

    // Maps a failure of the HTTPS client (a libcurl result code) to an error:
    // a failure to decode the answer's body is BadResponse, everything else
    // is Network. libcurl's own text is dropped.
    static CoreError from_transport(int curl_code);

    ErrorKind kind() const { return kind_; }
    std::string code() const;
    std::string message() const;
    // Diagnostic form: Network, Api("..."), UpdateRequired { download_url: Some("...") }, ...
    std::string debug() const;

    // Payload text of Api, BadServer, BadPath and Torrent (empty otherwise).
    const std::string& text() const { return text_; }
    const std::optional<std::string>& download_url() const { return download_url_; }
    std::uint64_t seconds() const { return seconds_; }

    bool operator==(const CoreError&) const = default;

private:
    explicit CoreError(ErrorKind kind) : kind_(kind) {}

    ErrorKind kind_;
    std::string text_;
    std::optional<std::string> download_url_;
    std::uint64_t seconds_ = 0;
};

// Core operations fail with a CoreError unless they name another error.
template <typename T, typename E = CoreError>
class Result;

using Status = Result<Unit>;

inline Status ok_status() {
    return Unit{};
}

}  // namespace mervak
