#include "forecast/forecast.hpp"

#include "common/clock.hpp"
#include "common/time_format.hpp"
#include "db/real_query.hpp"
#include "networth/balances.hpp"

namespace tavolen::forecast {
namespace {

// No lower bound on the date: a bill whose expected date has passed is
// still to be paid.
constexpr std::string_view kUpcomingSql =
    "SELECT COALESCE(SUM(ABS(amount)), 0.0) FROM recurring_transactions WHERE user_id = ? AND stream_type = "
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
    const std::string period_end = format_date(month_end(clock().today_local()));
    const std::string user(user_id);
    const double cash = TRY(networth::depository_cash(pool, user));
    const double upcoming = TRY(db::fetch_real(pool, kUpcomingSql, user, period_end));
    return ForecastResponse{cash - upcoming, upcoming, period_end};
}

}  // namespace tavolen::forecast
