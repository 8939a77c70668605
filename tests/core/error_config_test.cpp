#include <gtest/gtest.h>

#include "config/app_config.hpp"
#include "error/app_error.hpp"

namespace tavolen {
namespace {

TEST(AppConfig, DesktopDefaultKeepsServerSettingsAtTheirDefaults) {
    auto c = AppConfig::desktop_default("/data/tavolen.db", "ab12");
    EXPECT_EQ(c.database_path, "/data/tavolen.db");
    EXPECT_EQ(c.database_key, "ab12");
    EXPECT_EQ(c.host, "127.0.0.1");
    EXPECT_EQ(c.log_level, "info");
    EXPECT_EQ(c.plaid_environment, "sandbox");
    EXPECT_TRUE(c.signing_secret.empty());
}

TEST(AppConfig, TestDefault) {
    auto c = AppConfig::test_default();
    EXPECT_EQ(c.database_path, ":memory:");
    EXPECT_EQ(c.database_key.size(), 8u);
    EXPECT_EQ(c.signing_secret.size(), 33u);
    EXPECT_EQ(c.log_level, "warn");
}

TEST(AppError, DisplayTextsByCase) {
    EXPECT_EQ(AppError::config("x").display(), "Configuration error: x");
    EXPECT_EQ(AppError(db::DbError::sqlite(26, "file is not a database")).display(),
              "Database error: (code: 26) file is not a database");
    EXPECT_EQ(AppError::not_found("plaid_item not found: item-1").display(), "Not found: plaid_item not found: item-1");
    EXPECT_EQ(AppError::internal("x").display(), "Internal error: x");
    EXPECT_EQ(AppError::plaid("Plaid network error: timeout").display(),
              "Plaid API error: Plaid network error: timeout");
    EXPECT_EQ(AppError::service_unavailable("x").display(), "Service unavailable: x");
}

AppResult<int> fails_with_db_error() {
    Result<int, db::DbError> inner = fail(db::DbError::sqlite(1, "boom"));
    int v = TRY(std::move(inner));
    return v + 1;
}

TEST(Result, TryConvertsTheSqlErrorIntoTheDatabaseCase) {
    auto r = fails_with_db_error();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), AppError::Kind::Database);
    EXPECT_EQ(r.error().display(), "Database error: (code: 1) boom");
}

}  // namespace
}  // namespace tavolen
