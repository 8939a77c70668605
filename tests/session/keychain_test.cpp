// The keychain's probe, migration and database-key rules over fake stores.

#include "keychain/keychain.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <thread>

#include "fake_keychain_store.hpp"
#include "keychain/unavailable_store.hpp"
#include "log/log.hpp"

namespace tavolen_lib::keychain {
namespace {

using testing::FakeStore;
using Shared = FakeStore::Shared;

// Holds the two fake stores' state through shared pointers. Each Keychain built here owns only its
// FakeStore wrappers, so a test can still set failures on a store and inspect its calls and items
// after it hands the store over. Each call builds a fresh Keychain over the same state.
struct Stores {
    std::shared_ptr<Shared> primary = std::make_shared<Shared>();
    std::shared_ptr<Shared> legacy = std::make_shared<Shared>();

    // The first argument is the primary store and the second is the legacy one; the probe and
    // migration tests depend on this order.
    std::unique_ptr<Keychain> with_legacy() {
        return std::make_unique<Keychain>(std::make_unique<FakeStore>(primary),
                                          std::make_unique<FakeStore>(legacy));
    }
    // A Keychain with a single store, for the case where there is no second store to fall back to.
    std::unique_ptr<Keychain> without_legacy() {
        return std::make_unique<Keychain>(std::make_unique<FakeStore>(primary));
    }
};

// Keeps only events from the keychain's own log target at the given level, in capture order. Tests
// can then compare exact message lists without picking up other targets' lines.
std::vector<std::string> messages(const tavolen::log::Capture& capture, tavolen::log::Level level) {
    std::vector<std::string> out;
    for (const auto& e : capture.events())
        if (e.target == kLogTarget && e.level == level) out.push_back(e.message);
    return out;
}

// Counts exact matches of a call record such as "write:db_key" in a fake's call log. The return
// type is long because std::count returns a difference_type.
long count(const std::vector<std::string>& calls, const std::string& call) {
    return std::count(calls.begin(), calls.end(), call);
}

// The second availability check adds no store calls, so the probe's answer is cached. The later
// set goes only to primary. Legacy sees nothing but the cleanup of the probe item.
TEST(KeychainProbe, WorkingStoreIsUsedAndTheProbeItemRemovedFromBoth) {
    Stores s;
    auto kc = s.with_legacy();
    tavolen::log::Capture capture;
    EXPECT_TRUE(kc->data_protection_available());
    EXPECT_TRUE(kc->data_protection_available());
    ASSERT_TRUE(kc->set("plaid_env", "production"));

    // The probe writes, reads back and removes its item, and only then does the real write happen.
    // A probe run a second time would show up as another write of the probe item.
    EXPECT_EQ(s.primary->calls, (std::vector<std::string>{"write:__tavolen_probe__", "read:__tavolen_probe__",
                                                          "remove:__tavolen_probe__", "write:plaid_env"}));
    EXPECT_EQ(s.legacy->calls, std::vector<std::string>{"remove:__tavolen_probe__"});
    EXPECT_EQ(s.primary->items.count("__tavolen_probe__"), 0u);
    EXPECT_EQ(messages(capture, tavolen::log::Level::Debug),
              std::vector<std::string>{"keychain probe: data-protection keychain available"});
}

// A refused probe write ends the probe at once, with no read-back and no remove. From then on
// every set goes to legacy.
TEST(KeychainProbe, RejectedWriteSwitchesToTheOtherStoreAndDeletesNothing) {
    Stores s;
    s.primary->fail_writes = "Keychain write failed: locked";
    auto kc = s.with_legacy();
    tavolen::log::Capture capture;
    EXPECT_FALSE(kc->data_protection_available());
    ASSERT_TRUE(kc->set("plaid_env", "sandbox"));

    EXPECT_EQ(s.primary->calls, std::vector<std::string>{"write:__tavolen_probe__"});
    EXPECT_EQ(s.legacy->calls, std::vector<std::string>{"write:plaid_env"});
    EXPECT_EQ(messages(capture, tavolen::log::Level::Debug),
              std::vector<std::string>{"keychain probe: data-protection write failed — using legacy keychain"});
}

// The probe write succeeded here, so its item may exist. It is removed exactly once from each
// store even though the probe failed.
TEST(KeychainProbe, FailedReadBackSwitchesAndRemovesTheProbeFromBoth) {
    Stores s;
    s.primary->fail_reads = "no such object";
    auto kc = s.with_legacy();
    tavolen::log::Capture capture;
    EXPECT_FALSE(kc->data_protection_available());

    EXPECT_EQ(count(s.primary->calls, "remove:__tavolen_probe__"), 1);
    EXPECT_EQ(count(s.legacy->calls, "remove:__tavolen_probe__"), 1);
    EXPECT_EQ(messages(capture, tavolen::log::Level::Debug),
              std::vector<std::string>{
                  "keychain probe: data-protection write succeeded but read-back failed — using legacy keychain"});
}

// The 30 ms write delay keeps the eight first callers inside the probe together. One probe write
// proves the probe runs once for all of them. The eight primary reads show that each caller then
// read from primary.
TEST(KeychainProbe, RunsOnceForConcurrentFirstCallers) {
    Stores s;
    s.primary->write_delay_ms = 30;
    auto kc = s.with_legacy();
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) threads.emplace_back([&] { (void)kc->get("plaid_client_id"); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(count(s.primary->calls, "write:__tavolen_probe__"), 1);
    EXPECT_EQ(count(s.primary->calls, "read:plaid_client_id"), 8);
}

// On this platform there is no second store: after a failed probe nothing is
// read and every write answers the probe's own error.
TEST(KeychainProbe, WithoutSecondStoreFailedProbeRefusesWritesWithItsError) {
    Stores s;
    s.primary->fail_writes = "Keychain write failed: The name org.freedesktop.secrets was not provided";
    auto kc = s.without_legacy();
    // After the failed probe, get answers absent; the unchanged call log in the later checks would
    // show any read.
    EXPECT_FALSE(kc->data_protection_available());
    EXPECT_EQ(kc->get("plaid_client_id"), std::nullopt);

    const std::string expected =
        "Failed to open default keychain: Keychain write failed: The name org.freedesktop.secrets was not provided";
    auto written = kc->set("plaid_env", "production");
    ASSERT_FALSE(written);
    // The probe's own write error comes back with the "Failed to open default keychain: " prefix.
    EXPECT_EQ(written.error(), expected);
    auto key = kc->get_or_create_db_key();
    ASSERT_FALSE(key);
    // Creating the database key fails with the same stored probe error.
    EXPECT_EQ(key.error(), expected);
}

TEST(KeychainProbe, WithoutSecondStoreFailedReadBackCarriesTheReadError) {
    Stores s;
    s.primary->fail_reads = "Cannot get secret of a locked object";
    // No availability check is made first, so set starts the probe itself and answers with the
    // probe's read-back error.
    auto kc = s.without_legacy();
    auto written = kc->set("plaid_env", "production");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "Failed to open default keychain: Cannot get secret of a locked object");
}

// An unavailable store reads every account as a successful absent value, not as an error. Writes
// fail with the constructor's reason behind the "Failed to open default keychain: " prefix.
// Removes succeed.
TEST(UnavailableStore, ReadsAbsentAndFailsWrites) {
    UnavailableStore store("no Secret Service");
    auto read = store.read("db_key");
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->has_value());
    auto written = store.write("db_key", "x");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "Failed to open default keychain: no Secret Service");
    EXPECT_TRUE(store.remove("db_key"));
}

