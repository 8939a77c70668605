#pragma once
// Decoding of a command's arguments from the invocation's JSON object.
//
// Supported parameter types: std::string, bool, std::int64_t, double,
// std::vector<std::string>, Json (any value) and std::optional of these. A
// missing key, or null, is absent for an optional parameter; for a required
// one it fails. Type mismatches are described the way a strict JSON reader
// words them ("invalid type: string \"5\", expected i64").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/result.hpp"
#include "platform/json.hpp"

namespace tavolen_lib::args {

// How a JSON value reads in a mismatch text: `null`, `boolean `true``,
// `integer `5``, `floating point `1.5``, `string "x"`, `sequence`, `map`.
std::string describe_value(const Json& value);
std::string invalid_type(const Json& value, std::string_view expected);
// "invalid args `{key}` for command `{command}`: {detail}"
std::string invalid_args(std::string_view command, std::string_view key, std::string_view detail);
std::string missing_key(std::string_view command, std::string_view key);

template <typename T>
struct Codec;

template <>
struct Codec<std::string> {
    static tavolen::Result<std::string, std::string> decode(const Json& v) {
        if (!v.is_string()) return tavolen::fail(invalid_type(v, "a string"));
        return v.get<std::string>();
    }
};

template <>
struct Codec<bool> {
    static tavolen::Result<bool, std::string> decode(const Json& v) {
        if (!v.is_boolean()) return tavolen::fail(invalid_type(v, "a boolean"));
        return v.get<bool>();
    }
};

template <>
struct Codec<std::int64_t> {
    static tavolen::Result<std::int64_t, std::string> decode(const Json& v);
};

template <>
struct Codec<double> {
    static tavolen::Result<double, std::string> decode(const Json& v) {
        if (!v.is_number()) return tavolen::fail(invalid_type(v, "f64"));
        return v.get<double>();
    }
};

template <>
struct Codec<Json> {
    static tavolen::Result<Json, std::string> decode(const Json& v) { return v; }
};

template <typename T>
struct Codec<std::vector<T>> {
    static tavolen::Result<std::vector<T>, std::string> decode(const Json& v) {
        if (!v.is_array()) return tavolen::fail(invalid_type(v, "a sequence"));
        std::vector<T> out;
        out.reserve(v.size());
        for (const auto& element : v) {
            auto decoded = Codec<T>::decode(element);
            if (!decoded) return tavolen::fail(std::move(decoded).error());
            out.push_back(std::move(decoded).value());
        }
        return out;
    }
};

template <typename T>
struct is_optional : std::false_type {};
template <typename T>
struct is_optional<std::optional<T>> : std::true_type {};

// Decodes the value of `key` for parameter type T; the error is the whole
// "invalid args" text.
template <typename T>
tavolen::Result<T, std::string> decode(std::string_view command, std::string_view key, const Json& object) {
    const Json* value = nullptr;
    if (object.is_object()) {
        auto it = object.find(key);
        if (it != object.end()) value = &*it;
    }
    if constexpr (is_optional<T>::value) {
        if (value == nullptr || value->is_null()) return T{};
        auto decoded = Codec<typename T::value_type>::decode(*value);
        if (!decoded) return tavolen::fail(invalid_args(command, key, decoded.error()));
        return T{std::move(decoded).value()};
    } else {
        if (value == nullptr) return tavolen::fail(invalid_args(command, key, missing_key(command, key)));
        auto decoded = Codec<T>::decode(*value);
        if (!decoded) return tavolen::fail(invalid_args(command, key, decoded.error()));
        return std::move(decoded).value();
    }
}

}  // namespace tavolen_lib::args
