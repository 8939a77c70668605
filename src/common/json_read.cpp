/*
 * Builds an nlohmann DOM through the strict event reader and reads typed fields out of it.
 * DomHandler forwards each event to nlohmann's DOM builder but stores a repeated key under a
 * marked name, so it cannot overwrite the first one. ObjectReader::member later looks up that
 * marked name and fails the field. parse_document turns a StopReason into a failure text, and the
 * read_* helpers and where() build type errors naming the record and field.
 */
#include "common/json_read.hpp"

#include <cstdint>

namespace tavolen::json {
namespace {

// A key seen a second time in one object is stored under this prefix so the
// record reader can refuse it. Input could spell the marked key on purpose;
// that only makes its own read fail.
constexpr std::string_view kDuplicateMark{"\0\x01" "duplicate\0", 12};

using DomBuilder = nlohmann::detail::json_sax_dom_parser<Value>;

// nlohmann's own DOM builder behind the strict front end.
class DomHandler final : public EventHandler {
public:
    // The false turns off exceptions in nlohmann's builder, so a failed event shows only as a
    // false answer.
    explicit DomHandler(Value& root) : dom_(root, false) {}

    bool null() override { return dom_.null(); }
    bool boolean(bool v) override { return dom_.boolean(v); }
    bool number_integer(std::int64_t v) override { return dom_.number_integer(v); }
    bool number_unsigned(std::uint64_t v) override { return dom_.number_unsigned(v); }
    bool number_float(double v, const std::string& s) override { return dom_.number_float(v, s); }
    bool string(std::string& v) override { return dom_.string(v); }
    bool start_object() override { return dom_.start_object(kUnknownSize); }
    bool key(std::string& k, bool repeated) override {
        if (!repeated) return dom_.key(k);
        // A third occurrence gets the same marked name and overwrites the marked entry, which
        // still records that the key was repeated.
        Value::string_t marked = std::string(kDuplicateMark) + k;
        return dom_.key(marked);
    }
    bool end_object() override { return dom_.end_object(); }
    bool start_array() override { return dom_.start_array(kUnknownSize); }
    bool end_array() override { return dom_.end_array(); }

private:
    // Passed as the element count, which nlohmann takes to mean the count is not known.
    static constexpr auto kUnknownSize = static_cast<std::size_t>(-1);
    DomBuilder dom_;
};

}  // namespace

ReadResult<Value> parse_document(std::string_view text, std::size_t max_depth) {
    Value root;
    DomHandler dom(root);
    // A byte-order mark is refused here whatever the caller wants; only the depth is configurable.
    if (auto stopped = read_events(text, dom, {.max_depth = max_depth, .refuse_bom = true})) {
        if (!stopped->not_json) return fail(std::move(stopped->message));
        // The offset counts the offending byte; a reply's failure never quotes it.
        const std::size_t at = stopped->offset > 0 ? stopped->offset - 1 : 0;
        // For example, for "[1," the end of the text gives offset 4 and the failure reports byte
        // 3, one past the last byte. A handler's own stop keeps its message unchanged.
        return fail("invalid JSON at byte " + std::to_string(at));
    }
    return root;
}

// Arrays and objects take the serde words "sequence" and "map"; binary and discarded values fall
// through to "unknown".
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
    // Integers of either kind pass is_number and are converted to double.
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
    // Checked before the plain lookup, so a repeated key fails even though its first value is
    // present.
    if (object.find(std::string(kDuplicateMark) + std::string(key)) != object.end())
        return fail(record_ + ": duplicate field `" + std::string(key) + "`");
    auto it = object.find(std::string(key));
    // An absent key is a success holding nullptr, which required() treats as missing and
    // optional() treats as none.
    return it == object.end() ? nullptr : &it->second;
}

std::string ObjectReader::where(std::string_view key, std::string detail) const {
    // A message that already names this record is left as it is, so it is not prefixed twice. A
    // missing-field message gets only the record name; any other names the field too, as in
    // "struct X: field `id`: invalid type: null, expected a string".
    if (detail.rfind(record_ + ":", 0) == 0) return detail;
    if (detail.rfind("missing field", 0) == 0) return record_ + ": " + detail;
    return record_ + ": field `" + std::string(key) + "`: " + detail;
}

}  // namespace tavolen::json
