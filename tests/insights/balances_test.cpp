#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "networth/balances.hpp"
#include "seeded_store.hpp"

namespace tavolen::networth {
namespace {

using testing::kLocalUser;
using testing::SeededStore;

struct AccountSeed {
    std::string type;
    std::optional<double> available;
    std::string user = kLocalUser;
};

struct Case {
    const char* name;
    std::vector<AccountSeed> accounts;
    double total;
    double cash;
};

TEST(Balances, SumTheUsersAvailableBalancesInAllOrOnlyDepositoryAccounts) {
    const std::string other = "11111111-1111-4111-8111-111111111111";
    const Case cases[] = {
        {"no account", {}, 0.0, 0.0},
        {"one checking", {{"depository", 120.5}}, 120.5, 120.5},
        {"every type", {{"depository", 100}, {"credit", -40}, {"investment", 1000}, {"loan", -500}}, 560, 100},
        {"no available balance adds nothing", {{"depository", std::nullopt}, {"depository", 7}}, 7, 7},
        {"only missing balances", {{"depository", std::nullopt}, {"credit", std::nullopt}}, 0.0, 0.0},
        {"another user's accounts", {{"depository", 50}, {"depository", 900, other}, {"credit", 9, other}}, 50, 50},
    };
    for (const auto& c : cases) {
        SeededStore store;
        for (const auto& a : c.accounts) store.add_account(a.type, a.available, std::nullopt, a.user);
        auto total = total_available_balance(store.pool(), kLocalUser);
        auto cash = depository_cash(store.pool(), kLocalUser);
        ASSERT_TRUE(total && cash) << c.name;
        EXPECT_DOUBLE_EQ(*total, c.total) << c.name;
        EXPECT_DOUBLE_EQ(*cash, c.cash) << c.name;
    }
}

}  // namespace
}  // namespace tavolen::networth
