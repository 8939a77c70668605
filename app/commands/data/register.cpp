/*
 * Registers the ten data queries as async commands. Each lambda takes its arguments already
 * decoded, in the order of its signature's keys, and passes them to the query body.
 */
#include "commands/data/data_commands.hpp"

#include "commands/data/data_queries.hpp"
#include "commands/data/data_signatures.hpp"
#include "lib/app.hpp"

namespace tavolen_lib::commands::data {

void register_data_commands(App& app) {
    auto& table = app.commands();
    namespace sig = signatures;
    table.add_async(sig::get_accounts, [](App& a) { return get_accounts(a); });
    table.add_async(sig::get_transactions,
                    [](App& a, std::optional<std::string> account_id, std::optional<std::string> start_date,
                       std::optional<std::string> end_date, std::optional<std::int64_t> limit,
                       std::optional<std::int64_t> offset) {
                        // TransactionFilter is built positionally in field order: account_id,
                        // start_date, end_date, limit, offset. That must match the signature's key
                        // order, because the three text fields share a type.
                        return get_transactions(a, {std::move(account_id), std::move(start_date),
                                                    std::move(end_date), limit, offset});
                    });
    // The lambda owns the decoded id, and get_transaction reads it by reference.
    table.add_async(sig::get_transaction, [](App& a, std::string id) { return get_transaction(a, id); });
    table.add_async(sig::get_weekly_summary,
                    [](App& a, std::optional<std::string> date) { return get_weekly_summary(a, date); });
    table.add_async(sig::get_forecast, [](App& a) { return get_forecast(a); });
    table.add_async(sig::get_networth_history,
                    [](App& a, std::optional<std::int64_t> days) { return get_networth_history(a, days); });
    table.add_async(sig::get_summary_history, [](App& a) { return get_summary_history(a); });
    table.add_async(sig::get_trends, [](App& a) { return get_trends(a); });
    table.add_async(sig::get_alerts, [](App& a) { return get_alerts(a); });
    // An absent activeOnly reaches get_recurring as nullopt, which it reads as false.
    table.add_async(sig::get_recurring,
                    [](App& a, std::optional<std::string> account_id, std::optional<bool> active_only) {
                        // Both arguments are forwarded, with the account filter applied only when
                        // present.
                        return get_recurring(a, account_id, active_only);
                    });
}

}  // namespace tavolen_lib::commands::data
