// The holds of the fake banks' control API, through its HTTP routes and a
// real Plaid client: a held reply waits for its release and nothing else
// waits with it, and no hold outlives its limit or the control.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include <nlohmann/json.hpp>

#include "http/http_client.hpp"
#include "plaid/plaid_client.hpp"
#include "support/fakes/fake_banks_control.hpp"

namespace tavolen::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Control requests go over plain HTTP to a loopback address, which the control's own client must
// be told to allow; the bank is reached through its server's transport instead.
http::Transport loopback_http() {
    http::Transport transport;
    transport.allow_loopback_http = true;
    return transport;
}

// Each case gets a fresh control over the fixture's bank and bridge, seeded with two institutions
// whose item and access token the cases then use as "item-ins_a" and "access-ins_a" (and likewise
// for b). The hold limit is a virtual hook so that a subclass can shorten it.
class FakeBanksHolds : public ::testing::Test {
protected:
    // Longer than a case may run: a reply that only the limit let go fails the case.
    virtual std::chrono::milliseconds hold_limit() const { return std::chrono::minutes(10); }

    // The control is made here, not in a member initializer, so that a subclass's hold_limit()
    // override is the one called; by SetUp the object is fully constructed.
    void SetUp() override {
        control_ = std::make_unique<FakeBanksControl>(bank_, bridge_, hold_limit());
        // Each institution gets exactly one account, "<id>-chk", which is what expect_account
        // checks later.
        for (const char* id : {"a", "b"}) {
            auto added =
                post("/plaid/institutions", {{"institution_id", std::string("ins_") + id},
                                             {"accounts", json::array({{{"account_id", std::string(id) + "-chk"}}})}});
            ASSERT_EQ(added.status, 200) << added.body;
        }
    }

    // A transport failure is recorded as a nonfatal failure and turned into a default Response, so
    // the caller's status comparison still has something to read.
    http::Response post(const std::string& path, const json& body) const {
        auto reply = control_http_.post_json(control_->base_url() + path, body.dump());
        EXPECT_TRUE(reply) << reply.error().message;
        return reply ? *reply : http::Response{};
    }

    // Reads only the "holds" array of the Plaid state; after a failed request the case is already
    // marked failed and an empty array is returned.
    json holds() const {
        auto reply = control_http_.get(control_->base_url() + "/plaid/state");
        EXPECT_TRUE(reply) << reply.error().message;
        return reply ? json::parse(reply->body)["holds"] : json::array();
    }

    // Waits until `count` replies of the one armed hold are held.
    void wait_until_held(int count) const {
        // Polls every 10 ms for up to 30 s. It stops only when exactly one hold exists and its
        // "waiting" equals count; with wait_until_held(2) and one request arrived, it sees 1 and
        // keeps polling.
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        for (;;) {
            const json now = holds();
            if (now.size() == 1 && now[0]["waiting"] == count) return;
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "never " << count << " held: " << now.dump();
            std::this_thread::sleep_for(10ms);
        }
    }

    // Runs get_accounts on its own thread so the case can go on while the reply is held; a
    // std::async future blocks in its destructor until the call returns.
    std::future<Result<std::vector<plaid::PlaidAccount>, plaid::PlaidError>> accounts_later(const char* access) {
        return std::async(std::launch::async, [this, access] { return plaid_.get_accounts(access); });
    }

    // Passes only if the call succeeded with exactly one account of that id; the ASSERTs stop the
    // remaining checks on failure or a wrong count.
    static void expect_account(const Result<std::vector<plaid::PlaidAccount>, plaid::PlaidError>& got,
                               const char* account_id) {
        ASSERT_TRUE(got) << got.error().display();
        ASSERT_EQ(got->size(), 1u);
        EXPECT_EQ(got->front().account_id, account_id);
    }

    // The hold every case arms: the accounts of the first item.
    const json held_accounts_ = {{"item_id", "item-ins_a"}, {"path", "/accounts/get"}};

    // Both fakes serve HTTPS. Declared before control_, they are destroyed after it, as the
    // control requires.
    FakePlaidBank bank_{FakeServer::Scheme::Https};
    FakeSimplefin bridge_{FakeServer::Scheme::Https};
    std::unique_ptr<FakeBanksControl> control_;
    http::HttpClient control_http_ = http::HttpClient::for_tests(loopback_http());
    // The credentials are arbitrary: the bank's answer never reads them.
    plaid::PlaidClient plaid_ = plaid::PlaidClient::with_transport(
        bank_.base_url(), "cid", "secret", http::HttpClient::for_tests(bank_.server().transport()));
};

