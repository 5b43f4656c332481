// TokenStore over a credential store whose failures can be switched on: the
// real Secret Service cannot be made to refuse an open, a read or a write on
// demand. The behaviour against the real service is in the integration test.
#include "core/signin/token_store.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/wait_until.h"

namespace mervak {
namespace {

using platform::CredentialEntry;
using platform::CredentialError;
using platform::CredentialStore;

// One entry in memory, with a switch for each failure.
struct FakeVault {
    std::optional<std::string> secret;
    bool open_fails = false;
    bool read_fails = false;
    bool write_fails = false;
    bool remove_fails = false;
    std::vector<std::pair<std::string, std::string>> opened;
    int removals = 0;
};

class FakeEntry final : public CredentialEntry {
public:
    explicit FakeEntry(FakeVault& vault) : vault_(vault) {}

    std::variant<std::string, CredentialError> read() override {
        if (vault_.read_fails) {
            return CredentialError{CredentialError::Kind::Failed, "okuma hatası"};
        }
        if (!vault_.secret) {
            return CredentialError{CredentialError::Kind::NoEntry, ""};
        }
        return *vault_.secret;
    }
    std::optional<CredentialError> write(std::string_view secret) override {
        if (vault_.write_fails) {
            return CredentialError{CredentialError::Kind::Failed, "yazma hatası"};
        }
        vault_.secret = std::string(secret);
        return std::nullopt;
    }
    std::optional<CredentialError> remove() override {
        ++vault_.removals;
        if (vault_.remove_fails) {
            return CredentialError{CredentialError::Kind::Failed, "silme hatası"};
        }
        if (!vault_.secret) {
            return CredentialError{CredentialError::Kind::NoEntry, ""};
        }
        vault_.secret.reset();
        return std::nullopt;
    }

private:
    FakeVault& vault_;
};

class FakeStore final : public CredentialStore {
public:
    explicit FakeStore(FakeVault& vault) : vault_(vault) {}

