// The credential store on the Secret Service through libsecret. An entry is
// an item of the default collection whose attributes "service" and "user"
// hold the pair it is addressed by, so `secret-tool lookup service S user U`
// finds it too.
#include <string>
#include <utility>

#include <libsecret/secret.h>

#include "platform/credentials.h"

namespace mervak::platform {
namespace {

// Items are matched on the two attributes alone, so an entry written by
// another client for the same pair is the same entry.
const SecretSchema* credential_schema() {
    static const SecretSchema* const schema =
        secret_schema_new("mervak.Credential", SECRET_SCHEMA_DONT_MATCH_NAME, "service",
                          SECRET_SCHEMA_ATTRIBUTE_STRING, "user", SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr);
    return schema;
}

CredentialError failed(GError* error) {
    CredentialError result{CredentialError::Kind::Failed,
                           error != nullptr ? error->message : "bilinmeyen hata"};
    g_clear_error(&error);
    return result;
}

class SecretServiceEntry final : public CredentialEntry {
public:
    SecretServiceEntry(SecretService* service, std::string_view service_name, std::string_view user)
        : service_(service), service_name_(service_name), user_(user) {}
    ~SecretServiceEntry() override { g_object_unref(service_); }
    SecretServiceEntry(const SecretServiceEntry&) = delete;
    SecretServiceEntry& operator=(const SecretServiceEntry&) = delete;

    std::variant<std::string, CredentialError> read() override {
        GHashTable* attributes = this->attributes();
        GError* error = nullptr;
        SecretValue* value =
            secret_service_lookup_sync(service_, credential_schema(), attributes, nullptr, &error);
        g_hash_table_unref(attributes);
        if (error != nullptr) {
            return failed(error);
        }
        if (value == nullptr) {
            return missing_or_locked();
        }
        gsize size = 0;
        const gchar* bytes = secret_value_get(value, &size);
        std::string secret(bytes, size);
        secret_value_unref(value);
        return secret;
    }

    std::optional<CredentialError> write(std::string_view secret) override {
        GHashTable* attributes = this->attributes();
        SecretValue* value =
            secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
        const std::string label = service_name_ + " (" + user_ + ")";
        GError* error = nullptr;
        const gboolean stored =
            secret_service_store_sync(service_, credential_schema(), attributes, SECRET_COLLECTION_DEFAULT,
                                      label.c_str(), value, nullptr, &error);
        secret_value_unref(value);
        g_hash_table_unref(attributes);
        if (!stored) {
            return failed(error);
        }
        return std::nullopt;
    }

    std::optional<CredentialError> remove() override {
        GHashTable* attributes = this->attributes();
        GError* error = nullptr;
        const gboolean removed =
            secret_service_clear_sync(service_, credential_schema(), attributes, nullptr, &error);
        g_hash_table_unref(attributes);
        if (error != nullptr) {
            return failed(error);
        }
        if (!removed) {
            return missing_or_locked();
        }
        return std::nullopt;
    }

private:
    // A lookup or a deletion also comes back empty-handed when the item
    // exists but stays locked (its unlock prompt dismissed or impossible).
    // Its secret could not be read or deleted then, which is not the same
    // as there being no entry.
    CredentialError missing_or_locked() {
        GHashTable* attributes = this->attributes();
        GError* error = nullptr;
        GList* items = secret_service_search_sync(service_, credential_schema(), attributes,
                                                  SECRET_SEARCH_NONE, nullptr, &error);
        g_hash_table_unref(attributes);
        if (error != nullptr) {
            return failed(error);
        }
        const bool locked = items != nullptr;
        g_list_free_full(items, g_object_unref);
        if (locked) {
            return CredentialError{CredentialError::Kind::Failed, "kayıt kilitli"};
        }
        return CredentialError{CredentialError::Kind::NoEntry, "kayıt yok"};
    }

    GHashTable* attributes() const {
        return secret_attributes_build(credential_schema(), "service", service_name_.c_str(), "user",
                                       user_.c_str(), nullptr);
    }

    SecretService* service_;
    std::string service_name_;
    std::string user_;
};

class SecretServiceStore final : public CredentialStore {
public:
    std::variant<std::unique_ptr<CredentialEntry>, CredentialError> open(std::string_view service,
                                                                         std::string_view user) override {
        if (service.empty() || user.empty()) {
            return CredentialError{CredentialError::Kind::Failed, "servis ve kullanıcı adı boş olamaz"};
        }
        // A connection of its own for every entry: nothing of the service
        // outlives the operation that needed it.
        GError* error = nullptr;
        SecretService* connection = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr,
                                                             SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
        if (connection == nullptr) {
            return failed(error);
        }
        return std::make_unique<SecretServiceEntry>(connection, service, user);
    }
};

}  // namespace

std::unique_ptr<CredentialStore> secret_service_store() {
    return std::make_unique<SecretServiceStore>();
}

}  // namespace mervak::platform