TEST(KeychainGet, UnusableValuesAndFailedReadsAreAbsent) {
    Stores s;
    // The first get also runs the probe, which succeeds against this fake.
    s.primary->items = {{"empty", ""}, {"latin1", "caf\xe9"}, {"ok", "value"}};
    auto kc = s.with_legacy();
    EXPECT_EQ(kc->get("empty"), std::nullopt);
    EXPECT_EQ(kc->get("latin1"), std::nullopt);
    EXPECT_EQ(kc->get("missing"), std::nullopt);
    EXPECT_EQ(kc->get("ok"), std::optional<std::string>("value"));
    s.primary->fail_reads = "locked";
    // Once reads fail, the item that read fine a moment ago comes back as absent rather than as an
    // error.
    EXPECT_EQ(kc->get("ok"), std::nullopt);
}

// Primary rejects writes, so the probe picks legacy, yet remove still clears both stores. Removing
// an item that was never stored also succeeds.
TEST(KeychainDelete, RemovesFromBothStoresWhateverTheProbeSaid) {
    Stores s;
    s.primary->fail_writes = "rejected";
    s.primary->items["plaid_secret"] = "a";
    s.legacy->items["plaid_secret"] = "b";
    auto kc = s.with_legacy();
    EXPECT_FALSE(kc->data_protection_available());
    EXPECT_TRUE(kc->remove("plaid_secret"));
    EXPECT_TRUE(kc->remove("never_stored"));
    EXPECT_TRUE(s.primary->items.empty());
    EXPECT_TRUE(s.legacy->items.empty());
}

