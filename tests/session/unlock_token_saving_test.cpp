// A SimpleFIN setup token saved while an unlock runs, in-process: a headless
// App, the real keyring of the private session bus, the real store (its
// migrations held at a gate, between the unlock's read of the keyring and
// its installing of the clients) and two loopback fake bridges.

#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "commands/auth/auth_commands.hpp"
#include "commands/sync/sync_commands.hpp"
#include "db/pool.hpp"
#include "keychain/keychain.hpp"
#include "lib/services/core_operations.hpp"
#include "scripted_auth/scripted_authenticator.hpp"
#include "session/task_gate.hpp"
#include "shell/headless_app.hpp"
#include "simplefin/setup_token.hpp"
#include "simplefin/simplefin_client.hpp"
#include "summary/summary_types.hpp"
#include "support/fakes/fake_simplefin.hpp"

namespace tavolen_lib::commands {
namespace {

using tavolen::simplefin::SimplefinClient;
using tavolen::testing::FakeSimplefin;

std::string accounts_of(const std::string& id) {
    return R"({"errors":[],"accounts":[{"org":{"name":"Broker"},"id":")" + id +
           R"(","name":"Brokerage","currency":"USD","balance":"10"}]})";
}

struct ValueRow {
    std::string value;
    static tavolen::Result<ValueRow, tavolen::db::DbError> from_row(const tavolen::db::Row& row) {
        return ValueRow{TRY(row.text("value"))};
    }
};

// The unlock read token 1; token 2 is saved before it installs its clients.
// The session must then hold token 2's client and the store follow token 2,
// so that the next sync claims token 2, once, and stores its bridge's account.
TEST(UnlockAndTokenSaving, ATokenSavedWhileAnUnlockRunsIsTheOneInstalledAndClaimed) {
    FakeSimplefin first;
    FakeSimplefin second;
    first.set_accounts_body(accounts_of("sf-1"));
    second.set_accounts_body(accounts_of("sf-2"));
    testing::HeadlessApp h;
    auto& services = h.app->session_services();
    ASSERT_TRUE(services.keychain->set("simplefin_token", first.setup_token()));
    services.authenticator.replace(*biometric::ScriptedAuthenticator::parse("[]"));
    // The refresh after the unlock stops at its summary: it would wait for a
    // main loop, which this test has none of, to set the tray's tooltip.
    services.refresh.steps.generate_weekly_summary = [](tavolen::db::Pool&, std::string_view, const std::string&)
        -> tavolen::Result<tavolen::summary::WeeklySummary, std::string> {
        return tavolen::fail(std::string("not in this test"));
    };
    testing::Gate migrations;
    auto& ops = services.core_operations;
    ops.run_migrations = [&migrations, migrate = ops.run_migrations](tavolen::db::Pool& pool) {
        migrations.pass();
        return migrate(pool);
    };
    ops.new_simplefin_client = [&](const std::string& token) {
        const FakeSimplefin& bridge = token == second.setup_token() ? second : first;
        return std::make_shared<SimplefinClient>(SimplefinClient::with_transport(token, bridge.http()));
    };

    std::optional<CommandResult<bool>> unlocked;
    std::thread unlocking([&] { unlocked = auth::unlock_app(*h.app); });
    {
        testing::Gate::OpenAtExit open(migrations);
        ASSERT_TRUE(migrations.wait_entered(1));
        auto saved = auth::set_simplefin_token(*h.app, second.setup_token());
        EXPECT_TRUE(saved) << saved.error().message;
    }
    unlocking.join();
    ASSERT_TRUE(unlocked && *unlocked) << (unlocked && !*unlocked ? unlocked->error().message : "");

    std::shared_ptr<SimplefinClient> client;
    std::shared_ptr<tavolen::db::Pool> pool;
    {
        auto state = h.app->state().lock();
        ASSERT_TRUE(state);
        client = (*state)->simplefin_client;
        pool = (*state)->db_pool;
    }
    ASSERT_TRUE(client && pool);
    EXPECT_EQ(client->setup_token(), second.setup_token());
    auto record = pool->fetch_optional<ValueRow>("SELECT value FROM kv_store WHERE key = ?",
                                                 std::string(SimplefinClient::kTokenDigestKey));
    ASSERT_TRUE(record && *record);
    EXPECT_EQ((*record)->value, tavolen::simplefin::token_digest(second.setup_token()));

    for (int i = 0; i < 2; ++i) {
        auto synced = sync::sync_simplefin(*h.app);
        EXPECT_TRUE(synced) << synced.error().message;
    }
    EXPECT_EQ(first.server().requests().size(), 0u);
    EXPECT_EQ(second.claims(), 1);
    EXPECT_EQ(second.server().requests_to(FakeSimplefin::kAccountsPath).size(), 2u);
    auto stored = pool->fetch_all<ValueRow>("SELECT plaid_account_id AS value FROM accounts WHERE source = ?",
                                            std::string("simplefin"));
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->size(), 1u);
    EXPECT_EQ((*stored)[0].value, "sf-2");
    ASSERT_TRUE(auth::lock_app(*h.app));
}

}  // namespace
}  // namespace tavolen_lib::commands
