#pragma once
// The JSON form of the weekly summary: the command result and the widget
// snapshot file. Keys in declaration order, compact, every double written so
// that it reads back to the same value (12.0, -0.0).

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "error/result.hpp"
#include "summary/summary_types.hpp"

namespace tavolen::summary {

nlohmann::ordered_json to_json(const CategorySpending& category);
nlohmann::ordered_json to_json(const UpcomingBill& bill);
nlohmann::ordered_json to_json(const WeeklySummary& summary);
nlohmann::ordered_json to_json(const std::vector<CategorySpending>& categories);

// A JSON array of records, each written by its own to_json.
template <typename T>
nlohmann::ordered_json json_array(const std::vector<T>& items) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& item : items) list.push_back(to_json(item));
    return list;
}

// Compact text of a JSON value. Invalid UTF-8 in a text is replaced rather
// than failing, so writing never fails.
std::string dump_compact(const nlohmann::ordered_json& value);

inline std::string write_json(const WeeklySummary& summary) { return dump_compact(to_json(summary)); }

// Strict reading: every declared key required (`frequency` may be missing
// or null), a key twice is an error, undeclared keys are skipped. Errors
// read "<message> at line L column C".
Result<WeeklySummary, std::string> read_weekly_summary(std::string_view text);

}  // namespace tavolen::summary
