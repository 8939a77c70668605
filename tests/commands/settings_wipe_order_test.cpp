// The wipe and the refresh in-process, on a session set up by hand: a data
// directory that cannot be resolved stops the wipe before anything changes,
// and a refresh that runs into a closed store writes none of its outputs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "commands/settings/removal_commands.hpp"
#include "config/app_config.hpp"
#include "db/create_pool.hpp"
#include "db/migrate.hpp"
#include "db/pool.hpp"
#include "lib/config/paths.hpp"
#include "log/log.hpp"
#include "notifications/refresh.hpp"
#include "notifications/widget_snapshot.hpp"
#include "plaid/plaid_client.hpp"
#include "shell/headless_app.hpp"
#include "support/fakes/fake_plaid.hpp"
#include "support/temp_dir.hpp"

namespace tavolen_lib::commands::settings {
namespace {

using tavolen::testing::FakePlaid;
using tavolen::testing::TempDir;

// Sets or removes an environment variable for the scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

std::shared_ptr<tavolen::db::Pool> migrated_store(const std::filesystem::path& path) {
    auto pool = tavolen::db::create_pool(tavolen::AppConfig::desktop_default(path.string(), std::string(64, 'c')));
    EXPECT_TRUE(pool);
    EXPECT_TRUE(tavolen::db::run_migrations(**pool));
    EXPECT_TRUE((*pool)->execute("INSERT INTO plaid_items (id, item_id, access_token, status, created_at, updated_at) "
                                 "VALUES ('r1', 'item-a', 'access-a', 'active', 'now', 'now')"));
    return *pool;
}

TEST(WipeOrder, DataDirectoryThatCannotBeResolvedChangesNothing) {
    TempDir dir;
    FakePlaid plaid;
    testing::HeadlessApp h;
    auto pool = migrated_store(dir / "tavolen.db");
    {
        auto state = h.app->state().lock();
        ASSERT_TRUE(state);
        (*state)->unlocked = true;
        (*state)->db_pool = pool;
        (*state)->plaid_client = std::make_shared<tavolen::plaid::PlaidClient>(plaid.client());
    }
    ScopedEnv no_data_home("XDG_DATA_HOME", std::nullopt);
    ScopedEnv no_home("HOME", std::nullopt);

    auto wiped = wipe_all_data(*h.app);
    ASSERT_FALSE(wiped);
    EXPECT_EQ(wiped.error().message,
              "failed to resolve app_data_dir: neither XDG_DATA_HOME nor HOME is set to an absolute path");
    EXPECT_TRUE(plaid.bodies_to("/item/remove").empty());
    auto state = h.app->state().lock();
    ASSERT_TRUE(state);
    EXPECT_TRUE((*state)->unlocked);
    EXPECT_EQ((*state)->db_pool, pool);
    EXPECT_TRUE((*state)->plaid_client);
    EXPECT_FALSE(pool->is_closed());
    EXPECT_TRUE(std::filesystem::exists(dir / "tavolen.db"));
}

TEST(WipeOrder, RefreshThatFindsItsStoreClosedWritesNoOutput) {
    TempDir dir;
    ScopedEnv data_home("XDG_DATA_HOME", dir.path().string());
    std::filesystem::create_directories(*app_data_dir());
    testing::HeadlessApp h;
    platform::TrayIconSpec spec;
    spec.id = "main";
    spec.tooltip = "Tavolen";
    ASSERT_TRUE(h.tray->create(spec, {}));
    auto& steps = h.app->session_services().refresh.steps;
    tavolen::summary::WeeklySummary summary;
    summary.period_start = "2026-12-14";
    summary.period_end = "2026-12-20";
    summary.generated_at = "2026-12-16T09:00:00Z";
    // The summary was read before the store closed under it.
    steps.generate_weekly_summary = [&](tavolen::db::Pool&, std::string_view, const std::string&)
        -> tavolen::Result<tavolen::summary::WeeklySummary, std::string> { return summary; };
    auto pool = migrated_store(dir / "tavolen.db");
    pool->close();

    tavolen::log::Capture capture;
    notifications::refresh_summary_and_notify(*h.app, pool);
    EXPECT_EQ(capture.find("refresh outputs skipped: the store was closed meanwhile").size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(*app_data_dir() / "widget_snapshot.json"));
    EXPECT_EQ(h.tray->tooltip("main"), std::optional<std::string>("Tavolen"));
    EXPECT_TRUE(capture.find("widget_snapshot.json written").empty());
}

}  // namespace
}  // namespace tavolen_lib::commands::settings
