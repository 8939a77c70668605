// Strict reader of the summary's JSON form: the three records bound to the
// events of the strict front end (common/json_events.hpp), which gives every
// error the position where reading stopped and tells a repeated key.

#include <cstdint>
#include <variant>

#include "common/json_events.hpp"
#include "summary/summary_json.hpp"

namespace tavolen::summary {
namespace {

using Json = nlohmann::json;

// Marks a value that is accepted and thrown away: an undeclared key's value, anything inside a
// skipped container, or a value after the pending target was already used.
struct Skip {};
using Target = std::variant<Skip, std::string*, double*, std::optional<std::string>*, SummaryStatus*,
                            std::vector<CategorySpending>*, std::vector<UpcomingBill>*, CategorySpending*,
                            UpcomingBill*, WeeklySummary*>;

// Links one JSON key to the member it fills. Only the bill's frequency binding sets required to
// false.
struct Binding {
    std::string_view name;
    Target target;
    bool required = true;
};

// Bit i of seen is set when the key of fields[i] arrives, so a record can have at most 32 bound
// fields. pending is set by key() and used up by the next value event.
struct ObjectFrame {
    std::string_view record;  // "struct WeeklySummary", ...
    std::vector<Binding> fields;
    std::uint32_t seen = 0;
    Target pending = Skip{};  // where the value after the last key goes
};
// Holds the pointer to the vector being filled. Each element gets a fresh default record, appended
// when its value event arrives.
struct ListFrame {
    Target list;
};
// Counts the containers still open inside a discarded value. It starts at 1 for the container that
// began the skip.
struct SkipFrame {
    unsigned depth = 1;
};
using Frame = std::variant<ObjectFrame, ListFrame, SkipFrame>;

// The bindings point into `s`. For list elements this is a just-appended element. It stays valid
// because the same vector is appended to again only after this element's object frame has been
// popped.
ObjectFrame frame_for(WeeklySummary& s) {
    return {"struct WeeklySummary",
            {{"period_start", &s.period_start},
             {"period_end", &s.period_end},
             {"net_cash_flow", &s.net_cash_flow},
             {"previous_week_cash_flow", &s.previous_week_cash_flow},
             {"total_inflow", &s.total_inflow},
             {"total_outflow", &s.total_outflow},
             {"top_categories", &s.top_categories},
             {"upcoming_bills", &s.upcoming_bills},
             {"total_monthly_subscriptions", &s.total_monthly_subscriptions},
             {"status", &s.status},
             {"notification_text", &s.notification_text},
             {"generated_at", &s.generated_at}}};
}

ObjectFrame frame_for(CategorySpending& c) {
    return {"struct CategorySpending",
            {{"category", &c.category}, {"amount", &c.amount}, {"previous_week_amount", &c.previous_week_amount}}};
}

// frequency is the one optional binding, so a bill without it keeps the default nullopt of its
// freshly appended record.
ObjectFrame frame_for(UpcomingBill& b) {
    return {"struct UpcomingBill",
            {{"merchant_name", &b.merchant_name},
             {"amount", &b.amount},
             {"date", &b.date},
             {"frequency", &b.frequency, false}}};
}

// Gives the "expected ..." half of type errors. Both string targets read "a string", and a double
// target reads "f64".
std::string_view expectation(const Target& target) {
    struct {
        std::string_view operator()(Skip) const { return "any value"; }
        std::string_view operator()(std::string*) const { return "a string"; }
        std::string_view operator()(std::optional<std::string>*) const { return "a string"; }
        std::string_view operator()(double*) const { return "f64"; }
        std::string_view operator()(SummaryStatus*) const { return "enum SummaryStatus"; }
        std::string_view operator()(std::vector<CategorySpending>*) const { return "a sequence"; }
        std::string_view operator()(std::vector<UpcomingBill>*) const { return "a sequence"; }
        std::string_view operator()(CategorySpending*) const { return "struct CategorySpending"; }
        std::string_view operator()(UpcomingBill*) const { return "struct UpcomingBill"; }
        std::string_view operator()(WeeklySummary*) const { return "struct WeeklySummary"; }
    } visitor;
    return std::visit(visitor, target);
}

// Receives parse events one at a time and keeps stack_ in step with the JSON nesting. Each value
// event asks next_target where it belongs. A false return goes through stop with the message, and
// that ends reading.
class ShapeChecker final : public json::EventHandler {
public:
    WeeklySummary& result() { return result_; }

