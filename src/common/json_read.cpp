#include "common/json_read.hpp"

#include <unordered_set>

namespace tavolen::json {
namespace {

// A key seen a second time in one object is stored under this prefix so the
// record reader can refuse it. Input could spell the marked key on purpose;
// that only makes its own read fail.
constexpr std::string_view kDuplicateMark{"\0\x01" "duplicate\0", 12};

using DomBuilder = nlohmann::detail::json_sax_dom_parser<Value>;

// Builds the DOM through nlohmann's own builder, adding what it lacks: a
// nesting limit and the marking of repeated keys.
class StrictSax {
public:
    StrictSax(Value& root, std::size_t max_depth) : dom_(root, false), max_depth_(max_depth) {}

    bool null() { return dom_.null(); }
    bool boolean(bool v) { return dom_.boolean(v); }
    bool number_integer(Value::number_integer_t v) { return dom_.number_integer(v); }
    bool number_unsigned(Value::number_unsigned_t v) { return dom_.number_unsigned(v); }
    bool number_float(Value::number_float_t v, const Value::string_t& s) { return dom_.number_float(v, s); }
    bool string(Value::string_t& v) { return dom_.string(v); }
    bool binary(Value::binary_t& v) { return dom_.binary(v); }

    bool start_object(std::size_t n) {
        if (!enter()) return false;
        keys_.emplace_back();
        return dom_.start_object(n);
    }
    bool key(Value::string_t& k) {
        if (!keys_.back().insert(k).second) {
            Value::string_t marked = std::string(kDuplicateMark) + k;
            return dom_.key(marked);
        }
        return dom_.key(k);
    }
    bool end_object() {
        --depth_;
        keys_.pop_back();
        return dom_.end_object();
    }
    bool start_array(std::size_t n) { return enter() && dom_.start_array(n); }
    bool end_array() {
        --depth_;
        return dom_.end_array();
    }

    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) {
        // nlohmann counts the bytes read, the offending one included.
        error_ = "invalid JSON at byte " + std::to_string(position > 0 ? position - 1 : 0);
        return false;
    }

    const std::string& error() const { return error_; }

private:
    bool enter() {
        if (++depth_ > max_depth_) {
            error_ = "JSON nested deeper than " + std::to_string(max_depth_) + " levels";
            return false;
        }
        return true;
    }

    DomBuilder dom_;
    std::size_t max_depth_;
    std::size_t depth_ = 0;
    std::vector<std::unordered_set<std::string>> keys_;  // keys seen, per open object
    std::string error_;
};

}  // namespace

ReadResult<Value> parse_document(std::string_view text, std::size_t max_depth) {
    // nlohmann skips a byte-order mark; a reply must not start with one.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") return fail(std::string("invalid JSON at byte 0"));
    Value root;
    StrictSax sax(root, max_depth);
    const bool ok = Value::sax_parse(text.begin(), text.end(), &sax, nlohmann::json::input_format_t::json, true, false);
    if (!ok || !sax.error().empty()) {
        if (sax.error().empty()) return fail(std::string("invalid JSON"));
        return fail(sax.error());
    }
    return root;
}

std::string_view type_name(const Value& v) {
    switch (v.type()) {
    case Value::value_t::null: return "null";
    case Value::value_t::boolean: return "boolean";
    case Value::value_t::string: return "string";
    case Value::value_t::array: return "sequence";
    case Value::value_t::object: return "map";
    case Value::value_t::number_integer:
    case Value::value_t::number_unsigned:
    case Value::value_t::number_float: return "number";
    case Value::value_t::binary:
    case Value::value_t::discarded: break;
    }
    return "unknown";
}

namespace {
std::string invalid_type(const Value& v, std::string_view expected) {
    return "invalid type: " + std::string(type_name(v)) + ", expected " + std::string(expected);
}
}  // namespace

ReadResult<std::string> read_text(const Value& v) {
    if (!v.is_string()) return fail(invalid_type(v, "a string"));
    return v.get_ref<const std::string&>();
}

ReadResult<double> read_number(const Value& v) {
    if (!v.is_number()) return fail(invalid_type(v, "f64"));
    return v.get<double>();
}

ReadResult<bool> read_boolean(const Value& v) {
    if (!v.is_boolean()) return fail(invalid_type(v, "a boolean"));
    return v.get<bool>();
}

ReadResult<ObjectReader> ObjectReader::open(const Value& v, std::string_view record) {
    if (!v.is_object()) return fail(invalid_type(v, record));
    return ObjectReader(v, record);
}

ReadResult<const Value*> ObjectReader::member(std::string_view key) const {
    const auto& object = object_->get_ref<const Value::object_t&>();
    if (object.find(std::string(kDuplicateMark) + std::string(key)) != object.end())
        return fail(record_ + ": duplicate field `" + std::string(key) + "`");
    auto it = object.find(std::string(key));
    return it == object.end() ? nullptr : &it->second;
}

std::string ObjectReader::where(std::string_view key, std::string detail) const {
    if (detail.rfind(record_ + ":", 0) == 0) return detail;
    if (detail.rfind("missing field", 0) == 0) return record_ + ": " + detail;
    return record_ + ": field `" + std::string(key) + "`: " + detail;
}

}  // namespace tavolen::json
