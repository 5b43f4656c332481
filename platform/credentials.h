// The operating system's credential store, one entry at a time. An entry is
// addressed by a service name and a user name and holds one secret text.
// Reading tells "there is no such entry" apart from every other failure,
// because a missing entry is the ordinary signed-out case.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace mervak::platform {

struct CredentialError {
    enum class Kind { NoEntry, Failed };

    Kind kind;
    // The store's own text, for diagnostics. Never holds the secret.
    std::string detail;

    bool is_no_entry() const { return kind == Kind::NoEntry; }
};

class CredentialEntry {
public:
    virtual ~CredentialEntry() = default;

    virtual std::variant<std::string, CredentialError> read() = 0;
    // Creates the entry or replaces its secret. nullopt is success.
    virtual std::optional<CredentialError> write(std::string_view secret) = 0;
    // NoEntry when there was nothing to delete. nullopt is success.
    virtual std::optional<CredentialError> remove() = 0;
};

class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    virtual std::variant<std::unique_ptr<CredentialEntry>, CredentialError> open(std::string_view service,
                                                                                 std::string_view user) = 0;
};

// The desktop's Secret Service (D-Bus), items in its default collection.
// Opening an entry connects to the service; with no service on the session
// bus every open fails.
std::unique_ptr<CredentialStore> secret_service_store();

}  // namespace mervak::platform
