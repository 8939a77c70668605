#pragma once
// The control API of tavolen-fake-banks: JSON over plain HTTP on loopback,
// through which a real-app test shapes the fake banks and reads what they
// saw. Every route and its body is listed in tests/e2e/README.md.

#include <chrono>
#include <map>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "support/fakes/fake_plaid_bank.hpp"
#include "support/fakes/fake_server.hpp"
#include "support/fakes/fake_simplefin.hpp"
#include "support/fakes/plaid_holds.hpp"

namespace tavolen::testing {

class FakeBanksControl {
public:
    // Both banks outlive the control; `hold_limit` bounds each held reply
    // (support/fakes/plaid_holds.hpp).
    FakeBanksControl(FakePlaidBank& bank, FakeSimplefin& bridge,
                     std::chrono::milliseconds hold_limit = PlaidHolds::kLimit);
    FakeBanksControl(const FakeBanksControl&) = delete;
    FakeBanksControl& operator=(const FakeBanksControl&) = delete;

    std::string base_url() const { return server_.base_url(); }

    // Lets every held reply go and holds none from now on: the program is
    // stopping. Returns once no reply is held any more (five seconds at the
    // most).
    void release_holds();

private:
    struct Institution {
        std::string institution_id;
        std::string institution_name;
        std::string public_token;
    };

    Reply answer(const RecordedRequest& request);
    Reply add_institution(const nlohmann::json& body);
    Reply change_item(const std::string& item_id, const nlohmann::json& body);
    Reply complete_link(const nlohmann::json& body);
    Reply arm_hold(const nlohmann::json& body);
    Reply release_hold(const nlohmann::json& body);
    Reply plaid_state() const;
    Reply set_simplefin_accounts(const std::string& body);
    Reply simplefin_state() const;

    FakePlaidBank& bank_;
    FakeSimplefin& bridge_;
    mutable std::mutex mu_;
    std::map<std::string, Institution> institutions_;  // by item id; guarded by mu_
    PlaidHolds holds_;  // released, every one, when the control goes
    FakeServer server_;  // last: its threads stop before the members they use go
};

}  // namespace tavolen::testing
