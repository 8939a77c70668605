#pragma once
// The weekly summary as it travels through the program: command result,
// widget snapshot file and history row all carry these values.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavolen::summary {

enum class SummaryStatus { Fine, HeadsUp, ActionNeeded };

// The JSON text ("fine", "heads_up", "action_needed").
std::string_view status_text(SummaryStatus status);
// The name used in log lines ("Fine", "HeadsUp", "ActionNeeded").
std::string_view status_log_name(SummaryStatus status);
std::optional<SummaryStatus> parse_status_text(std::string_view text);

struct CategorySpending {
    std::string category;
    double amount = 0.0;
    double previous_week_amount = 0.0;

    bool operator==(const CategorySpending&) const = default;
};

struct UpcomingBill {
    std::string merchant_name;
    double amount = 0.0;
    std::string date;
    std::optional<std::string> frequency;

    bool operator==(const UpcomingBill&) const = default;
};

struct WeeklySummary {
    std::string period_start;
    std::string period_end;
    double net_cash_flow = 0.0;
    double previous_week_cash_flow = 0.0;
    double total_inflow = 0.0;
    double total_outflow = 0.0;
    std::vector<CategorySpending> top_categories;
    std::vector<UpcomingBill> upcoming_bills;
    double total_monthly_subscriptions = 0.0;
    SummaryStatus status = SummaryStatus::Fine;
    std::string notification_text;
    std::string generated_at;

    // Note: == on doubles treats 0.0 and -0.0 as equal; tests that care about
    // the sign of zero check it separately.
    bool operator==(const WeeklySummary&) const = default;
};

// How long the user has been around; only wording and logs depend on it.
enum class TtmStage { Mirror, Patterns, Consequence };

TtmStage stage_for_weeks(std::uint64_t weeks_since_signup);
std::string_view stage_log_name(TtmStage stage);

}  // namespace tavolen::summary
