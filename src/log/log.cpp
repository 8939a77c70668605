/*
 * Routes log events from emit() to two places: every live Capture, and the stderr logger that
 * install_global() sets up once. The global filter, colour flag and logger are written under a
 * mutex before g_installed is published, then read without the lock. While any Capture exists,
 * g_capture_count makes every event pass enabled() so captures see all of them, and emit() applies
 * the installed Filter again before writing. A Filter holds target/level directives sorted longest
 * target first, so the most specific covering directive decides.
 */
#include "log/log.hpp"

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "common/mutex.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"

namespace tavolen::log {
namespace {

// One above the highest level value parse_level gives (error is 4); Filter::enabled treats it as
// never passing.
constexpr int kOff = 5;

struct Global {
    Mutex mu;
    bool installed GUARDED_BY(mu) = false;
    // Written once at install, under mu; read without it once g_installed
    // has published it.
    Filter filter = Filter::info();
    // Like filter, colour and out are set only inside install_global before g_installed is stored,
    // which is why emit reads them without mu.
    bool colour = false;
    std::shared_ptr<spdlog::logger> out;
};

Global& global() {
    static Global* g = new Global();  // never destroyed: logging may run during exit
    return *g;
}

// The release store in install_global pairs with the acquire loads in enabled() and emit().
std::atomic<bool> g_installed{false};
// The number of live Capture objects; while it is above zero every level and target counts as
// enabled.
std::atomic<int> g_capture_count{0};

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Case-insensitive; the numeric scale runs the other way, so "5" is trace, "1" is error and "0" is
// off. Anything else, such as "6", gives nullopt.
std::optional<int> parse_level(std::string_view text) {
    static constexpr std::pair<std::string_view, int> names[] = {
        {"trace", 0}, {"debug", 1}, {"info", 2}, {"warn", 3}, {"error", 4}, {"off", kOff},
        // numeric forms: 1 is the most severe
        {"5", 0}, {"4", 1}, {"3", 2}, {"2", 3}, {"1", 4}, {"0", kOff},
    };
    for (const auto& [name, value] : names)
        if (iequals(text, name)) return value;
    return std::nullopt;
}

bool valid_target(std::string_view t) {
    if (t.empty()) return false;
    return std::all_of(t.begin(), t.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':' || c == '-';
    });
}

// An empty directive covers every target; "http" covers "http" and "http::client" but not "httpx",
// since what follows the prefix must be "::".
bool target_covers(std::string_view directive, std::string_view target) {
    if (directive.empty()) return true;
    if (target.size() < directive.size() || target.substr(0, directive.size()) != directive) return false;
    return target.size() == directive.size() || target.substr(directive.size(), 2) == "::";
}

// Keeps one event on one line and terminal codes out of the log.
void append_escaped(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        // Bytes from 0x80 up pass through unchanged, so UTF-8 text stays readable; only C0
        // controls and DEL are escaped, e.g. ESC becomes the four characters \x1b.
        if (c >= 0x20 && c != 0x7f) {
            out.push_back(ch);
            continue;
        }
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            out += "\\x";
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0xf]);
        }
    }
}

std::string format_time(std::int64_t unix_micros) {
    std::int64_t secs = unix_micros / 1000000;
    std::int64_t micros = unix_micros % 1000000;
    // Division truncates toward zero, so a negative remainder is moved into the seconds: -1 µs
    // gives secs -1 and micros 999999, printed as 1969-12-31T23:59:59.999999Z.
    if (micros < 0) {
        micros += 1000000;
        secs -= 1;
    }
    std::time_t t = secs;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%06dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(micros));
    return buf;
}

std::string_view level_colour(Level level) {
    switch (level) {
    case Level::Trace: return "\x1b[35m";
    case Level::Debug: return "\x1b[34m";
    case Level::Info: return "\x1b[32m";
    case Level::Warn: return "\x1b[33m";
    case Level::Error: return "\x1b[31m";
    }
    return "";
}

}  // namespace

struct Capture::State {
    mutable Mutex mu;
    std::vector<Event> events GUARDED_BY(mu);
};

