#include "forecast/forecast.hpp"

#include <cmath>

#include "common/clock.hpp"
#include "common/time_format.hpp"
#include "networth/balances.hpp"
#include "recurring/frequency.hpp"

namespace tavolen::forecast {
namespace {

// The bills due by the period's end; the lower bound depends on each
// stream's frequency and is applied after reading (recurring::still_due).
constexpr std::string_view kUpcomingSql =
    "SELECT amount, frequency, next_expected_date FROM recurring_transactions WHERE user_id = ? AND stream_type = "
    "'outflow' AND is_active = 1 AND next_expected_date <= ?";

}  // namespace

nlohmann::ordered_json to_json(const ForecastResponse& forecast) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["available_after_bills"] = forecast.available_after_bills;
    j["total_upcoming"] = forecast.total_upcoming;
    j["period_end"] = forecast.period_end;
    return j;
}

date::year_month_day month_end(date::year_month_day day) {
    return date::year_month_day{date::year_month_day_last{day.year(), date::month_day_last{day.month()}}};
}

AppResult<ForecastResponse> compute_forecast(db::Pool& pool, std::string_view user_id) {
    const date::year_month_day today = clock().today_local();
    const std::string period_end = format_date(month_end(today));
    const std::string user(user_id);
    const double cash = TRY(networth::depository_cash(pool, user));
    // An overdue bill is still to be paid until its next occurrence would
    // have come; past that its predicted date is stale (a stream Plaid
    // stopped reporting keeps its last one for good).
    double upcoming = 0.0;
    for (const auto& stream : TRY(pool.fetch_all<recurring::StreamAmount>(kUpcomingSql, user, period_end)))
        if (recurring::still_due(stream, today)) upcoming += std::fabs(stream.amount);
    return ForecastResponse{cash - upcoming, upcoming, period_end};
}

}  // namespace tavolen::forecast
