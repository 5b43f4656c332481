// The site's one user and everything that signs them in: the one-time codes
// of the allow page, the launcher's session tokens, the one-time tickets that
// open a web session, and the web sessions themselves.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace mervak::test {

struct SiteUser {
    std::uint64_t id = 7;
    std::string username = "deneme";
    std::string display_name = "Deneme Oyuncu";
    std::string email = "deneme@mervak.test";
    std::string role = "oyuncu";
    std::optional<std::string> avatar;

    // The User record of the API ("avatar" null when there is none).
    nlohmann::json to_json() const;
};

// Why a code exchange was refused.
enum class ExchangeRefusal { UnknownCode, StateMismatch, VerifierMismatch };

class SiteAccounts {
public:
    explicit SiteAccounts(SiteUser user) : user_(std::move(user)) {}

    const SiteUser& user() const { return user_; }

    // A new one-time code (64 lower-case hexadecimal characters) for the
    // sign-in that carried `state` and `challenge`.
    std::string issue_code(const std::string& state, const std::string& challenge);
    // Takes the code out, used or not, and checks the sign-in's state and the
    // verifier against what its authorisation carried. On success: a new token.
    std::optional<std::string> exchange(const std::string& code, const std::string& state,
                                        const std::string& verifier, ExchangeRefusal* why);

    // A new session token of letters and digits.
    std::string issue_token();
    bool has_token(const std::string& token) const;
    void revoke(const std::string& token);

    // A new one-time ticket for a web session, valid for ticket_lifetime.
    std::string issue_ticket();
    // Takes the ticket out; a new web session's id when it was valid.
    std::optional<std::string> redeem_ticket(const std::string& ticket);
    // A new web session's id, for a browser the site signs in itself.
    std::string open_web_session();
    bool has_web_session(const std::string& id) const;

    // Forgets every code, token, ticket and web session.
    void reset();

    static constexpr std::chrono::seconds ticket_lifetime{60};

private:
    struct Authorisation {
        std::string state;
        std::string challenge;
    };

    const SiteUser user_;
    mutable std::mutex mutex_;
    std::map<std::string, Authorisation> codes_;
    std::set<std::string> tokens_;
    std::map<std::string, std::chrono::steady_clock::time_point> tickets_;
    std::set<std::string> web_sessions_;
};

}  // namespace mervak::test