namespace {
Mutex g_captures_mu;
std::vector<Capture::State*>& captures() REQUIRES(g_captures_mu) {
    // Leaked like Global, so the list still exists if a Capture is destroyed during static
    // destruction.
    static auto* list = new std::vector<Capture::State*>();
    return *list;
}
}  // namespace

std::string_view level_name(Level level) {
    switch (level) {
    case Level::Trace: return "TRACE";
    case Level::Debug: return "DEBUG";
    case Level::Info: return " INFO";
    case Level::Warn: return " WARN";
    case Level::Error: return "ERROR";
    }
    return "?????";
}

Field::Field(std::string_view n, double v) : name(n) {
    char buf[512];
    // Fixed notation keeps exponents out of field values; the 512-byte buffer is wide enough for
    // the largest finite double, and std::to_string covers any other failure.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    value = ec == std::errc() ? std::string(buf, end) : std::to_string(v);
}

// The first field of that name, or nullptr when there is none.
const std::string* Event::field(std::string_view name) const {
    for (const auto& [k, v] : fields)
        if (k == name) return &v;
    return nullptr;
}

// Accepts comma-separated parts: a bare level sets the default for every target, a bare target
// enables it at trace (0), and "target=level" sets one target. Empty parts are skipped, any bad
// part fails the whole parse, and all-empty text fails. "warn,http=debug,http::client" sorts to
// http::client at 0, http at 1, then the default at 3.
Result<Filter, std::string> Filter::parse(std::string_view text) {
    Filter filter;
    bool any = false;
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        std::string_view part = trim(text.substr(start, comma == std::string_view::npos ? text.npos : comma - start));
        // Setting start past the end is what stops the loop after the last part; with start equal
        // to the size a trailing empty part is read and skipped.
        start = comma == std::string_view::npos ? text.size() + 1 : comma + 1;
        if (part.empty()) continue;
        auto eq = part.find('=');
        if (eq == std::string_view::npos) {
            if (auto level = parse_level(part)) {
                filter.directives_.push_back({"", *level});
            } else if (valid_target(part)) {
                filter.directives_.push_back({std::string(part), 0});
            } else {
                return fail(std::string("invalid filter directive: ") + std::string(part));
            }
        } else {
            auto target = trim(part.substr(0, eq));
            auto level = parse_level(trim(part.substr(eq + 1)));
            if (!level || !valid_target(target))
                return fail(std::string("invalid filter directive: ") + std::string(part));
            filter.directives_.push_back({std::string(target), *level});
        }
        any = true;
    }
    if (!any) return fail(std::string("empty filter"));
    // Most specific directive first; a later duplicate of a target overrides.
    std::stable_sort(filter.directives_.begin(), filter.directives_.end(),
                     [](const Directive& a, const Directive& b) { return a.target.size() > b.target.size(); });
    return filter;
}

Filter Filter::info() {
    Filter filter;
    filter.directives_.push_back({"", static_cast<int>(Level::Info)});
    return filter;
}

Filter Filter::from_environment() {
    const char* text = std::getenv("SPDLOG_LEVEL");
    if (!text) return info();
    auto parsed = parse(text);
    return parsed ? std::move(parsed).value() : info();
}

// Directives are sorted longest first, so the first covering one is the most specific; the loop
// keeps going through equal lengths and stops at a shorter one. With "http=warn,http=debug",
// target "http" gets debug; a target no directive covers is disabled.
bool Filter::enabled(Level level, std::string_view target) const {
    const Directive* match = nullptr;
    for (const auto& d : directives_) {
        if (!target_covers(d.target, target)) continue;
        // Among directives of the same length the last one given wins.
        if (match && match->target.size() > d.target.size()) break;
        match = &d;
    }
    return match && static_cast<int>(level) >= match->level && match->level != kOff;
}