    // Only the optional string takes null. For a double target, null stops with "invalid type:
    // null, expected f64". In a skipped place, null is accepted.
    bool null() override {
        Target target = next_target();
        if (auto* optional = std::get_if<std::optional<std::string>*>(&target)) {
            **optional = std::nullopt;
            return true;
        }
        return accept_scalar(target, "null");
    }
    bool boolean(bool value) override {
        return accept_scalar(next_target(), value ? "boolean `true`" : "boolean `false`");
    }
    // An integer fills a double target. When written_negative() holds for a zero, the value
    // becomes -0.0, so "-0" keeps its sign.
    bool number_integer(std::int64_t value) override {
        double as_double = static_cast<double>(value);
        if (value == 0 && written_negative()) as_double = -0.0;
        return accept_number(as_double, "integer `" + std::to_string(value) + "`");
    }
    bool number_unsigned(std::uint64_t value) override {
        return accept_number(static_cast<double>(value), "integer `" + std::to_string(value) + "`");
    }
    bool number_float(double value, const std::string&) override {
        // The message shows the value as nlohmann dumps it again, not the raw text that was read.
        return accept_number(value, "floating point `" + Json(value).dump() + "`");
    }
    // The target picks what a string means: plain text, an optional text, or a status word. For a
    // number field it is a type error that quotes the string.
    bool string(std::string& value) override {
        Target target = next_target();
        if (auto* text = std::get_if<std::string*>(&target)) {
            **text = std::move(value);
            return true;
        }
        if (auto* optional = std::get_if<std::optional<std::string>*>(&target)) {
            **optional = std::move(value);
            return true;
        }
        if (auto* status = std::get_if<SummaryStatus*>(&target)) {
            if (auto parsed = parse_status_text(value)) {
                **status = *parsed;
                return true;
            }
            // For example, "ok" gives "unknown variant `ok`, expected one of `fine`, `heads_up`,
            // `action_needed`".
            return stop("unknown variant `" + value + "`, expected one of `fine`, `heads_up`, `action_needed`");
        }
        return accept_scalar(target, "string \"" + value + "\"");
    }

    // At the root, the target is &result_, so the document must be an object. An object under an
    // undeclared key starts or deepens a skip.
    bool start_object() override {
        Target target = next_target();
        if (std::holds_alternative<Skip>(target)) return push_skip();
        if (auto* s = std::get_if<WeeklySummary*>(&target)) return push(frame_for(**s));
        if (auto* c = std::get_if<CategorySpending*>(&target)) return push(frame_for(**c));
        if (auto* b = std::get_if<UpcomingBill*>(&target)) return push(frame_for(**b));
        return invalid_type("map", target);
    }
    // pending is reset first, so a key that matches no binding leaves its value to be skipped. The
    // repeated flag only matters for declared keys, so a duplicated undeclared key is let through.
    bool key(std::string& name, bool repeated) override {
        if (skipping()) return true;
        auto& frame = std::get<ObjectFrame>(stack_.back());
        frame.pending = Skip{};
        for (size_t i = 0; i < frame.fields.size(); ++i) {
            if (frame.fields[i].name != name) continue;
            if (repeated) return stop("duplicate field `" + name + "`");
            frame.seen |= 1u << i;
            frame.pending = frame.fields[i].target;
        }
        return true;
    }
    // The missing-field check runs in binding order, so the first required key that never arrived
    // is the one reported.
    bool end_object() override {
        if (skipping()) return pop_skip();
        const auto& frame = std::get<ObjectFrame>(stack_.back());
        for (size_t i = 0; i < frame.fields.size(); ++i)
            if (frame.fields[i].required && !(frame.seen & (1u << i)))
                return stop("missing field `" + std::string(frame.fields[i].name) + "`");
        stack_.pop_back();
        return true;
    }
    // Only the two vector members take arrays. An array at the root gives "invalid type: sequence,
    // expected struct WeeklySummary".
    bool start_array() override {
        Target target = next_target();
        if (std::holds_alternative<Skip>(target)) return push_skip();
        if (std::holds_alternative<std::vector<CategorySpending>*>(target) ||
            std::holds_alternative<std::vector<UpcomingBill>*>(target)) {
            stack_.emplace_back(ListFrame{target});
            return true;
        }
        return invalid_type("sequence", target);
    }
    // When not skipping, the top frame here is the ListFrame pushed by start_array.
    bool end_array() override {
        if (skipping()) return pop_skip();
        stack_.pop_back();
        return true;
    }

private:
    bool skipping() const { return !stack_.empty() && std::holds_alternative<SkipFrame>(stack_.back()); }

