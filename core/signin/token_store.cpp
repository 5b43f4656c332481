/*
 * Keeps the session token in memory for the run and mirrors it into a credential-store entry that
 * is reopened for every operation. load() reads the entry once at start and deletes stored text
 * that fails is_valid_token. store() and clear() hold write_lock_ while they change memory first
 * and then write or remove the entry. Readers take only the shared lock around the value they
 * copy.
 */
#include "core/signin/token_store.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace mervak {

// Lengths are in bytes, and since only ASCII letters and digits pass, each byte is one character.
// A 31-byte text, or one with "-" or "_", is refused.
bool is_valid_token(std::string_view text) {
    return text.size() >= 32 && text.size() <= 256 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
           });
}

std::variant<std::unique_ptr<platform::CredentialEntry>, platform::CredentialError> token_entry(
    platform::CredentialStore& credentials) {
    return credentials.open(kTokenService, kTokenUser);
}

TokenStore TokenStore::load() {
    return load(platform::secret_service_store());
}

TokenStore TokenStore::load(std::shared_ptr<platform::CredentialStore> credentials) {
    auto opened = token_entry(*credentials);
    auto* entry = std::get_if<std::unique_ptr<platform::CredentialEntry>>(&opened);
    if (entry == nullptr) {
        return TokenStore(std::move(credentials), std::nullopt, false);
    }
    auto secret = (*entry)->read();
    if (auto* text = std::get_if<std::string>(&secret)) {
        if (is_valid_token(*text)) {
            return TokenStore(std::move(credentials), std::move(*text), false);
        }
        // Whatever put it there, it can never be sent as a token.
        (void)(*entry)->remove();
        return TokenStore(std::move(credentials), std::nullopt, false);
    }
    // A missing entry is an ordinary signed-out start. Any other read failure starts the run
    // memory-only. An entry that cannot even be opened leaves memory_only false.
    const bool no_entry = std::get<platform::CredentialError>(secret).is_no_entry();
    return TokenStore(std::move(credentials), std::nullopt, !no_entry);
}

TokenStore::TokenStore(std::shared_ptr<platform::CredentialStore> credentials,
                       std::optional<std::string> token, bool memory_only)
    : credentials_(std::move(credentials)), token_(std::move(token)), memory_only_(memory_only) {}

std::optional<std::string> TokenStore::token() const {
    std::shared_lock lock(token_lock_);
    return token_;
}

bool TokenStore::has_token() const {
    std::shared_lock lock(token_lock_);
    return token_.has_value();
}

bool TokenStore::is_memory_only() const {
    std::shared_lock lock(memory_only_lock_);
    return memory_only_;
}

Status TokenStore::store(std::string_view token) {
    if (!is_valid_token(token)) {
        return CoreError::bad_response();
    }
    std::lock_guard writing(write_lock_);
    {
        std::unique_lock lock(token_lock_);
        token_ = std::string(token);
    }
    // Memory already holds the new token. A failed open, or a write whose result holds an error,
    // only marks the run memory-only, and store() still reports success.
    auto opened = token_entry(*credentials_);
    auto* entry = std::get_if<std::unique_ptr<platform::CredentialEntry>>(&opened);
    if (entry == nullptr || (*entry)->write(token).has_value()) {
        mark_memory_only();
    }
    return ok_status();
}

std::optional<platform::CredentialError> TokenStore::clear() {
    std::lock_guard writing(write_lock_);
    {
        std::unique_lock lock(token_lock_);
        token_.reset();
    }
    auto opened = token_entry(*credentials_);
    auto* entry = std::get_if<std::unique_ptr<platform::CredentialEntry>>(&opened);
    if (entry == nullptr) {
        // The entry could not be opened, so it may still hold the old token. The open error goes
        // back to the caller.
        return std::get<platform::CredentialError>(std::move(opened));
    }
    auto removed = (*entry)->remove();
    // Removing an entry that was never there counts as success, so clearing twice reports nothing.
    if (removed && removed->is_no_entry()) {
        return std::nullopt;
    }
    return removed;
}

void TokenStore::mark_memory_only() {
    std::unique_lock lock(memory_only_lock_);
    memory_only_ = true;
}

}  // namespace mervak