// Time, the five-character level name, the escaped target with a colon, the message, then
// name=value fields; colour only wraps the same text in ANSI codes, so the plain and coloured
// lines carry the same characters.
std::string format_line(const Event& event, bool colour, std::int64_t unix_micros) {
    std::string line;
    line.reserve(96 + event.message.size());
    auto dim = [&](std::string_view s) {
        if (colour) line += "\x1b[2m";
        line += s;
        if (colour) line += "\x1b[0m";
    };
    dim(format_time(unix_micros));
    line.push_back(' ');
    if (colour) line += level_colour(event.level);
    line += level_name(event.level);
    if (colour) line += "\x1b[0m";
    line.push_back(' ');
    std::string target;
    append_escaped(target, event.target);
    target.push_back(':');
    dim(target);
    line.push_back(' ');
    append_escaped(line, event.message);
    for (const auto& [name, value] : event.fields) {
        line.push_back(' ');
        if (colour) line += "\x1b[3m";
        append_escaped(line, name);
        if (colour) line += "\x1b[0m\x1b[2m";
        line.push_back('=');
        if (colour) line += "\x1b[0m";
        append_escaped(line, value);
    }
    return line;
}

bool colour_from_environment() {
    const char* v = std::getenv("NO_COLOR");
    // Colour stays on unless NO_COLOR is set to a non-empty value that first_invalid_utf8 accepts.
    return !(v && *v && !first_invalid_utf8(v));
}

Result<void, std::string> install_global(Filter filter, bool colour) {
    auto& g = global();
    MutexLock lock(g.mu);
    if (g.installed)
        return fail(
            std::string("Unable to install global subscriber: a global default trace dispatcher has already been set"));
    g.filter = std::move(filter);
    g.colour = colour;
    auto sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    g.out = std::make_shared<spdlog::logger>("tavolen", std::move(sink));
    // The line is already formatted, so "%v" writes it as is; the logger's own level stays at
    // trace so only Filter decides what is written, and every line is flushed at once.
    g.out->set_pattern("%v");
    g.out->set_level(spdlog::level::trace);
    g.out->flush_on(spdlog::level::trace);
    g.installed = true;
    // Stored last, after every field of Global is written, so a reader that sees true also sees
    // them.
    g_installed.store(true, std::memory_order_release);
    return {};
}

bool enabled(Level level, std::string_view target) {
    if (g_capture_count.load(std::memory_order_acquire) > 0) return true;
    if (!g_installed.load(std::memory_order_acquire)) return false;
    return global().filter.enabled(level, target);
}

void emit(Level level, std::string_view target, std::string_view message, Fields fields) {
    if (!enabled(level, target)) return;
    Event event{level, std::string(target), std::string(message), {}};
    event.fields.reserve(fields.size());
    for (const auto& f : fields) event.fields.emplace_back(std::string(f.name), f.value);

    // The event is copied to every capture, locking the list before each state in a fixed order.
    if (g_capture_count.load(std::memory_order_acquire) > 0) {
        MutexLock lock(g_captures_mu);
        for (auto* state : captures()) {
            MutexLock state_lock(state->mu);
            state->events.push_back(event);
        }
    }
    if (!g_installed.load(std::memory_order_acquire)) return;
    auto& g = global();
    // Checked again because enabled() may have passed only because a capture is live; the real
    // level is in the text, so spdlog's info level is just a carrier.
    if (!g.filter.enabled(level, target)) return;
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
    g.out->info(format_line(event, g.colour, micros));
}

// Registered before the count rises, so emit() never sees a positive count with this state missing
// from the list.
Capture::Capture() : state_(std::make_shared<State>()) {
    MutexLock lock(g_captures_mu);
    captures().push_back(state_.get());
    g_capture_count.fetch_add(1, std::memory_order_release);
}

Capture::~Capture() {
    MutexLock lock(g_captures_mu);
    auto& list = captures();
    list.erase(std::remove(list.begin(), list.end(), state_.get()), list.end());
    g_capture_count.fetch_sub(1, std::memory_order_release);
}

std::vector<Event> Capture::events() const {
    MutexLock lock(state_->mu);
    return state_->events;
}

// Matches a substring of the message only; fields and target are not searched.
std::vector<Event> Capture::find(std::string_view needle) const {
    std::vector<Event> out;
    MutexLock lock(state_->mu);
    for (const auto& e : state_->events)
        if (e.message.find(needle) != std::string::npos) out.push_back(e);
    return out;
}

void Capture::clear() {
    MutexLock lock(state_->mu);
    state_->events.clear();
}

}  // namespace tavolen::log
