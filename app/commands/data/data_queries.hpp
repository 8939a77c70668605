#pragma once
// The bodies of the data commands, each after its arguments are decoded:
// guard, the store's work through a shared pool handle, the answer. They
// bind the local user id to every user_id placeholder and write nothing,
// except get_weekly_summary (one row of the summary history).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/data/data_records.hpp"
#include "error/command_error.hpp"
#include "models/account.hpp"
#include "models/recurring_transaction.hpp"
#include "models/transaction.hpp"
#include "platform/json.hpp"

namespace tavolen_lib {
class App;
}

namespace tavolen_lib::commands::data {

struct TransactionFilter {
    std::optional<std::string> account_id;
    std::optional<std::string> start_date;  // compared as text, inclusive
    std::optional<std::string> end_date;    // compared as text, inclusive
    std::optional<std::int64_t> limit;      // 1..500, 100 when absent
    std::optional<std::int64_t> offset;     // at least 0
};

inline constexpr std::int64_t kDefaultPageSize = 100;
inline constexpr std::int64_t kMaxPageSize = 500;
inline constexpr std::int64_t kDefaultHistoryDays = 30;
inline constexpr std::int64_t kMaxHistoryDays = 365;
inline constexpr std::int64_t kSummaryHistoryLimit = 12;

CommandResult<std::vector<tavolen::models::Account>> get_accounts(App& app);
CommandResult<std::vector<tavolen::models::Transaction>> get_transactions(App& app, const TransactionFilter& filter);
CommandResult<tavolen::models::Transaction> get_transaction(App& app, const std::string& id);

CommandResult<Json> get_weekly_summary(App& app, const std::optional<std::string>& date);
CommandResult<Json> get_forecast(App& app);
CommandResult<Json> get_networth_history(App& app, std::optional<std::int64_t> days);
CommandResult<Json> get_summary_history(App& app);

CommandResult<std::vector<TrendCategory>> get_trends(App& app);
CommandResult<std::vector<AlertEntry>> get_alerts(App& app);
// The stored streams, a blank merchant name or description answered as null.
CommandResult<std::vector<tavolen::models::RecurringTransaction>> get_recurring(
    App& app, const std::optional<std::string>& account_id, std::optional<bool> active_only);

}  // namespace tavolen_lib::commands::data