// Two accounts requests for item a are held together. Meanwhile another item, and another path of
// the same item, still answer. One release lets both go with "released" 2, after which the hold is
// gone.
TEST_F(FakeBanksHolds, HoldEveryReplyOfOneItemAndPathUntilReleased) {
    ASSERT_EQ(post("/plaid/holds", held_accounts_).status, 200);
    auto first = accounts_later("access-ins_a");
    auto second = accounts_later("access-ins_a");
    wait_until_held(2);
    // "arrived" counts the requests that reached the hold: here the same two that wait.
    EXPECT_EQ(holds()[0]["arrived"], 2);

    // The other item, and another path of the held one, answer meanwhile.
    expect_account(plaid_.get_accounts("access-ins_b"), "b-chk");
    // Same item, different path: a hold is keyed on both item and path.
    ASSERT_TRUE(plaid_.sync_transactions("access-ins_a", ""));
    // wait_for(0s) polls without blocking, so both held calls must still be pending after the
    // other requests returned.
    EXPECT_EQ(first.wait_for(0s), std::future_status::timeout);
    EXPECT_EQ(second.wait_for(0s), std::future_status::timeout);

    const auto released = post("/plaid/holds/release", held_accounts_);
    ASSERT_EQ(released.status, 200) << released.body;
    EXPECT_EQ(json::parse(released.body)["released"], 2);
    expect_account(first.get(), "a-chk");
    expect_account(second.get(), "a-chk");
    EXPECT_EQ(holds(), json::array());
    expect_account(plaid_.get_accounts("access-ins_a"), "a-chk");
}

// Unknown item gives 404; a path without its leading slash or a missing path gives 400; releasing
// with nothing armed gives 404.
TEST_F(FakeBanksHolds, RefuseWhatTheyCannotHoldOrRelease) {
    EXPECT_EQ(post("/plaid/holds", {{"item_id", "item-none"}, {"path", "/accounts/get"}}).status, 404);
    EXPECT_EQ(post("/plaid/holds", {{"item_id", "item-ins_a"}, {"path", "accounts/get"}}).status, 400);
    EXPECT_EQ(post("/plaid/holds", {{"item_id", "item-ins_a"}}).status, 400);
    EXPECT_EQ(post("/plaid/holds/release", held_accounts_).status, 404);

    ASSERT_EQ(post("/plaid/holds", held_accounts_).status, 200);
    // Arming the same item and path a second time is refused with 400.
    EXPECT_EQ(post("/plaid/holds", held_accounts_).status, 400);
    // Released before any request came: nothing was waiting, and the hold is gone.
    const auto released = post("/plaid/holds/release", held_accounts_);
    ASSERT_EQ(released.status, 200) << released.body;
    // Zero released still removes the hold, which is why the next release finds nothing.
    EXPECT_EQ(json::parse(released.body)["released"], 0);
    EXPECT_EQ(post("/plaid/holds/release", held_accounts_).status, 404);
}

// Only the limit changes, to 300 ms; SetUp passes it to the control.
class FakeBanksShortHolds : public FakeBanksHolds {
protected:
    std::chrono::milliseconds hold_limit() const override { return 300ms; }
};

// The one request is held, then goes out by itself after 300 ms, so get_accounts returns. That
// also ends the hold: the state lists none and a release gets 404.
TEST_F(FakeBanksShortHolds, EndByThemselvesOnceAReplyHasWaitedTheLimit) {
    ASSERT_EQ(post("/plaid/holds", held_accounts_).status, 200);
    expect_account(plaid_.get_accounts("access-ins_a"), "a-chk");
    EXPECT_EQ(holds(), json::array());
    EXPECT_EQ(post("/plaid/holds/release", held_accounts_).status, 404);
}

// release_holds lets the waiting request go. After it, arming still returns 200 but holds nothing,
// so the next request answers at once.
TEST_F(FakeBanksHolds, AreReleasedWhenTheProgramStops) {
    ASSERT_EQ(post("/plaid/holds", held_accounts_).status, 200);
    auto held = accounts_later("access-ins_a");
    wait_until_held(1);
    control_->release_holds();
    expect_account(held.get(), "a-chk");
    // Stopping, it holds nothing more, armed or not.
    ASSERT_EQ(post("/plaid/holds", held_accounts_).status, 200);
    expect_account(plaid_.get_accounts("access-ins_a"), "a-chk");
}

// Destroying the control releases its held reply, and the bank, a fixture member, keeps answering
// without it.
TEST_F(FakeBanksHolds, AreReleasedWhenTheControlGoesAndTheBankAnswersOn) {
    ASSERT_EQ(post("/plaid/holds", held_accounts_).status, 200);
    auto held = accounts_later("access-ins_a");
    wait_until_held(1);
    control_.reset();
    expect_account(held.get(), "a-chk");
    expect_account(plaid_.get_accounts("access-ins_a"), "a-chk");
}

}  // namespace
}  // namespace tavolen::testing
