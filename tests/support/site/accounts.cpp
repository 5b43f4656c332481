#include "tests/support/site/accounts.h"

#include <array>
#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace mervak::test {
namespace {

std::string random_bytes(std::size_t n) {
    std::string bytes(n, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(n)) != 1) {
        throw std::runtime_error("test site: no random bytes");
    }
    return bytes;
}

// Letters and digits, evenly drawn (bytes of 248 and above are dropped: 248 = 4 * 62).
std::string random_alnum(std::size_t n) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string out;
    while (out.size() < n) {
        for (const unsigned char b : random_bytes(n)) {
            if (b < 248 && out.size() < n) {
                out += alphabet[b % 62];
            }
        }
    }
    return out;
}

}  // namespace

std::string lower_hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
    return out;
}

nlohmann::json SiteUser::to_json() const {
    return {{"id", id},
            {"username", username},
            {"display_name", display_name},
            {"email", email},
            {"role", role},
            {"avatar", avatar ? nlohmann::json(*avatar) : nlohmann::json(nullptr)}};
}

std::string sha256_hex(std::string_view text) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    if (EVP_Digest(text.data(), text.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("test site: SHA-256 failed");
    }
    return lower_hex({reinterpret_cast<const char*>(digest.data()), size});
}

std::string SiteAccounts::issue_code(const std::string& state, const std::string& challenge) {
    auto code = lower_hex(random_bytes(32));
    std::lock_guard lock(mutex_);
    codes_[code] = {state, challenge};
    return code;
}

std::optional<std::string> SiteAccounts::exchange(const std::string& code, const std::string& state,
                                                  const std::string& verifier, ExchangeRefusal* why) {
    Authorisation authorisation;
    {
        std::lock_guard lock(mutex_);
        const auto it = codes_.find(code);
        if (it == codes_.end()) {
            *why = ExchangeRefusal::UnknownCode;
            return std::nullopt;
        }
        // One attempt per code, whatever its outcome: a guessed verifier
        // cannot be tried twice.
        authorisation = std::move(it->second);
        codes_.erase(it);
    }
    if (state != authorisation.state) {
        *why = ExchangeRefusal::StateMismatch;
        return std::nullopt;
    }
    if (sha256_hex(verifier) != authorisation.challenge) {
        *why = ExchangeRefusal::VerifierMismatch;
        return std::nullopt;
    }
    return issue_token();
}

std::string SiteAccounts::issue_token() {
    auto token = random_alnum(48);
    std::lock_guard lock(mutex_);
    tokens_.insert(token);
    return token;
}

bool SiteAccounts::has_token(const std::string& token) const {
    std::lock_guard lock(mutex_);
    return tokens_.count(token) > 0;
}

void SiteAccounts::revoke(const std::string& token) {
    std::lock_guard lock(mutex_);
    tokens_.erase(token);
}

std::string SiteAccounts::issue_ticket() {
    auto ticket = random_alnum(32);
    std::lock_guard lock(mutex_);
    tickets_[ticket] = std::chrono::steady_clock::now() + ticket_lifetime;
    return ticket;
}

std::optional<std::string> SiteAccounts::redeem_ticket(const std::string& ticket) {
    auto session = random_alnum(32);
    std::lock_guard lock(mutex_);
    const auto it = tickets_.find(ticket);
    if (it == tickets_.end()) {
        return std::nullopt;
    }
    const bool fresh = std::chrono::steady_clock::now() < it->second;
    tickets_.erase(it);
    if (!fresh) {
        return std::nullopt;
    }
    web_sessions_.insert(session);
    return session;
}

bool SiteAccounts::has_web_session(const std::string& id) const {
    std::lock_guard lock(mutex_);
    return web_sessions_.count(id) > 0;
}

void SiteAccounts::reset() {
    std::lock_guard lock(mutex_);
    codes_.clear();
    tokens_.clear();
    tickets_.clear();
    web_sessions_.clear();
}

}  // namespace mervak::test
