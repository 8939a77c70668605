// The session guard of the command layer on a session set up by hand: the
// order of its checks, what each variant copies, and that it never keeps
// the state mutex.
#include <gtest/gtest.h>

#include <stdexcept>

#include "commands/frame/guard.hpp"
#include "db/pool.hpp"
#include "models/local_user.hpp"
#include "shell/headless_app.hpp"

namespace tavolen_lib::commands {
namespace {

using testing::HeadlessApp;

// Every flag defaults to the fully unlocked session, so a case written as {.pool = false} turns
// off only the part it tests and keeps everything else present.
struct Session {
    bool unlocked = true;
    bool pool = true;
    bool plaid = true;
    bool simplefin = true;
    bool poisoned = false;
};

// Writes the flags into the app state under one lock and lets that lock go at the end of the
// block. Only then, if asked, does it take the lock again and throw while holding it, which the
// guard checks later report as "state mutex poisoned".
void set_up(App& app, const Session& s) {
    {
        auto state = app.state().lock();
        ASSERT_TRUE(state);
        (*state)->unlocked = s.unlocked;
        // An in-memory pool is enough here, because the guard only looks at whether a pool is
        // present.
        if (s.pool) (*state)->db_pool = tavolen::db::Pool::create({.path = ":memory:", .key = "k"});
        if (s.plaid)
            (*state)->plaid_client = std::make_shared<tavolen::plaid::PlaidClient>("id", "secret", "sandbox");
        if (s.simplefin) (*state)->simplefin_client = std::make_shared<tavolen::simplefin::SimplefinClient>("token");
    }
    // The first block has already ended, so this take is the only holder when the exception leaves
    // its scope.
    if (s.poisoned) {
        try {
            auto state = app.state().lock();
            throw std::runtime_error("holder failed");
        } catch (const std::runtime_error&) {
        }
    }
}

template <typename R>
std::string outcome(const R& result) {
    // Folds a result into one string so it can be compared with a table cell: "ok" on success,
    // otherwise the error's message.
    return result ? "ok" : result.error().message;
}

// The table pins down the order of the checks. Poison wins over a locked session, and a locked
// session wins over a missing pool. A missing pool wins over a missing client, and a client is
// only checked by the variant that needs it.
TEST(RequireUnlocked, ChecksPoisonThenLockThenPoolThenTheClient) {
    struct Case {
        const char* what;
        Session session;
        const char* pool_only;
        const char* with_plaid;
        const char* with_simplefin;
    };
    const std::vector<Case> cases{
        {"all there", {}, "ok", "ok", "ok"},
        {"poisoned", {.poisoned = true}, "state mutex poisoned", "state mutex poisoned", "state mutex poisoned"},
        {"poisoned and locked", {.unlocked = false, .pool = false, .poisoned = true}, "state mutex poisoned",
         "state mutex poisoned", "state mutex poisoned"},
        {"locked, even with a pool", {.unlocked = false}, "not authenticated", "not authenticated",
         "not authenticated"},
        {"locked without clients", {.unlocked = false, .plaid = false, .simplefin = false}, "not authenticated",
         "not authenticated", "not authenticated"},
        {"no pool", {.pool = false}, "database not open", "database not open", "database not open"},
        {"no pool, no clients", {.pool = false, .plaid = false, .simplefin = false}, "database not open",
         "database not open", "database not open"},
        {"no Plaid", {.plaid = false}, "ok", "Plaid not configured", "ok"},
        {"no SimpleFIN", {.simplefin = false}, "ok", "ok", "SimpleFIN not configured"},
    };
    for (const auto& c : cases) {
        HeadlessApp h;
        set_up(*h.app, c.session);
        EXPECT_EQ(outcome(require_unlocked(*h.app)), c.pool_only) << c.what;
        EXPECT_EQ(outcome(require_unlocked_with_plaid(*h.app)), c.with_plaid) << c.what;
        EXPECT_EQ(outcome(require_unlocked_with_simplefin(*h.app)), c.with_simplefin) << c.what;
        // The copying variant treats Plaid as optional, so its outcome follows the pool-only
        // column. On success it carries a Plaid copy exactly when the session had a client.
        auto optional_plaid = require_unlocked_copying_plaid(*h.app);
        EXPECT_EQ(outcome(optional_plaid), std::string(c.pool_only)) << c.what;
        if (optional_plaid) {
            EXPECT_EQ(optional_plaid->plaid.has_value(), c.session.plaid) << c.what;
        }
    }
}

// The guard hands out its own handles to the pool and the Plaid client. Clearing the session
// afterwards must not close or drop them, and the lock taken right after must succeed, which shows
// the guard released it.
TEST(RequireUnlocked, CopiesOutlastTheSessionAndTheMutexIsFreeAfterwards) {
    HeadlessApp h;
    set_up(*h.app, {});
    auto taken = require_unlocked_with_plaid(*h.app);
    ASSERT_TRUE(taken);
    {
        // A lock_app in the meantime: the session drops its handles, the command keeps its own.
        auto state = h.app->state().lock();
        ASSERT_TRUE(state);
        (*state)->unlocked = false;
        (*state)->db_pool.reset();
        (*state)->plaid_client.reset();
    }
    // The pool copy is still open even though the session's pool was reset.
    EXPECT_NE(taken->pool, nullptr);
    EXPECT_FALSE(taken->pool->is_closed());
    EXPECT_EQ(taken->plaid.base_url(), tavolen::plaid::PlaidClient::base_url_for("sandbox"));
    // Later guards see the cleared session, even though the earlier copies stay valid.
    EXPECT_EQ(outcome(require_unlocked(*h.app)), "not authenticated");
    // copy_user_id answers the local user id even on a locked session, so it only needs the mutex
    // to be usable.
    EXPECT_EQ(copy_user_id(*h.app).value(), tavolen::LOCAL_USER_ID);
}

// Once the mutex is poisoned, even copy_user_id, which does not check the unlock, reports the
// poison.
TEST(RequireUnlocked, LaterTakesAnswerPoisonedToo) {
    HeadlessApp h;
    set_up(*h.app, {.poisoned = true});
    EXPECT_EQ(outcome(copy_user_id(*h.app)), "state mutex poisoned");
}

}  // namespace
}  // namespace tavolen_lib::commands
