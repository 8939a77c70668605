#pragma once
// Values that cross the SQL boundary: bound parameters going in, column
// values coming out. SQLite has five storage classes; Value mirrors them.

#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tavolen::db {

using Blob = std::vector<std::uint8_t>;

// The SQL NULL as a parameter: `pool->execute(sql, db::null)`.
struct Null {
    friend bool operator==(Null, Null) = default;
};
inline constexpr Null null{};

using Value = std::variant<Null, std::int64_t, double, std::string, Blob>;

// One positional parameter. Optional values bind NULL when empty; booleans
// bind as 0 and 1, the way the store keeps its flags.
class Param {
public:
    Param(Null) {}
    Param(std::nullopt_t) {}
    Param(std::string v) : value_(std::move(v)) {}
    Param(std::string_view v) : value_(std::string(v)) {}
    Param(const char* v) : value_(std::string(v)) {}
    Param(double v) : value_(v) {}
    Param(bool v) : value_(std::int64_t{v ? 1 : 0}) {}
    Param(Blob v) : value_(std::move(v)) {}
    template <std::integral I>
        requires(!std::same_as<I, bool>)
    Param(I v) : value_(to_int64(v)) {}
    // Built straight from the converted value, with no temporary Param moved
    // from and then destroyed: gcc's optimiser lost track of such a
    // temporary's alternative and warned of freeing a stack object.
    template <typename T>
        requires std::constructible_from<Param, T>
    Param(std::optional<T> v) : Param(v ? Param(std::move(*v)) : Param(null)) {}

    const Value& value() const { return value_; }

private:
    template <std::integral I>
    static std::int64_t to_int64(I v) {
        if constexpr (std::is_unsigned_v<I> && sizeof(I) >= sizeof(std::int64_t)) {
            // Counts above 2^63 do not occur; clamp rather than wrap if one ever does.
            return v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                       ? std::numeric_limits<std::int64_t>::max()
                       : static_cast<std::int64_t>(v);
        } else {
            return static_cast<std::int64_t>(v);
        }
    }

    Value value_;
};

using Params = std::vector<Param>;

// Name of a value's storage class for error texts ("NULL", "integer", ...).
std::string_view storage_class_name(const Value& value);

}  // namespace tavolen::db
