#pragma once
// JSON writing helpers shared by the records: absent values are written as null.

#include <nlohmann/json.hpp>

#include <optional>

namespace tavolen::models {

template <typename T>
nlohmann::ordered_json or_null(const std::optional<T>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace tavolen::models