TEST(KeychainDelete, AFailingStoreIsReportedAndTheOtherIsStillCleared) {
    struct Case {
        const char* failing;
        std::string expected;
    };
    // When both stores fail, primary's error is the one reported.
    for (const Case& c : {Case{"primary", "refused by primary"}, Case{"legacy", "refused by legacy"},
                          Case{"both", "refused by primary"}}) {
        SCOPED_TRACE(c.failing);
        Stores s;
        s.primary->items["plaid_secret"] = "a";
        s.legacy->items["plaid_secret"] = "b";
        const std::string failing(c.failing);
        // The "both" case falls through both conditions, so each store gets its own failure.
        if (failing != "legacy") s.primary->fail_removes = "refused by primary";
        if (failing != "primary") s.legacy->fail_removes = "refused by legacy";
        auto kc = s.with_legacy();
        auto removed = kc->remove("plaid_secret");
        ASSERT_FALSE(removed);
        EXPECT_EQ(removed.error(), c.expected);
        // A store loses the item unless its own remove failed, so a failure in one store never
        // stops the other from being cleared.
        EXPECT_EQ(s.primary->items.count("plaid_secret"), failing == "legacy" ? 0u : 1u);
        EXPECT_EQ(s.legacy->items.count("plaid_secret"), failing == "primary" ? 0u : 1u);
    }
}

// Sixteen keys must each match 64 lowercase hex digits. Collecting them in a set catches any
// repeated key.
TEST(DbKey, GeneratedKeyIsSixtyFourLowercaseHexDigits) {
    const std::regex hex("^[0-9a-f]{64}$");
    std::set<std::string> seen;
    for (int i = 0; i < 16; ++i) {
        auto key = generate_db_key();
        ASSERT_TRUE(key);
        EXPECT_TRUE(std::regex_match(*key, hex)) << *key;
        seen.insert(*key);
    }
    EXPECT_EQ(seen.size(), 16u);
}

// A usable key already in primary is returned as is. Nothing is written, and legacy is never
// consulted.
TEST(DbKey, StoredKeyIsReturnedWithoutWriting) {
    Stores s;
    const std::string stored(64, 'a');
    s.primary->items["db_key"] = stored;
    auto kc = s.with_legacy();
    auto key = kc->get_or_create_db_key();
    ASSERT_TRUE(key);
    EXPECT_EQ(*key, stored);
    EXPECT_EQ(count(s.primary->calls, "write:db_key"), 0);
    EXPECT_EQ(count(s.legacy->calls, "read:db_key"), 0);
}

