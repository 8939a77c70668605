#pragma once
// Runs the test driver (tavolen-driver) as a child process and talks to it in
// its JSON-lines protocol: send requests, wait for the reply with the same id,
// collect the event lines, close the input and read the exit status.
//
//   DriverProcess driver({.env = {{"XDG_DATA_HOME", dir.path().string()}}});
//   auto reply = driver.invoke("is_authenticated");
//   EXPECT_EQ(reply["value"], false);
//   EXPECT_EQ(driver.finish(), 0);

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tavolen::testing {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// The driver built with this tree (set at build time).
std::filesystem::path driver_executable();

class DriverProcess {
public:
    struct Options {
        std::vector<std::string> args;                            // driver options
        std::vector<std::pair<std::string, std::string>> env;    // added to (or replacing in) the inherited environment
        std::vector<std::string> unset_env;                       // removed from the inherited environment
        std::filesystem::path executable = driver_executable();
    };

    explicit DriverProcess(Options options);
    DriverProcess() : DriverProcess(Options{}) {}
    ~DriverProcess();  // closes the input; kills the driver if it has not ended within a few seconds
    DriverProcess(const DriverProcess&) = delete;
    DriverProcess& operator=(const DriverProcess&) = delete;

    // How long a wait for a reply or an event lasts by default: a safety net
    // for a driver that never answers, far beyond what any answer takes on a
    // loaded machine under the sanitizers (a key derivation takes seconds).
    static constexpr std::chrono::milliseconds kReplyWait = 180s;

    // Writes one line (a newline is added).
    void send_line(const std::string& text);
    // Sends `request` with a fresh id (unless it carries one) and waits for the
    // reply with that id. A timeout yields {"timeout": true}.
    Json request(Json request, std::chrono::milliseconds timeout = kReplyWait);
    Json invoke(const std::string& command, Json args = Json::object(), std::chrono::milliseconds timeout = kReplyWait);
    Json query_ui(std::chrono::milliseconds timeout = kReplyWait);

    // The next reply whose id is `id` (for lines sent with send_line).
    std::optional<Json> wait_reply(const Json& id, std::chrono::milliseconds timeout = kReplyWait);
    // Waits until an event line with that name has arrived; returns its payload.
    std::optional<Json> wait_event(const std::string& name, std::chrono::milliseconds timeout = kReplyWait);
    std::vector<Json> events() const;  // every event line so far, in arrival order
    // The reply with that id exactly as the driver wrote it (after wait_reply or request).
    std::optional<std::string> reply_text(const Json& id) const;
    // Waits until the log on standard error holds `text` `count` times; false
    // when it does not by the timeout or the driver closes its standard error.
    bool wait_log(const std::string& text, std::size_t count = 1, std::chrono::milliseconds timeout = kReplyWait);
    // Lines on standard output that were neither replies nor events.
    std::vector<std::string> stray_lines() const;

    // Closes the input and waits for the exit; the exit status, or -1 when it
    // did not end in time (it is then killed), 128+N when killed by signal N.
    int finish(std::chrono::milliseconds timeout = kReplyWait);
    bool running();
    std::string stderr_text() const;
    pid_t pid() const { return pid_; }

private:
    void read_stdout();
    void read_stderr();
    void close_input();

    pid_t pid_ = -1;
    int stdin_fd_ = -1;
    int stdout_fd_ = -1;
    int stderr_fd_ = -1;
    std::optional<int> status_;
    long next_id_ = 1'000'000;

    mutable std::mutex mu_;
    std::condition_variable changed_;
    std::multimap<std::string, Json> replies_;  // guarded by mu_; keyed by the id's JSON text
    std::map<std::string, std::string> reply_texts_;  // guarded by mu_; the latest line per id
    std::vector<Json> events_;                  // guarded by mu_
    std::vector<std::string> stray_;            // guarded by mu_
    std::string stderr_;                        // guarded by mu_
    bool stdout_closed_ = false;                // guarded by mu_
    bool stderr_closed_ = false;                // guarded by mu_
    std::thread stdout_reader_;
    std::thread stderr_reader_;
};

}  // namespace tavolen::testing
