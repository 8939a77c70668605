/*
 * Builds the error texts of argument decoding and decodes 64-bit signed integers. The helpers
 * nest: invalid_args wraps either a missing_key text or a Codec's invalid_type text, and
 * invalid_type in turn uses describe_value. The i64 decoder needs its own range check because JSON
 * integers may arrive as unsigned values.
 */
#include "lib/bridge/command_args.hpp"

#include <limits>

namespace tavolen_lib::args {

std::string describe_value(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
        case Json::value_t::number_float: {
            std::string text = value.dump();
            // Floating-point text always ends up with a fraction or an exponent, so it never reads
            // like an integer. Text that already contains '.', 'e' or 'E' is kept as it is.
            if (text.find_first_of(".eE") == std::string::npos) text += ".0";
            return "floating point `" + text + "`";
        }
        case Json::value_t::string: return "string " + value.dump();
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        default: return "value";
    }
}

std::string invalid_type(const Json& value, std::string_view expected) {
    return "invalid type: " + describe_value(value) + ", expected " + std::string(expected);
}

std::string invalid_args(std::string_view command, std::string_view key, std::string_view detail) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(detail);
}

std::string missing_key(std::string_view command, std::string_view key) {
    return "command " + std::string(command) + " missing required key " + std::string(key);
}

tavolen::Result<std::int64_t, std::string> Codec<std::int64_t>::decode(const Json& v) {
    // nlohmann counts an unsigned number as an integer too, so unsigned values are excluded here
    // and range-checked below.
    if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        // For example, 9223372036854775807 fits and is returned, while 9223372036854775808, one
        // past the i64 maximum, is refused.
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return tavolen::fail("invalid value: integer `" + v.dump() + "`, expected i64");
        return static_cast<std::int64_t>(u);
    }
    return tavolen::fail(invalid_type(v, "i64"));
}

}  // namespace tavolen_lib::args