// The unlock's credentials come with the key, in the one request that reads it.
TEST(DbKey, ItemsReadWithTheKeyInOneRequest) {
    Stores s;
    s.primary->items = {{"db_key", std::string(64, 'a')}, {"plaid_env", "production"}, {"plaid_secret", ""}};
    auto kc = s.without_legacy();
    ASSERT_TRUE(kc->data_protection_available());
    // Drops the probe's calls so that only the key request is left to compare.
    s.primary->calls.clear();
    const std::vector<std::string_view> also = {"plaid_env", "plaid_secret", "simplefin_token"};
    ItemValues values;
    auto key = kc->get_or_create_db_key(also, values);
    ASSERT_TRUE(key) << key.error();
    EXPECT_EQ(*key, std::string(64, 'a'));
    // One combined read carries the key first and then the extra items in the caller's order.
    EXPECT_EQ(s.primary->calls, std::vector<std::string>{"read_each:db_key,plaid_env,plaid_secret,simplefin_token"});
    // An empty stored value and an item that was never stored both come back as absent.
    EXPECT_EQ(values, (ItemValues{{"plaid_env", "production"}, {"plaid_secret", std::nullopt},
                                  {"simplefin_token", std::nullopt}}));
}

// A failing request fails the key as before; the items it could not read are left out.
TEST(DbKey, FailingRequestFailsTheKeyAndLeavesTheItemsAbsent) {
    Stores s;
    auto kc = s.without_legacy();
    ASSERT_TRUE(kc->data_protection_available());
    // The items are placed after the probe, and reads are made to fail only now, so the probe
    // itself still succeeds.
    s.primary->items = {{"plaid_env", "production"}};
    s.primary->fail_reads = "the keyring that holds 'db_key' is locked";
    const std::vector<std::string_view> also = {"plaid_env"};
    ItemValues values;
    auto key = kc->get_or_create_db_key(also, values);
    ASSERT_FALSE(key);
    // The read error gets the "Keychain read failed: " prefix. The extra items stay absent and no
    // new key is written over the unreadable one.
    EXPECT_EQ(key.error(), "Keychain read failed: the keyring that holds 'db_key' is locked");
    EXPECT_EQ(values, ItemValues{});
    EXPECT_EQ(count(s.primary->calls, "write:db_key"), 0);
}

TEST(DbKey, UnusableStoredValueIsReplacedByANewKey) {
    // The empty value and the two raw bytes are both treated as unusable. Each is replaced by a
    // new 64-character key that is also written to primary.
    for (const std::string& bad : {std::string(), std::string("\xff\xfe")}) {
        Stores s;
        s.primary->items["db_key"] = bad;
        auto kc = s.with_legacy();
        auto key = kc->get_or_create_db_key();
        ASSERT_TRUE(key);
        EXPECT_EQ(key->size(), 64u);
        EXPECT_EQ(s.primary->items["db_key"], *key);
    }
}

// A read failure is not treated as "no key". It creates nothing and does not fall back to legacy.
TEST(DbKey, FailingReadIsAnErrorAndNoKeyIsWritten) {
    Stores s;
    auto kc = s.with_legacy();
    ASSERT_TRUE(kc->data_protection_available());
    s.primary->fail_reads = "Cannot get secret of a locked object";
    auto key = kc->get_or_create_db_key();
    ASSERT_FALSE(key);
    EXPECT_EQ(key.error(), "Keychain read failed: Cannot get secret of a locked object");
    EXPECT_EQ(count(s.primary->calls, "write:db_key"), 0);
    EXPECT_EQ(count(s.legacy->calls, "read:db_key"), 0);
}

// The write error passes through without another prefix. Since the write failed, primary holds no
// key and the generated one is not returned.
TEST(DbKey, FailedWriteDiscardsTheNewKey) {
    Stores s;
    auto kc = s.with_legacy();
    ASSERT_TRUE(kc->data_protection_available());
    s.primary->fail_writes = "Keychain write failed: disk full";
    auto key = kc->get_or_create_db_key();
    ASSERT_FALSE(key);
    EXPECT_EQ(key.error(), "Keychain write failed: disk full");
    EXPECT_EQ(s.primary->items.count("db_key"), 0u);
}

