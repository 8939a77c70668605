#pragma once
// Replies of the fake Plaid held back on a test's word, as a slow Plaid would
// keep them: armed for one item and one path, a hold keeps every reply to
// such a request (after the first `skip`) from being sent until the test
// releases it, until one reply has waited `limit` (which ends the hold), or
// until the holds go away. Other items and paths answer meanwhile.
//
//   PlaidHolds holds(bank);
//   holds.arm("item-1", "/accounts/get");
//   ... start a sync ...
//   ASSERT_TRUE(holds.wait_held("item-1", "/accounts/get"));
//   ... act while the sync waits ...
//   holds.release("item-1", "/accounts/get");

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "support/fakes/fake_plaid_bank.hpp"

namespace tavolen::testing {

class PlaidHolds {
public:
    // Long enough for any test to act, short enough that a test that never
    // releases cannot hang the program under test (its Plaid client gives up
    // on a silent reply after a minute).
    static constexpr std::chrono::milliseconds kLimit{60000};

    // Holds the bank's replies from now on; the bank outlives the holds.
    explicit PlaidHolds(FakePlaidBank& bank, std::chrono::milliseconds limit = kLimit);
    // Stops holding and lets every held reply go (release_all).
    ~PlaidHolds();
    PlaidHolds(const PlaidHolds&) = delete;
    PlaidHolds& operator=(const PlaidHolds&) = delete;

    std::chrono::milliseconds limit() const { return limit_; }

    // False when that hold is armed already.
    bool arm(const std::string& item_id, const std::string& path, int skip = 0);
    // Lets the hold's replies go and ends it: how many were waiting; none
    // when no such hold is armed.
    std::optional<int> release(const std::string& item_id, const std::string& path);
    // Lets every held reply go and holds none from now on. Returns once no
    // reply is held any more (five seconds at the most).
    void release_all();
    // Waits until `count` replies of that hold are held now; false by the
    // timeout or once the hold has ended.
    bool wait_held(const std::string& item_id, const std::string& path, int count = 1,
                   std::chrono::milliseconds timeout = std::chrono::seconds(120));

    // The armed holds: [{item_id, path, arrived (requests held since it was
    // armed), waiting (held now)}].
    nlohmann::json state() const;

private:
    struct Shared;

    FakePlaidBank& bank_;
    const std::chrono::milliseconds limit_;
    // Shared with the bank's request hook, which may still run on a server
    // thread while the holds go away.
    std::shared_ptr<Shared> shared_;
};

}  // namespace tavolen::testing
