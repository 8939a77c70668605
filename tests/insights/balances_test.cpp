/*
 * Checks how net worth and depository cash are derived from account balances, case by case, each
 * case seeding fresh accounts into its own real store and comparing both figures for the local
 * user. Net worth is compared to within 1e-9 because sums such as 110 + 23631.9805 - 65262 are
 * inexact in doubles. The cases pin the rules: assets add their current balance, falling back to
 * the available one; Plaid credit and loan current balances subtract, so a negative one adds;
 * SimpleFIN balances add with their own sign; cash is the depository accounts' available balance,
 * else their current one; other users' rows never count.
 */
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

// Seeds list the current balance before the available one, the reverse of add_account's order; the
// loop below passes them in add_account's order.
struct AccountSeed {
    std::string type;
    std::optional<double> current;
    std::optional<double> available;
    std::string source = "plaid";
    std::string user = kLocalUser;
};

struct Case {
    const char* name;
    std::vector<AccountSeed> accounts;
    double net_worth;
    double cash;
};

TEST(Balances, NetWorthIsOwnedLessOwedAndCashIsTheDepositoriesAvailableElseCurrentBalance) {
    const std::string other = "11111111-1111-4111-8111-111111111111";
    const Case cases[] = {
        {"no account", {}, 0.0, 0.0},
        {"one checking: current counts, available is the cash", {{"depository", 120.5, 100}}, 120.5, 100},
        {"Plaid's example item",
         {{"depository", 110, 100}, {"investment", 23631.9805, std::nullopt}, {"loan", 65262, std::nullopt}},
         110 + 23631.9805 - 65262, 100},
        {"a card owes its current balance, its available figure is unused credit",
         {{"credit", 410, 1590}, {"credit", std::nullopt, 2000}}, -410, 0},
        {"a loan in credit (Plaid's negative current) adds",
         {{"loan", -25, std::nullopt}}, 25, 0},
        {"no current balance: the available one counts",
         {{"depository", std::nullopt, 7}, {"investment", std::nullopt, std::nullopt}}, 7, 7},
        {"no available balance (some banks report none): the current one is the cash",
         {{"depository", 500, std::nullopt}, {"depository", std::nullopt, 300}}, 800, 800},
        {"neither balance: a depository adds nothing", {{"depository", std::nullopt, std::nullopt}}, 0, 0},
        {"SimpleFIN's balances carry their own sign",
         {{"investment", -410, std::nullopt, "simplefin"}, {"investment", 100.23, 75.23, "simplefin"},
          {"credit", -50, std::nullopt, "simplefin"}},
         -410 + 100.23 - 50, 0},
        {"another user's accounts",
         {{"depository", 50, 50}, {"depository", 900, 900, "plaid", other}, {"credit", 9, 9, "plaid", other}}, 50,
         50},
    };
    for (const auto& c : cases) {
        SeededStore store;
        // Every account goes in under the seed's own user and source, while only kLocalUser's
        // accounts are summed.
        for (const auto& a : c.accounts) store.add_account(a.type, a.available, a.current, a.user, a.source);
        auto total = net_worth(store.pool(), kLocalUser);
        auto cash = depository_cash(store.pool(), kLocalUser);
        ASSERT_TRUE(total && cash) << c.name;
        EXPECT_NEAR(*total, c.net_worth, 1e-9) << c.name;
        EXPECT_DOUBLE_EQ(*cash, c.cash) << c.name;
    }
}

}  // namespace
}  // namespace tavolen::networth
