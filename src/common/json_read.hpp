#pragma once
// Strict reading of peer replies into records, on top of nlohmann/json.
//
// parse_document() builds a DOM through the strict front end
// (common/json_events.hpp): exactly one JSON value, nesting limited, no
// byte-order mark, and keys that occur twice in one object remembered.
// ObjectReader then reads one record out of an object: members in any order,
// unlisted keys skipped, a listed key given twice, a missing required key or
// a value of the wrong type fails. Failures are texts naming the record and
// the key; they never quote the input, which may hold secrets.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/json_events.hpp"
#include "error/result.hpp"

namespace tavolen::json {

using Value = nlohmann::json;

template <typename T>
using ReadResult = Result<T, std::string>;

ReadResult<Value> parse_document(std::string_view text, std::size_t max_depth = kMaxDepth);

// serde-style names of JSON types: "string", "boolean", "null", ...
std::string_view type_name(const Value& v);

ReadResult<std::string> read_text(const Value& v);
ReadResult<double> read_number(const Value& v);
ReadResult<bool> read_boolean(const Value& v);

// Reads every element with `element` (const Value& -> ReadResult<T>); the first failure fails the list.
template <typename T, typename F>
ReadResult<std::vector<T>> read_list(const Value& v, F&& element) {
    if (!v.is_array()) return fail("invalid type: " + std::string(type_name(v)) + ", expected a sequence");
    std::vector<T> out;
    out.reserve(v.size());
    for (const auto& item : v) {
        auto read = element(item);
        if (!read) return fail(std::move(read).error());
        out.push_back(std::move(read).value());
    }
    return out;
}

class ObjectReader {
public:
    // Fails unless `v` is an object. `record` names it in failures ("struct PlaidAccount").
    static ReadResult<ObjectReader> open(const Value& v, std::string_view record);

    // Required members: absent, null or of another type fails.
    ReadResult<std::string> text(std::string_view key) const { return required(key, read_text); }
    ReadResult<double> number(std::string_view key) const { return required(key, read_number); }
    ReadResult<bool> boolean(std::string_view key) const { return required(key, read_boolean); }
    // Optional members: absent or null give none; anything else must have the type.
    ReadResult<std::optional<std::string>> optional_text(std::string_view key) const {
        return optional(key, read_text);
    }
    ReadResult<std::optional<double>> optional_number(std::string_view key) const {
        return optional(key, read_number);
    }

    // A member read by `reader` (const Value& -> ReadResult<T>), e.g. a nested record or a list.
    template <typename F>
    auto required(std::string_view key, F&& reader) const -> decltype(reader(std::declval<const Value&>())) {
        auto found = member(key);
        if (!found) return fail(std::move(found).error());
        if (*found == nullptr) return fail(where(key, "missing field `" + std::string(key) + "`"));
        auto read = reader(**found);
        if (!read) return fail(where(key, std::move(read).error()));
        return read;
    }

    template <typename F>
    auto optional(std::string_view key, F&& reader) const
        -> ReadResult<std::optional<typename decltype(reader(std::declval<const Value&>()))::value_type>> {
        using T = typename decltype(reader(std::declval<const Value&>()))::value_type;
        auto found = member(key);
        if (!found) return fail(std::move(found).error());
        if (*found == nullptr || (*found)->is_null()) return std::optional<T>();
        auto read = reader(**found);
        if (!read) return fail(where(key, std::move(read).error()));
        return std::optional<T>(std::move(read).value());
    }

private:
    ObjectReader(const Value& v, std::string_view record) : object_(&v), record_(record) {}

    // The member's value, nullptr when absent; fails when the key occurred twice.
    ReadResult<const Value*> member(std::string_view key) const;
    std::string where(std::string_view key, std::string detail) const;

    const Value* object_;
    std::string record_;
};

}  // namespace tavolen::json
