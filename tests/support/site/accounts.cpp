/*
 * Keeps four stores under one mutex: one-time codes with the state and challenge they were issued
 * for, session tokens, tickets with their expiry, and web session ids. A code becomes a token
 * through exchange and a ticket becomes a web session through redeem_ticket; both remove what they
 * were given before judging it. Random values are made outside the lock, which is taken only to
 * read or change a store.
 */
#include "tests/support/site/accounts.h"

#include "tests/support/site/secrets.h"

namespace mervak::test {

nlohmann::json SiteUser::to_json() const {
    return {{"id", id},
            {"username", username},
            {"display_name", display_name},
            {"email", email},
            {"role", role},
            {"avatar", avatar ? nlohmann::json(*avatar) : nlohmann::json(nullptr)}};
}

std::string SiteAccounts::issue_code(const std::string& state, const std::string& challenge) {
    // 32 random bytes in lower-case hex give the 64 characters; a code equal to one already stored
    // would replace its authorisation.
    auto code = lower_hex(random_bytes(32));
    std::lock_guard lock(mutex_);
    codes_[code] = {state, challenge};
    return code;
}

std::optional<std::string> SiteAccounts::exchange(const std::string& code, const std::string& state,
                                                  const std::string& verifier, ExchangeRefusal* why) {
    // The checks below run on this copy after the lock is released, and a second exchange of the
    // same code already finds it gone.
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
    // The stored challenge must be the lower-case hex SHA-256 of the verifier; a challenge kept in
    // any other form never matches.
    if (sha256_hex(verifier) != authorisation.challenge) {
        *why = ExchangeRefusal::VerifierMismatch;
        return std::nullopt;
    }
    // issue_token takes the lock itself, and std::mutex is not recursive, so it is called only
    // after the scope above has ended.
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
    {
        std::lock_guard lock(mutex_);
        const auto it = tickets_.find(ticket);
        if (it == tickets_.end()) {
            return std::nullopt;
        }
        // A ticket issued at time t is accepted strictly before t + 60 s; exactly at that instant
        // it is already stale, and it is removed either way.
        const bool fresh = std::chrono::steady_clock::now() < it->second;
        tickets_.erase(it);
        if (!fresh) {
            return std::nullopt;
        }
    }
    // Called outside the lock because open_web_session locks the mutex itself.
    return open_web_session();
}

std::string SiteAccounts::open_web_session() {
    auto session = random_alnum(32);
    std::lock_guard lock(mutex_);
    web_sessions_.insert(session);
    return session;
}

bool SiteAccounts::has_web_session(const std::string& id) const {
    std::lock_guard lock(mutex_);
    return web_sessions_.count(id) > 0;
}

// The user is kept; only what was issued for them is forgotten.
void SiteAccounts::reset() {
    std::lock_guard lock(mutex_);
    codes_.clear();
    tokens_.clear();
    tickets_.clear();
    web_sessions_.clear();
}

}  // namespace mervak::test
