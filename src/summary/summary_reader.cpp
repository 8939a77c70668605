// Strict reader of the summary's JSON form. nlohmann's event (SAX) parser
// does the tokenising; this file only checks the shape, so that a duplicate
// key is an error (a DOM parse would keep the last one) and every error can
// name the position where reading stopped.

#include <cstdint>
#include <iterator>
#include <variant>

#include "summary/summary_json.hpp"

namespace tavolen::summary {
namespace {

using json = nlohmann::json;

// Feeds the parser and counts the characters it has taken, which is how
// the handler learns the position of each event.
class CountingIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    CountingIterator(const char* p, size_t* taken) : p_(p), taken_(taken) {}
    reference operator*() const { return *p_; }
    CountingIterator& operator++() {
        ++p_;
        ++*taken_;
        return *this;
    }
    CountingIterator operator++(int) {
        CountingIterator before = *this;
        ++*this;
        return before;
    }
    bool operator==(const CountingIterator& other) const { return p_ == other.p_; }

private:
    const char* p_;
    size_t* taken_;
};

struct Skip {};
using Target = std::variant<Skip, std::string*, double*, std::optional<std::string>*, SummaryStatus*,
                            std::vector<CategorySpending>*, std::vector<UpcomingBill>*, CategorySpending*,
                            UpcomingBill*, WeeklySummary*>;

struct Binding {
    std::string_view name;
    Target target;
    bool required = true;
};

struct ObjectFrame {
    std::string_view record;  // "struct WeeklySummary", ...
    std::vector<Binding> fields;
    std::uint32_t seen = 0;
    Target pending = Skip{};  // where the value after the last key goes
};
struct ListFrame {
    Target list;
};
struct SkipFrame {
    unsigned depth = 1;
};
using Frame = std::variant<ObjectFrame, ListFrame, SkipFrame>;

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

ObjectFrame frame_for(UpcomingBill& b) {
    return {"struct UpcomingBill",
            {{"merchant_name", &b.merchant_name},
             {"amount", &b.amount},
             {"date", &b.date},
             {"frequency", &b.frequency, false}}};
}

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

std::string number_text(double value) {
    std::string text = json(value).dump();
    return text;
}

class ShapeChecker {
public:
    ShapeChecker(std::string_view text, const size_t* taken) : text_(text), taken_(taken) {}

    WeeklySummary& result() { return result_; }
    const std::string& error() const { return error_; }
    size_t error_position() const { return error_position_; }

    // --- the parser's event interface ---
    bool null() {
        Target target = next_target();
        if (auto* optional = std::get_if<std::optional<std::string>*>(&target)) {
            **optional = std::nullopt;
            return true;
        }
        return accept_scalar(target, "null", taken());
    }
    bool boolean(bool value) {
        return accept_scalar(next_target(), value ? "boolean `true`" : "boolean `false`", taken());
    }
    bool number_integer(json::number_integer_t value) {
        const size_t end = number_end();
        double as_double = static_cast<double>(value);
        if (value == 0 && starts_with_minus(end)) as_double = -0.0;
        return accept_number(as_double, "integer `" + std::to_string(value) + "`", end);
    }
    bool number_unsigned(json::number_unsigned_t value) {
        return accept_number(static_cast<double>(value), "integer `" + std::to_string(value) + "`", number_end());
    }
    bool number_float(json::number_float_t value, const std::string&) {
        return accept_number(value, "floating point `" + number_text(value) + "`", number_end());
    }
    bool string(std::string& value) {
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
            return fail_at("unknown variant `" + value + "`, expected one of `fine`, `heads_up`, `action_needed`",
                           taken());
        }
        return accept_scalar(target, "string \"" + value + "\"", taken());
    }
    bool binary(json::binary_t&) { return fail_at("binary values are not JSON", taken()); }