    // Where the next value goes, by what encloses it. The front end ends
    // reading after the first value, so an empty stack means the root.
    Target next_target() {
        // This is reached only for the first value, so the whole document is read into result_.
        if (stack_.empty()) return &result_;
        Frame& top = stack_.back();
        if (std::holds_alternative<SkipFrame>(top)) return Skip{};
        // exchange uses the pending target once, so a second value can never land in the same
        // field.
        if (auto* object = std::get_if<ObjectFrame>(&top)) return std::exchange(object->pending, Skip{});
        Target list = std::get<ListFrame>(top).list;
        // Appends the element before its value is parsed. A scalar in such a list then fails
        // against the CategorySpending or UpcomingBill target.
        if (auto* categories = std::get_if<std::vector<CategorySpending>*>(&list))
            return &(*categories)->emplace_back();
        return &std::get<std::vector<UpcomingBill>*>(list)->emplace_back();
    }

    // Integers and floats both land in double fields, so 12 and 12.0 read the same way.
    bool accept_number(double value, const std::string& found) {
        Target target = next_target();
        if (auto* number = std::get_if<double*>(&target)) {
            **number = value;
            return true;
        }
        return accept_scalar(target, found);
    }
    bool accept_scalar(const Target& target, const std::string& found) {
        if (std::holds_alternative<Skip>(target)) return true;
        return invalid_type(found, target);
    }
    bool invalid_type(const std::string& found, const Target& target) {
        return stop("invalid type: " + found + ", expected " + std::string(expectation(target)));
    }

    bool push(ObjectFrame frame) {
        stack_.emplace_back(std::move(frame));
        return true;
    }
    // Nested containers inside a skipped value only raise depth, so one SkipFrame covers the whole
    // discarded value.
    bool push_skip() {
        if (skipping())
            ++std::get<SkipFrame>(stack_.back()).depth;
        else
            stack_.emplace_back(SkipFrame{});
        return true;
    }
    // The frame is popped only when the container that began the skip closes.
    bool pop_skip() {
        if (--std::get<SkipFrame>(stack_.back()).depth == 0) stack_.pop_back();
        return true;
    }

    WeeklySummary result_;
    std::vector<Frame> stack_;
};

}  // namespace

// Drives read_events over the text with the checker. On a stop, the byte offset where reading
// stopped is turned into a line and column.
Result<WeeklySummary, std::string> read_weekly_summary(std::string_view text) {
    ShapeChecker checker;
    // The snapshot file is ours and builds no tree, so neither a byte-order
    // mark nor deep nesting in a skipped value is refused.
    const json::EventOptions options{.max_depth = json::kUnlimitedDepth, .refuse_bom = false};
    // stopped is set only when reading ended early and carries the message and offset. Otherwise
    // the checker's result is complete.
    if (auto stopped = json::read_events(text, checker, options)) {
        const auto at = json::line_column(text, stopped->offset);
        return fail(stopped->message + " at line " + std::to_string(at.line) + " column " + std::to_string(at.column));
    }
    // Moves the filled summary out of the checker, which is discarded afterwards.
    return std::move(checker.result());
}

}  // namespace tavolen::summary