    std::variant<std::unique_ptr<CredentialEntry>, CredentialError> open(std::string_view service,
                                                                         std::string_view user) override {
        vault_.opened.emplace_back(service, user);
        if (vault_.open_fails) {
            return CredentialError{CredentialError::Kind::Failed, "açılamadı"};
        }
        return std::make_unique<FakeEntry>(vault_);
    }

private:
    FakeVault& vault_;
};

TokenStore load(FakeVault& vault) {
    return TokenStore::load(std::make_shared<FakeStore>(vault));
}

const std::string kToken = "A1b2C3d4E5f6G7h8I9j0K1l2M3n4O5p6";
const std::string kOtherToken(64, 'z');

TEST(IsValidToken, LengthAndAlphabet) {
    const std::vector<std::pair<std::string, bool>> rows = {
        {std::string(32, 'a'), true},
        {std::string(256, '9'), true},
        {kToken, true},
        {std::string(31, 'a'), false},
        {std::string(257, 'a'), false},
        {"", false},
        {std::string(40, 'a') + "-", false},
        {std::string(40, 'a') + ".", false},
        {std::string(40, 'a') + "_", false},
        {"eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJlc2lnbmF0dXJl", false},
        {std::string(40, 'a') + " ", false},
        {std::string(40, 'a') + "\xc4\xb1", false},
        {std::string(40, 'a') + std::string(1, '\0'), false},
    };
    for (const auto& [text, valid] : rows) {
        EXPECT_EQ(is_valid_token(text), valid) << text;
    }
}

TEST(TokenStoreLoad, EveryOutcomeOfTheEntry) {
    struct Row {
        const char* name;
        void (*setup)(FakeVault&);
        std::optional<std::string> token;
        bool memory_only;
        bool entry_kept;
    };
    const std::vector<Row> rows = {
        {"valid secret", [](FakeVault& v) { v.secret = kToken; }, kToken, false, true},
        {"no entry", [](FakeVault&) {}, std::nullopt, false, false},
        {"entry cannot be opened",
         [](FakeVault& v) {
             v.open_fails = true;
             v.secret = kToken;
         },
         std::nullopt, false, true},
        {"read error",
         [](FakeVault& v) {
             v.read_fails = true;
             v.secret = kToken;
         },
         std::nullopt, true, true},
        {"invalid secret", [](FakeVault& v) { v.secret = "kisa"; }, std::nullopt, false, false},
        {"signed three-part token",
         [](FakeVault& v) { v.secret = std::string(40, 'a') + "." + std::string(40, 'b'); }, std::nullopt,
         false, false},
        {"invalid secret that cannot be deleted",
         [](FakeVault& v) {
             v.secret = "kisa";
             v.remove_fails = true;
         },
         std::nullopt, false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FakeVault vault;
        row.setup(vault);
        const auto store = load(vault);
        EXPECT_EQ(store.token(), row.token);
        EXPECT_EQ(store.has_token(), row.token.has_value());
        EXPECT_EQ(store.is_memory_only(), row.memory_only);
        EXPECT_EQ(vault.secret.has_value(), row.entry_kept);
        for (const auto& [service, user] : vault.opened) {
            EXPECT_EQ(service, "mervak-launcher");
            EXPECT_EQ(user, "oturum-jetonu");
        }
    }
}

TEST(TokenStoreStore, InvalidTokenChangesNothing) {
    FakeVault vault;
    auto store = load(vault);
    ASSERT_TRUE(store.store(kToken).ok());
    const auto opens = vault.opened.size();
    for (const std::string& bad :
         {std::string(31, 'a'), std::string(257, 'a'), std::string(20, 'a') + "-" + std::string(20, 'b'),
          std::string(20, 'a') + "." + std::string(20, 'b'),
          std::string(20, 'a') + "_" + std::string(20, 'b')}) {
        const auto result = store.store(bad);
        ASSERT_FALSE(result.ok()) << bad;
        EXPECT_EQ(result.error(), CoreError::bad_response());
    }
    EXPECT_EQ(store.token(), kToken);
    EXPECT_EQ(vault.secret, kToken);
    EXPECT_EQ(vault.opened.size(), opens);
    EXPECT_FALSE(store.is_memory_only());
}

TEST(TokenStoreStore, WritesTheEntry) {
    FakeVault vault;
    auto store = load(vault);
    ASSERT_TRUE(store.store(kToken).ok());
    ASSERT_TRUE(store.store(kOtherToken).ok());
    EXPECT_EQ(store.token(), kOtherToken);
    EXPECT_EQ(vault.secret, kOtherToken);
    EXPECT_FALSE(store.is_memory_only());
}

TEST(TokenStoreStore, UnusableCredentialStoreMakesTheSessionMemoryOnlyForGood) {
    for (const bool open_fails : {true, false}) {
        SCOPED_TRACE(open_fails ? "entry cannot be opened" : "write fails");
        FakeVault vault;
        auto store = load(vault);
        vault.open_fails = open_fails;
        vault.write_fails = !open_fails;

        ASSERT_TRUE(store.store(kToken).ok());
        EXPECT_EQ(store.token(), kToken);
        EXPECT_TRUE(store.is_memory_only());
        EXPECT_FALSE(vault.secret.has_value());

        // The store works again: the flag stays.
        vault.open_fails = false;
        vault.write_fails = false;
        ASSERT_TRUE(store.store(kOtherToken).ok());
        EXPECT_EQ(vault.secret, kOtherToken);
        EXPECT_TRUE(store.is_memory_only());

        EXPECT_FALSE(store.clear().has_value());
        EXPECT_FALSE(store.has_token());
        EXPECT_TRUE(store.is_memory_only());
    }
}

TEST(TokenStoreLoad, ReadErrorFlagSurvivesStoreAndClear) {
    FakeVault vault;
    vault.read_fails = true;
    auto store = load(vault);
    ASSERT_TRUE(store.is_memory_only());
    ASSERT_TRUE(store.store(kToken).ok());
    (void)store.clear();
    EXPECT_TRUE(store.is_memory_only());
}

// The token is forgotten whatever the entry does; a failure is reported
// whenever the entry may still be there, "no entry" is none.
TEST(TokenStoreClear, ForgetsTheTokenAndReportsAnEntryLeftBehind) {
    struct Row {
        const char* name;
        void (*setup)(FakeVault&);
        std::optional<std::string> failure;
    };
    const std::vector<Row> rows = {
        {"entry present", [](FakeVault&) {}, std::nullopt},
        {"no entry", [](FakeVault& v) { v.secret.reset(); }, std::nullopt},
        {"entry cannot be opened", [](FakeVault& v) { v.open_fails = true; }, "açılamadı"},
        {"deletion fails", [](FakeVault& v) { v.remove_fails = true; }, "silme hatası"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FakeVault vault;
        auto store = load(vault);
        ASSERT_TRUE(store.store(kToken).ok());
        row.setup(vault);
        const auto failure = store.clear();
        EXPECT_EQ(failure.has_value(), row.failure.has_value());
        if (failure && row.failure) {
            EXPECT_FALSE(failure->is_no_entry());
            EXPECT_EQ(failure->detail, *row.failure);
        }
        EXPECT_FALSE(store.has_token());
        EXPECT_EQ(store.token(), std::nullopt);
        EXPECT_FALSE(store.is_memory_only());
        if (!vault.open_fails && !vault.remove_fails) {
            EXPECT_FALSE(vault.secret.has_value());
        }
    }
}

// One entry that several threads use at once. A hook, run once inside a
// write or a deletion before it takes effect, lets a test start another
// operation in the middle of it.
struct SharedVault {
    std::mutex mutex;
    std::optional<std::string> secret;
    std::function<void()> during_write;
    std::function<void()> during_remove;

    void run(std::function<void()>& hook) {
        std::function<void()> once;
        {
            std::lock_guard lock(mutex);
            once = std::exchange(hook, nullptr);
        }
        if (once) once();
    }
    void set(std::optional<std::string> value) {
        std::lock_guard lock(mutex);
        secret = std::move(value);
    }
};

class SharedEntry final : public CredentialEntry {
public:
    explicit SharedEntry(SharedVault& vault) : vault_(vault) {}
    std::variant<std::string, CredentialError> read() override {
        std::lock_guard lock(vault_.mutex);
        if (!vault_.secret) return CredentialError{CredentialError::Kind::NoEntry, ""};
        return *vault_.secret;
    }
    std::optional<CredentialError> write(std::string_view secret) override {
        vault_.run(vault_.during_write);
        vault_.set(std::string(secret));
        return std::nullopt;
    }
    std::optional<CredentialError> remove() override {
        vault_.run(vault_.during_remove);
        vault_.set(std::nullopt);
        return std::nullopt;
    }

private:
    SharedVault& vault_;
};

class SharedStore final : public CredentialStore {
public:
    explicit SharedStore(SharedVault& vault) : vault_(vault) {}
    std::variant<std::unique_ptr<CredentialEntry>, CredentialError> open(std::string_view,
                                                                         std::string_view) override {
        return std::make_unique<SharedEntry>(vault_);
    }

private:
    SharedVault& vault_;
};

// A sign-out while a sign-in writes its token, and a sign-in while a
// sign-out deletes the entry: whichever change comes last, the entry ends as
// memory does, so a next start is never signed in to a session this run
// ended, nor signed out of the one it holds. The other operation starts from
// inside the credential-store call and is given time to run to its end, as
// it does when nothing holds it off.
TEST(TokenStoreConcurrency, EntryEndsAsMemoryDoes) {
    struct Row {
        const char* name;
        bool sign_out_during_write;
    };
    const std::vector<Row> rows = {
        {"sign-out during a sign-in's write", true},
        {"sign-in during a sign-out's deletion", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SharedVault vault;
        auto store = TokenStore::load(std::make_shared<SharedStore>(vault));
        ASSERT_TRUE(store.store(kOtherToken).ok());
        std::thread other;
        std::atomic<bool> other_done{false};
        auto start_other = [&] {
            other = std::thread([&] {
                if (row.sign_out_during_write) {
                    (void)store.clear();
                } else {
                    (void)store.store(kToken);
                }
                other_done = true;
            });
            (void)test::wait_until([&] { return other_done.load(); }, std::chrono::seconds(1));
        };
        if (row.sign_out_during_write) {
            vault.during_write = start_other;
            ASSERT_TRUE(store.store(kToken).ok());
        } else {
            vault.during_remove = start_other;
            (void)store.clear();
        }
        other.join();
        EXPECT_EQ(vault.secret, store.token());
    }
}

}  // namespace
}  // namespace mervak