// The 20 ms write delay makes the six callers overlap. A single distinct answer and a single key
// write show they share one new key. Any failure would add the distinct value "failed".
TEST(DbKey, ConcurrentCallersShareOneNewKey) {
    Stores s;
    s.primary->write_delay_ms = 20;
    auto kc = s.with_legacy();
    std::vector<std::string> keys(6);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < keys.size(); ++i)
        threads.emplace_back([&, i] { keys[i] = kc->get_or_create_db_key().value_or(std::string("failed")); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), 1u);
    EXPECT_EQ(count(s.primary->calls, "write:db_key"), 1);
}

// A key found only in legacy is returned, copied to primary and removed from legacy. Both
// migration log lines are Info level and carry the account.
TEST(DbKeyMigration, LegacyKeyIsMovedReturnedAndRemoved) {
    Stores s;
    const std::string legacy_key(64, 'b');
    s.legacy->items["db_key"] = legacy_key;
    auto kc = s.with_legacy();
    tavolen::log::Capture capture;
    auto key = kc->get_or_create_db_key();
    ASSERT_TRUE(key);
    EXPECT_EQ(*key, legacy_key);
    EXPECT_EQ(s.primary->items["db_key"], legacy_key);
    EXPECT_EQ(s.legacy->items.count("db_key"), 0u);

    auto lines = capture.find("keychain: migrat");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].message, "keychain: migrating item from login → data protection keychain");
    EXPECT_EQ(lines[1].message, "keychain: migration complete");
    for (const auto& line : lines) {
        EXPECT_EQ(line.level, tavolen::log::Level::Info);
        ASSERT_NE(line.field("account"), nullptr);
        EXPECT_EQ(*line.field("account"), "db_key");
    }
}

// The probe succeeds before primary starts refusing writes, so migration is attempted. Each call
// returns the legacy key and leaves it in place. The second call tries again, which gives two
// "migrating" lines and no "complete".
TEST(DbKeyMigration, FailedCopyStillAnswersTheLegacyKeyAndRetriesNextTime) {
    Stores s;
    const std::string legacy_key(64, 'c');
    s.legacy->items["db_key"] = legacy_key;
    auto kc = s.with_legacy();
    ASSERT_TRUE(kc->data_protection_available());
    s.primary->fail_writes = "Keychain write failed: rejected";
    tavolen::log::Capture capture;

    for (int attempt = 0; attempt < 2; ++attempt) {
        auto key = kc->get_or_create_db_key();
        ASSERT_TRUE(key);
        EXPECT_EQ(*key, legacy_key);
        EXPECT_EQ(s.legacy->items["db_key"], legacy_key);
    }
    EXPECT_EQ(capture.find("keychain: migrating item").size(), 2u);
    EXPECT_TRUE(capture.find("keychain: migration complete").empty());
}

// The empty legacy item is not migrated and no migration line is logged. A new key is created and
// the legacy item is left untouched.
TEST(DbKeyMigration, UnusableLegacyItemIsLeftAloneAndANewKeyCreated) {
    Stores s;
    s.legacy->items["db_key"] = "";
    auto kc = s.with_legacy();
    tavolen::log::Capture capture;
    auto key = kc->get_or_create_db_key();
    ASSERT_TRUE(key);
    EXPECT_EQ(key->size(), 64u);
    EXPECT_EQ(s.legacy->items.count("db_key"), 1u);
    EXPECT_TRUE(capture.find("keychain: migrat").empty());
}

// Here the probe fails, so legacy is the store in use and its key is returned directly. No
// migration is logged and the legacy item stays.
TEST(DbKeyMigration, NotAttemptedWhenTheSecondStoreIsInUse) {
    Stores s;
    s.primary->fail_writes = "rejected";
    const std::string legacy_key(64, 'd');
    s.legacy->items["db_key"] = legacy_key;
    auto kc = s.with_legacy();
    tavolen::log::Capture capture;
    auto key = kc->get_or_create_db_key();
    ASSERT_TRUE(key);
    EXPECT_EQ(*key, legacy_key);
    EXPECT_TRUE(capture.find("keychain: migrat").empty());
    EXPECT_EQ(s.legacy->items.count("db_key"), 1u);
}

}  // namespace
}  // namespace tavolen_lib::keychain
