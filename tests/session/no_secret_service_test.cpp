// The keychain on a session bus without a Secret Service.

#include <gtest/gtest.h>

#include "keychain/keychain.hpp"
#include "log/log.hpp"

namespace tavolen_lib::keychain {
namespace {

TEST(NoSecretService, ProbeFailsAndEveryWriteCarriesItsError) {
    auto kc = secret_service_keychain();
    tavolen::log::Capture capture;
    EXPECT_FALSE(kc->data_protection_available());
    auto lines = capture.find("keychain probe");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, "keychain probe: data-protection write failed — using legacy keychain");

    EXPECT_EQ(kc->get("plaid_client_id"), std::nullopt);
    auto written = kc->set("plaid_client_id", "abc");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().rfind("Failed to open default keychain: Keychain write failed: ", 0), 0u)
        << written.error();
    EXPECT_NE(written.error().find("org.freedesktop.secrets"), std::string::npos) << written.error();

    auto key = kc->get_or_create_db_key();
    ASSERT_FALSE(key);
    EXPECT_EQ(key.error(), written.error());
    auto removed = kc->remove("db_key");
    ASSERT_FALSE(removed);
    EXPECT_NE(removed.error().find("org.freedesktop.secrets"), std::string::npos) << removed.error();
}

}  // namespace
}  // namespace tavolen_lib::keychain
