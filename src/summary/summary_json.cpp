/*
 * Turns the weekly summary records into ordered JSON trees and then into compact text. Each
 * to_json overload inserts keys in a fixed order, and ordered_json keeps that order when writing.
 * The WeeklySummary overload nests its category and bill arrays through json_array, which calls
 * the per-record overloads. dump_compact then writes the tree, and write_json chains the two
 * steps.
 */
#include "summary/summary_json.hpp"

namespace tavolen::summary {

nlohmann::ordered_json to_json(const CategorySpending& category) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["category"] = category.category;
    j["amount"] = category.amount;
    j["previous_week_amount"] = category.previous_week_amount;
    return j;
}

nlohmann::ordered_json to_json(const UpcomingBill& bill) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["merchant_name"] = bill.merchant_name;
    j["amount"] = bill.amount;
    j["date"] = bill.date;
    // A missing frequency is written as an explicit null, not left out, so every bill object
    // carries the same four keys.
    j["frequency"] = bill.frequency ? nlohmann::ordered_json(*bill.frequency) : nlohmann::ordered_json(nullptr);
    return j;
}

// Forwards to json_array, so each category is written by the CategorySpending overload above.
nlohmann::ordered_json to_json(const std::vector<CategorySpending>& categories) { return json_array(categories); }

nlohmann::ordered_json to_json(const WeeklySummary& summary) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["period_start"] = summary.period_start;
    j["period_end"] = summary.period_end;
    j["net_cash_flow"] = summary.net_cash_flow;
    j["previous_week_cash_flow"] = summary.previous_week_cash_flow;
    j["total_inflow"] = summary.total_inflow;
    j["total_outflow"] = summary.total_outflow;
    j["top_categories"] = to_json(summary.top_categories);
    j["upcoming_bills"] = json_array(summary.upcoming_bills);
    j["total_monthly_subscriptions"] = summary.total_monthly_subscriptions;
    // The status goes out as its JSON word through status_text, the same words that
    // parse_status_text accepts when reading back.
    j["status"] = std::string(status_text(summary.status));
    j["notification_text"] = summary.notification_text;
    j["generated_at"] = summary.generated_at;
    return j;
}

std::string dump_compact(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace tavolen::summary
