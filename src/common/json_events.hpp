#pragma once
// The strict front end of every JSON reader. nlohmann's event (SAX) parser
// does the tokenising; this adds what a strict reader needs and nlohmann
// leaves out: the position of each event, a key repeated within one object
// (which a DOM would silently collapse), a nesting limit, the refusal of a
// byte-order mark and a failure reason without nlohmann's prefixes. Handlers
// decide what the values mean: the DOM builder of parse_document() is one,
// the summary's typed reader another.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace tavolen::json {

constexpr std::size_t kMaxDepth = 64;
constexpr std::size_t kUnlimitedDepth = std::numeric_limits<std::size_t>::max();

struct EventOptions {
    std::size_t max_depth = kMaxDepth;
    bool refuse_bom = true;  // nlohmann would skip a leading byte-order mark
};

// Why reading stopped. `offset` counts the bytes the parser had read when it
// stopped; for text that is not JSON that includes the offending byte, and
// the end of the text counts as one more byte.
struct StopReason {
    std::string message;  // the handler's, or the parser's reason with its id and position removed
    std::size_t offset = 0;
    bool not_json = false;  // a syntax error or a refused byte-order mark
};

class EventParser;

// Receives the events of one document in order. Each returns false to stop
// reading, after stop() when the handler has a reason to give.
class EventHandler {
public:
    virtual ~EventHandler() = default;

    virtual bool null() = 0;
    virtual bool boolean(bool value) = 0;
    virtual bool number_integer(std::int64_t value) = 0;
    virtual bool number_unsigned(std::uint64_t value) = 0;
    virtual bool number_float(double value, const std::string& written) = 0;
    virtual bool string(std::string& value) = 0;
    virtual bool start_object() = 0;
    // `repeated`: the same key (after unescaping) came earlier in this object.
    virtual bool key(std::string& name, bool repeated) = 0;
    virtual bool end_object() = 0;
    virtual bool start_array() = 0;
    virtual bool end_array() = 0;

protected:
    // The offset just past the token being reported. A number is only seen to
    // end when the parser reads the character after it, which is not counted.
    std::size_t token_end() const;
    // The integer being reported was written with a minus sign: tells -0 from 0.
    bool written_negative() const;
    // Stops reading at token_end() for `message`; returns false for the event to return.
    bool stop(std::string message);

private:
    friend class EventParser;
    EventParser* parser_ = nullptr;
};

// Reads `text` as exactly one JSON value (whitespace around it allowed) and
// reports its events to `handler`; gives the reason when reading stopped early.
std::optional<StopReason> read_events(std::string_view text, EventHandler& handler, const EventOptions& options = {});

struct LineColumn {
    std::size_t line = 1;    // from 1
    std::size_t column = 0;  // bytes between the line's start and the offset
};

// Where `offset` falls in `text`; an offset past the end is the end.
LineColumn line_column(std::string_view text, std::size_t offset);

}  // namespace tavolen::json
