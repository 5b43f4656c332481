// TokenStore against the desktop's real Secret Service (gnome-keyring inside
// the test session). The entry is inspected and planted with secret-tool, a
// client of its own, so these tests see what another program would see.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "core/signin/token_store.h"
#include "platform/credentials.h"
#include "tests/support/private_keyring.h"

namespace mervak {
namespace {

const std::string kToken = "Q8w7E6r5T4y3U2i1O0p9A8s7D6f5G4h3";
const std::string kOtherToken = std::string(128, 'k') + std::string(128, '7');

constexpr const char* kAttributes = " service mervak-launcher user oturum-jetonu";

struct Command {
    int status;
    std::string output;
};

Command run(const std::string& command, const std::string& input = {}) {
    const bool writes = !input.empty();
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), writes ? "w" : "r");
    if (pipe == nullptr) {
        return {-1, {}};
    }
    std::string output;
    if (writes) {
        std::fwrite(input.data(), 1, input.size(), pipe);
    } else {
        char buffer[512];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            output.append(buffer, got);
        }
    }
    return {pclose(pipe), output};
}

// The entry's secret as another client reads it, or nullopt when none.
std::optional<std::string> stored_secret() {
    const auto result = run(std::string("secret-tool lookup") + kAttributes);
    if (result.status != 0) {
        return std::nullopt;
    }
    return result.output;
}

void plant_secret(const std::string& secret) {
    ASSERT_EQ(run(std::string("secret-tool store --label=test") + kAttributes, secret).status, 0);
    ASSERT_EQ(stored_secret(), secret);
}

// The number of items for the pair: a store must replace, never add.
int item_count() {
    const auto result = run(std::string("secret-tool search --all") + kAttributes);
    int count = 0;
    for (std::size_t at = 0; (at = result.output.find("secret = ", at)) != std::string::npos; ++at) {
        ++count;
    }
    return count;
}

class SecretServiceTokenStore : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run inside scripts/with-session";
        run(std::string("secret-tool clear") + kAttributes);
        ASSERT_EQ(stored_secret(), std::nullopt);
    }
    void TearDown() override { run(std::string("secret-tool clear") + kAttributes); }
};

TEST_F(SecretServiceTokenStore, StoredTokenIsLoadedByTheNextRun) {
    {
        auto first = TokenStore::load();
        EXPECT_FALSE(first.has_token());
        EXPECT_FALSE(first.is_memory_only());
        ASSERT_TRUE(first.store(kToken).ok());
        EXPECT_FALSE(first.is_memory_only());
        EXPECT_EQ(stored_secret(), kToken);
    }
    const auto next = TokenStore::load();
    EXPECT_EQ(next.token(), kToken);
    EXPECT_FALSE(next.is_memory_only());
}

TEST_F(SecretServiceTokenStore, StoreReplacesTheEntry) {
    auto store = TokenStore::load();
    ASSERT_TRUE(store.store(kToken).ok());
    ASSERT_TRUE(store.store(kOtherToken).ok());
    EXPECT_EQ(stored_secret(), kOtherToken);
    EXPECT_EQ(item_count(), 1);
    EXPECT_EQ(TokenStore::load().token(), kOtherToken);
}

TEST_F(SecretServiceTokenStore, RefusedTokenLeavesTheEntryAlone) {
    plant_secret(kToken);
    auto store = TokenStore::load();
    const auto refused = store.store(std::string(20, 'a') + "." + std::string(20, 'b'));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), CoreError::bad_response());
    EXPECT_EQ(store.token(), kToken);
    EXPECT_EQ(stored_secret(), kToken);
}

TEST_F(SecretServiceTokenStore, ClearDeletesTheEntry) {
    plant_secret(kToken);
    auto store = TokenStore::load();
    ASSERT_TRUE(store.has_token());
    EXPECT_FALSE(store.clear().has_value());
    EXPECT_FALSE(store.has_token());
    EXPECT_EQ(stored_secret(), std::nullopt);
    const auto next = TokenStore::load();
    EXPECT_FALSE(next.has_token());
    EXPECT_FALSE(next.is_memory_only());
}

TEST_F(SecretServiceTokenStore, ClearWithoutAnEntryIsSilent) {
    auto store = TokenStore::load();
    EXPECT_FALSE(store.clear().has_value());
    EXPECT_FALSE(store.has_token());
    EXPECT_FALSE(store.is_memory_only());
}

TEST_F(SecretServiceTokenStore, InvalidStoredSecretIsDeletedAtLoad) {
    for (const std::string& bad :
         {std::string("eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl"), std::string(31, 'a'),
          std::string(257, 'a'), std::string(40, 'a') + "\xc4\xb1"}) {
        SCOPED_TRACE(bad);
        plant_secret(bad);
        const auto store = TokenStore::load();
        EXPECT_FALSE(store.has_token());
        EXPECT_FALSE(store.is_memory_only());
        EXPECT_EQ(stored_secret(), std::nullopt);
    }
}

