#include <gtest/gtest.h>

#include "config/app_config.hpp"
#include "db/create_pool.hpp"
#include "log/log.hpp"
#include "support/test_store.hpp"

namespace tavolen::db {
namespace {

using testing::TempDir;

// SQLCipher reports a failed page decryption on standard error by itself;
// that would break the one-event-per-line log format.
TEST(EngineLog, WrongKeyPrintsNothingOfTheEnginesOwn) {
    TempDir dir;
    const auto path = dir / "tavolen.db";
    {
        auto pool = testing::open_store(path);
        ASSERT_TRUE(pool);
        ASSERT_TRUE(pool->execute("CREATE TABLE t (x)"));
        pool->close();
    }
    log::Capture capture;
    ::testing::internal::CaptureStderr();
    auto pool = create_pool(AppConfig::desktop_default(path.string(), "wrong key"));
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(pool);
    EXPECT_EQ(err.find("sqlcipher"), std::string::npos) << err;
    EXPECT_EQ(err.find("hmac check failed"), std::string::npos) << err;
    // The engine's own report reaches the program's logger instead, at debug level.
    auto routed = capture.find("file is not a database");
    ASSERT_FALSE(routed.empty());
    EXPECT_EQ(routed.front().target, "tavolen::db");
    EXPECT_EQ(routed.front().level, log::Level::Debug);
}

}  // namespace
}  // namespace tavolen::db
