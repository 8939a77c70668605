/*
 * Wraps nlohmann's SAX parser so that every event carries a byte offset and passes strict checks
 * before it reaches an EventHandler. A CountingIterator feeds the text and bumps a shared counter,
 * and EventParser records from it where each token ended. EventParser also limits nesting depth,
 * remembers the keys of each open object to flag repeats, and refuses binary values. While run()
 * is active, the handler's parser_ points back at the parser, which is how token_end(),
 * written_negative() and stop() reach it.
 */
#include "common/json_events.hpp"

#include <algorithm>
#include <iterator>
#include <unordered_set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace tavolen::json {
namespace {

using Json = nlohmann::json;

// Feeds the parser and counts the bytes it has taken, which is how the
// events learn their position.
class CountingIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    CountingIterator(const char* p, std::size_t* taken) : p_(p), taken_(taken) {}
    reference operator*() const { return *p_; }
    // Every advance bumps the shared counter, so taken_ always equals the bytes the parser has
    // consumed.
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
    // Compares positions only; first and last share one counter, and reaching last is what ends
    // the parser's input.
    bool operator==(const CountingIterator& other) const { return p_ == other.p_; }

private:
    const char* p_;
    std::size_t* taken_;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// nlohmann's text starts with its own id and position; keep the reason.
std::string parser_reason(std::string message) {
    if (auto id_end = message.find("] "); message.rfind("[json.exception.", 0) == 0 && id_end != std::string::npos)
        message.erase(0, id_end + 2);
    // After the id is removed, this drops everything up to the first ": " following "parse error".
    // For example, "[json.exception.x] parse error at 3: bad" ends up as "bad".
    if (auto colon = message.find(": "); message.rfind("parse error", 0) == 0 && colon != std::string::npos)
        message.erase(0, colon + 2);
    return message;
}

}  // namespace

// nlohmann's event interface, checked and positioned before the handler sees it.
class EventParser {
public:
    EventParser(std::string_view text, EventHandler& handler, const EventOptions& options)
        : text_(text), handler_(handler), max_depth_(options.max_depth) {
        // The destructor clears this link again, so the handler's protected helpers work only
        // during run().
        handler_.parser_ = this;
    }
    ~EventParser() { handler_.parser_ = nullptr; }
    EventParser(const EventParser&) = delete;
    EventParser& operator=(const EventParser&) = delete;

    std::optional<StopReason> run() {
        CountingIterator first(text_.data(), &taken_);
        CountingIterator last(text_.data() + text_.size(), &taken_);
        // Strict mode makes anything after the single value an error, and comments are not
        // skipped. nlohmann reports errors through parse_error, and the call answers false
        // whenever any event returned false.
        if (Json::sax_parse(first, last, this, Json::input_format_t::json, true, false)) return std::nullopt;
        // A false answer with no recorded reason means a handler returned false without calling
        // stop(). It is reported as invalid JSON at the current token end, but not_json stays
        // false.
        if (!stopped_) stop_here("invalid JSON", false);
        return std::move(stopped_);
    }

    bool null() {
        at_token();
        return handler_.null();
    }
    bool boolean(bool v) {
        at_token();
        return handler_.boolean(v);
    }
    bool number_integer(Json::number_integer_t v) {
        at_number();
        return handler_.number_integer(v);
    }
    bool number_unsigned(Json::number_unsigned_t v) {
        at_number();
        return handler_.number_unsigned(v);
    }
    bool number_float(Json::number_float_t v, const Json::string_t& s) {
        at_number();
        return handler_.number_float(v, s);
    }
    bool string(Json::string_t& v) {
        at_token();
        return handler_.string(v);
    }
    bool binary(Json::binary_t&) {
        at_token();
        return stop_here("binary values are not JSON", false);
    }

    bool start_object(std::size_t) {
        if (!enter()) return false;
        keys_.emplace_back();
        return handler_.start_object();
    }
    bool key(Json::string_t& k) {
        at_token();
        // Keys arrive already unescaped, so two spellings of the same key count as a repeat.
        // insert fails for a key already in this object's set.
        const bool repeated = !keys_.back().insert(k).second;
        return handler_.key(k, repeated);
    }
    bool end_object() {
        leave();
        keys_.pop_back();
        return handler_.end_object();
    }
    bool start_array(std::size_t) { return enter() && handler_.start_array(); }
    bool end_array() {
        leave();
        return handler_.end_array();
    }

    // position is nlohmann's count of bytes read, which includes the offending character or one
    // past the end of the text.
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
        stopped_ = StopReason{parser_reason(ex.what()), position, true};
        return false;
    }

    std::size_t token_end() const { return token_end_; }
    // Walks back over digits from the token end and looks for a '-' before them. For "-0," the end
    // is 2, the digit at index 1 is skipped and text_[0] is '-'.
    bool written_negative() const {
        std::size_t start = token_end_;
        while (start > 0 && is_digit(text_[start - 1])) --start;
        return start > 0 && text_[start - 1] == '-';
    }
    bool stop_here(std::string message, bool not_json) {
        stopped_ = StopReason{std::move(message), token_end_, not_json};
        return false;
    }

private:
    void at_token() { token_end_ = taken_; }
    // The parser has read the character after the number, unless the text ended.
    void at_number() {
        token_end_ = taken_;
        // Backs off one byte when the last counted byte is not a digit, because that byte is the
        // delimiter that ended the number: "12]" counts 3 bytes and the number ends at 2. At the
        // end of the text nothing extra was read, so there is no back-off.
        if (token_end_ > 0 && token_end_ <= text_.size() && !is_digit(text_[token_end_ - 1])) --token_end_;
    }
    bool enter() {
        at_token();
        // The limit is checked before the handler sees the opening, so with a max_depth of 64 the
        // 65th nested container stops reading.
        if (++depth_ > max_depth_)
            return stop_here("JSON nested deeper than " + std::to_string(max_depth_) + " levels", false);
        return true;
    }
    void leave() {
        at_token();
        --depth_;
    }

    std::string_view text_;
    EventHandler& handler_;
    std::size_t max_depth_;
    std::size_t taken_ = 0;
    std::size_t token_end_ = 0;
    std::size_t depth_ = 0;
    std::vector<std::unordered_set<std::string>> keys_;  // keys seen, per open object
    std::optional<StopReason> stopped_;
};

std::size_t EventHandler::token_end() const { return parser_->token_end(); }
bool EventHandler::written_negative() const { return parser_->written_negative(); }
bool EventHandler::stop(std::string message) { return parser_->stop_here(std::move(message), false); }

std::optional<StopReason> read_events(std::string_view text, EventHandler& handler, const EventOptions& options) {
    // Checked before parsing because nlohmann would silently skip the mark. It is reported at
    // offset 0 as not JSON.
    if (options.refuse_bom && text.substr(0, 3) == "\xEF\xBB\xBF")
        return StopReason{"unexpected byte-order mark", 0, true};
    return EventParser(text, handler, options).run();
}

LineColumn line_column(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    LineColumn at;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++at.line;
            line_start = i + 1;
        }
    }
    at.column = offset - line_start;
    return at;
}

}  // namespace tavolen::json