TEST_F(SecretServiceTokenStore, EntryOperationsTellNoEntryApart) {
    const auto store = platform::secret_service_store();
    auto opened = token_entry(*store);
    auto* entry = std::get_if<std::unique_ptr<platform::CredentialEntry>>(&opened);
    ASSERT_NE(entry, nullptr) << std::get<platform::CredentialError>(opened).detail;

    auto missing = (*entry)->read();
    ASSERT_TRUE(std::holds_alternative<platform::CredentialError>(missing));
    EXPECT_TRUE(std::get<platform::CredentialError>(missing).is_no_entry());
    const auto nothing_removed = (*entry)->remove();
    ASSERT_TRUE(nothing_removed.has_value());
    EXPECT_TRUE(nothing_removed->is_no_entry());

    EXPECT_EQ((*entry)->write(kToken), std::nullopt);
    auto read = (*entry)->read();
    ASSERT_TRUE(std::holds_alternative<std::string>(read));
    EXPECT_EQ(std::get<std::string>(read), kToken);
    EXPECT_EQ((*entry)->remove(), std::nullopt);
    EXPECT_EQ(stored_secret(), std::nullopt);
}

// With no Secret Service reachable the entry cannot be opened: the run
// starts signed out without the memory-only mark, and a sign-in then works
// for this run only. The child process gets a bus address that leads
// nowhere before anything has connected.
TEST_F(SecretServiceTokenStore, NoServiceOnTheBus) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/mervak-bus", 1);
            auto store = TokenStore::load();
            bool ok = !store.has_token() && !store.is_memory_only();
            ok = ok && store.store(kToken).ok() && store.token() == kToken && store.is_memory_only();
            // Whether an entry is left there cannot be known: that is a failure.
            const auto cleared = store.clear();
            ok = ok && cleared && !cleared->is_no_entry();
            ok = ok && !store.has_token() && store.is_memory_only();
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(stored_secret(), std::nullopt);
}

// A locked keyring whose unlock prompt cannot appear (or is dismissed)
// still holds the entry: its secret cannot be read, which must not pass for
// the signed-out case.
TEST(SecretServiceLockedKeyring, EntryThatCannotBeUnlockedIsAReadFailure) {
    if (!test::in_private_keyring()) {
        EXPECT_EQ(test::rerun_in_private_keyring(), 0);
        return;
    }
    const auto store = platform::secret_service_store();
    auto opened = token_entry(*store);
    auto* entry = std::get_if<std::unique_ptr<platform::CredentialEntry>>(&opened);
    ASSERT_NE(entry, nullptr) << std::get<platform::CredentialError>(opened).detail;
    ASSERT_EQ((*entry)->write(kToken), std::nullopt);
    ASSERT_TRUE(test::lock_keyring());

    auto read = (*entry)->read();
    ASSERT_TRUE(std::holds_alternative<platform::CredentialError>(read));
    EXPECT_FALSE(std::get<platform::CredentialError>(read).is_no_entry());
    const auto loaded = TokenStore::load();
    EXPECT_FALSE(loaded.has_token());
    EXPECT_TRUE(loaded.is_memory_only());
}

// Signing out while the keyring is locked cannot delete the entry: the token
// is forgotten here, but the failure is told, never passed off as "no entry",
// because the next start would be signed in again.
TEST(SecretServiceLockedKeyring, ClearThatCannotDeleteTheEntryIsAFailure) {
    if (!test::in_private_keyring()) {
        EXPECT_EQ(test::rerun_in_private_keyring(), 0);
        return;
    }
    auto store = TokenStore::load();
    ASSERT_TRUE(store.store(kToken).ok());
    ASSERT_TRUE(test::lock_keyring());

    const auto cleared = store.clear();
    ASSERT_TRUE(cleared.has_value());
    EXPECT_FALSE(cleared->is_no_entry());
    EXPECT_FALSE(store.has_token());
    // The entry is still there, locked.
    const auto credentials = platform::secret_service_store();
    auto opened = token_entry(*credentials);
    auto* entry = std::get_if<std::unique_ptr<platform::CredentialEntry>>(&opened);
    ASSERT_NE(entry, nullptr);
    auto read = (*entry)->read();
    ASSERT_TRUE(std::holds_alternative<platform::CredentialError>(read));
    EXPECT_FALSE(std::get<platform::CredentialError>(read).is_no_entry());
}

}  // namespace
}  // namespace mervak
