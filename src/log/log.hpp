#pragma once
// The program's logging facade: one structured event per line on standard
// error. Targets are module paths ("tavolen::sync"); fields are written as
// name=value in the order the call declares them.
//
//   log::info("tavolen::sync", "Item synced", {{"item_id", id}, {"added", n}});

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "error/result.hpp"

namespace tavolen::log {

enum class Level { Trace = 0, Debug = 1, Info = 2, Warn = 3, Error = 4 };

std::string_view level_name(Level level);

struct Field {
    std::string_view name;
    std::string value;

    Field(std::string_view n, std::string_view v) : name(n), value(v) {}
    Field(std::string_view n, const std::string& v) : name(n), value(v) {}
    Field(std::string_view n, const char* v) : name(n), value(v ? v : "") {}
    Field(std::string_view n, bool v) : name(n), value(v ? "true" : "false") {}
    template <typename N, typename = std::enable_if_t<std::is_integral_v<N> && !std::is_same_v<N, bool>>>
    Field(std::string_view n, N v) : name(n), value(std::to_string(v)) {}
    Field(std::string_view n, double v);
};

using Fields = std::initializer_list<Field>;

// One event as the sinks see it.
struct Event {
    Level level;
    std::string target;
    std::string message;
    std::vector<std::pair<std::string, std::string>> fields;

    // The value of a field, or nullptr.
    const std::string* field(std::string_view name) const;
};

// Decides which events pass: comma-separated directives, each a bare level or
// `module::path=level` (covering that module and its submodules).
class Filter {
public:
    static Result<Filter, std::string> parse(std::string_view text);
    static Filter info();
    // The filter named by SPDLOG_LEVEL, or "info" when absent or invalid.
    static Filter from_environment();

    bool enabled(Level level, std::string_view target) const;

private:
    struct Directive {
        std::string target;  // empty: every module
        int level;           // Level value, or 5 for "off"
    };
    std::vector<Directive> directives_;  // most specific first
};

class Sink {
public:
    virtual ~Sink() = default;
    virtual void write(const Event& event) = 0;
};

// Formats an event as the program's log line (no trailing newline).
std::string format_line(const Event& event, bool colour, std::int64_t unix_micros);

// Installs the process-wide logger: the filter and a standard-error sink.
// Fails with "Unable to install global subscriber: ..." when one is installed.
Result<void, std::string> install_global(Filter filter, bool colour);
// Colour unless NO_COLOR is set to a non-empty text (a value that is not
// well-formed UTF-8 does not count).
bool colour_from_environment();

bool enabled(Level level, std::string_view target);
void emit(Level level, std::string_view target, std::string_view message, Fields fields = {});

inline void trace(std::string_view t, std::string_view m, Fields f = {}) { emit(Level::Trace, t, m, f); }
inline void debug(std::string_view t, std::string_view m, Fields f = {}) { emit(Level::Debug, t, m, f); }
inline void info(std::string_view t, std::string_view m, Fields f = {}) { emit(Level::Info, t, m, f); }
inline void warn(std::string_view t, std::string_view m, Fields f = {}) { emit(Level::Warn, t, m, f); }
inline void error(std::string_view t, std::string_view m, Fields f = {}) { emit(Level::Error, t, m, f); }

// Test support: while alive, every event (whatever the filter) is recorded here
// as well as passed to the installed logger.
class Capture {
public:
    Capture();
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    std::vector<Event> events() const;
    // Events whose message contains `needle`.
    std::vector<Event> find(std::string_view needle) const;
    void clear();

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace tavolen::log
