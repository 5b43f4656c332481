// The session token: held in memory for this run and, when the desktop's
// credential store allows, kept there so that the next start is signed in.
// The token is never logged, never handed to a page and never written to a
// file of ours.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <variant>

#include "core/error/error.h"
#include "platform/credentials.h"

namespace mervak {

// The credential-store entry of the session token.
inline constexpr std::string_view kTokenService = "mervak-launcher";
inline constexpr std::string_view kTokenUser = "oturum-jetonu";

// 32 to 256 ASCII letters and digits; nothing else is ever taken as a token.
bool is_valid_token(std::string_view text);

// Opens the token's entry afresh; no handle is kept between operations.
std::variant<std::unique_ptr<platform::CredentialEntry>, platform::CredentialError> token_entry(
    platform::CredentialStore& credentials);

class TokenStore {
public:
    // The store to start the run with, read from the desktop's Secret
    // Service. Never fails: a store that cannot be read leaves the run
    // signed out.
    static TokenStore load();
    static TokenStore load(std::shared_ptr<platform::CredentialStore> credentials);

    TokenStore(const TokenStore&) = delete;
    TokenStore& operator=(const TokenStore&) = delete;

    std::optional<std::string> token() const;
    bool has_token() const;
    // The token could not be read from or written to the credential store
    // in this run, so the session will not outlive it. Set only, never
    // cleared.
    bool is_memory_only() const;

    // BadResponse, with nothing changed, when the text is not a valid token.
    // A credential store that cannot take it is not an error: the token
    // works for this run and the store becomes memory-only.
    Status store(std::string_view token);
    // Forgets the token here, always, and deletes the stored entry. The
    // credential store's failure when the entry may still be there (it
    // could not be opened or deleted); nullopt when it is gone or there was
    // none. A caller that signs the user out must tell of the failure: the
    // next start would be signed in again.
    std::optional<platform::CredentialError> clear();
    void mark_memory_only();

private:
    TokenStore(std::shared_ptr<platform::CredentialStore> credentials, std::optional<std::string> token,
               bool memory_only);

    std::shared_ptr<platform::CredentialStore> credentials_;
    // Held by store() and clear() across the change in memory and the
    // credential-store call that follows it, so that the entry always ends
    // as the last change left memory: a sign-out racing a sign-in never
    // leaves a token stored that memory no longer holds, nor the reverse.
    // Readers never take it.
    std::mutex write_lock_;
    // Each of these guards one value and is held only to copy or assign it,
    // never across a credential-store call and never with the other.
    mutable std::shared_mutex token_lock_;
    std::optional<std::string> token_;
    mutable std::shared_mutex memory_only_lock_;
    bool memory_only_;
};

}  // namespace mervak
