// The keychain on a session bus without a Secret Service.

#include <gtest/gtest.h>

#include "keychain/keychain.hpp"
#include "log/log.hpp"

namespace tavolen_lib::keychain {
namespace {

// No process owns the Secret Service name on this bus, so the probe, each read and each write
// fail; the test checks that the caller gets the fixed kNoKeyringText while the GDBus message goes
// to a single Warn log line.
TEST(NoSecretService, ProbeFailsAndEveryWriteCarriesItsError) {
    auto kc = secret_service_keychain();
    tavolen::log::Capture capture;
    EXPECT_FALSE(kc->data_protection_available());
    auto lines = capture.find("keychain probe");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, "keychain probe: data-protection write failed — using legacy keychain");

    // A read without a service is no error for the caller: it yields an empty optional, just as
    // for a missing item.
    EXPECT_EQ(kc->get("plaid_client_id"), std::nullopt);
    // The user is told what is missing; GDBus's own words go to the log.
    auto written = kc->set("plaid_client_id", "abc");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), kNoKeyringText);
    auto logged = capture.find("keychain: write failed");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].level, tavolen::log::Level::Warn);
    ASSERT_NE(logged[0].field("error"), nullptr);
    const std::string raw = *logged[0].field("error");
    // rfind with position 0 is a starts-with test: the program's own prefix is fixed, while the
    // rest is GDBus text, checked only for the service name.
    EXPECT_EQ(raw.rfind("Failed to open default keychain: Keychain write failed: the keyring is not available: ", 0),
              0u)
        << raw;
    EXPECT_NE(raw.find("org.freedesktop.secrets"), std::string::npos) << raw;

    auto key = kc->get_or_create_db_key();
    ASSERT_FALSE(key);
    EXPECT_EQ(key.error(), kNoKeyringText);
    // Unlike set and get_or_create_db_key, remove passes the raw service error through rather than
    // kNoKeyringText.
    auto removed = kc->remove("db_key");
    ASSERT_FALSE(removed);
    EXPECT_NE(removed.error().find("org.freedesktop.secrets"), std::string::npos) << removed.error();
}

}  // namespace
}  // namespace tavolen_lib::keychain