    bool start_object(std::size_t) {
        Target target = next_target();
        if (std::holds_alternative<Skip>(target)) return push_skip();
        if (auto* s = std::get_if<WeeklySummary*>(&target)) return push(frame_for(**s));
        if (auto* c = std::get_if<CategorySpending*>(&target)) return push(frame_for(**c));
        if (auto* b = std::get_if<UpcomingBill*>(&target)) return push(frame_for(**b));
        return invalid_type("map", target, taken());
    }
    bool key(std::string& name) {
        if (skipping()) return true;
        auto& frame = std::get<ObjectFrame>(stack_.back());
        frame.pending = Skip{};
        for (size_t i = 0; i < frame.fields.size(); ++i) {
            if (frame.fields[i].name != name) continue;
            const std::uint32_t bit = 1u << i;
            if (frame.seen & bit) return fail_at("duplicate field `" + name + "`", taken());
            frame.seen |= bit;
            frame.pending = frame.fields[i].target;
        }
        return true;
    }
    bool end_object() {
        if (skipping()) return pop_skip();
        const auto& frame = std::get<ObjectFrame>(stack_.back());
        for (size_t i = 0; i < frame.fields.size(); ++i)
            if (frame.fields[i].required && !(frame.seen & (1u << i)))
                return fail_at("missing field `" + std::string(frame.fields[i].name) + "`", taken());
        stack_.pop_back();
        return true;
    }
    bool start_array(std::size_t) {
        Target target = next_target();
        if (std::holds_alternative<Skip>(target)) return push_skip();
        if (std::holds_alternative<std::vector<CategorySpending>*>(target) ||
            std::holds_alternative<std::vector<UpcomingBill>*>(target)) {
            stack_.emplace_back(ListFrame{target});
            return true;
        }
        return invalid_type("sequence", target, taken());
    }
    bool end_array() {
        if (skipping()) return pop_skip();
        stack_.pop_back();
        return true;
    }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
        // nlohmann's text starts with its own id and position; keep the reason.
        std::string message = ex.what();
        if (auto id_end = message.find("] "); message.rfind("[json.exception.", 0) == 0 && id_end != std::string::npos)
            message.erase(0, id_end + 2);
        if (auto colon = message.find(": "); message.rfind("parse error", 0) == 0 && colon != std::string::npos)
            message.erase(0, colon + 2);
        return fail_at(std::move(message), std::min(position, text_.size()));
    }

private:
    size_t taken() const { return *taken_; }

    // A number is only known to end when the parser has read the character
    // after it; that character is not part of the number.
    size_t number_end() const {
        size_t end = taken();
        if (end > 0 && end <= text_.size() && !(text_[end - 1] >= '0' && text_[end - 1] <= '9')) --end;
        return end;
    }
    bool starts_with_minus(size_t end) const {
        size_t start = end;
        while (start > 0 && text_[start - 1] >= '0' && text_[start - 1] <= '9') --start;
        return start > 0 && text_[start - 1] == '-';
    }

    bool skipping() const { return !stack_.empty() && std::holds_alternative<SkipFrame>(stack_.back()); }

    // Where the next value goes, by what encloses it.
    Target next_target() {
        if (stack_.empty()) {
            if (root_taken_) return Skip{};
            root_taken_ = true;
            return &result_;
        }
        Frame& top = stack_.back();
        if (std::holds_alternative<SkipFrame>(top)) return Skip{};
        if (auto* object = std::get_if<ObjectFrame>(&top)) return std::exchange(object->pending, Skip{});
        Target list = std::get<ListFrame>(top).list;
        if (auto* categories = std::get_if<std::vector<CategorySpending>*>(&list))
            return &(*categories)->emplace_back();
        return &std::get<std::vector<UpcomingBill>*>(list)->emplace_back();
    }

    bool accept_number(double value, const std::string& found, size_t end) {
        Target target = next_target();
        if (auto* number = std::get_if<double*>(&target)) {
            **number = value;
            return true;
        }
        return accept_scalar(target, found, end);
    }
    bool accept_scalar(const Target& target, const std::string& found, size_t end) {
        if (std::holds_alternative<Skip>(target)) return true;
        return invalid_type(found, target, end);
    }
    bool invalid_type(const std::string& found, const Target& target, size_t end) {
        return fail_at("invalid type: " + found + ", expected " + std::string(expectation(target)), end);
    }

    bool push(ObjectFrame frame) {
        stack_.emplace_back(std::move(frame));
        return true;
    }
    bool push_skip() {
        if (skipping())
            ++std::get<SkipFrame>(stack_.back()).depth;
        else
            stack_.emplace_back(SkipFrame{});
        return true;
    }
    bool pop_skip() {
        if (--std::get<SkipFrame>(stack_.back()).depth == 0) stack_.pop_back();
        return true;
    }

    bool fail_at(std::string message, size_t position) {
        error_ = std::move(message);
        error_position_ = position;
        return false;
    }

    std::string_view text_;
    const size_t* taken_;
    WeeklySummary result_;
    bool root_taken_ = false;
    std::vector<Frame> stack_;
    std::string error_;
    size_t error_position_ = 0;
};

std::string with_position(const std::string& message, std::string_view text, size_t position) {
    size_t line = 1;
    size_t line_start = 0;
    for (size_t i = 0; i < position; ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return message + " at line " + std::to_string(line) + " column " + std::to_string(position - line_start);
}

}  // namespace

Result<WeeklySummary, std::string> read_weekly_summary(std::string_view text) {
    size_t taken = 0;
    ShapeChecker checker(text, &taken);
    CountingIterator first(text.data(), &taken);
    CountingIterator last(text.data() + text.size(), &taken);
    const bool ok = json::sax_parse(first, last, &checker);
    if (!ok) {
        std::string message = checker.error().empty() ? std::string("invalid JSON") : checker.error();
        return fail(with_position(message, text, checker.error_position()));
    }
    return std::move(checker.result());
}

}  // namespace tavolen::summary
