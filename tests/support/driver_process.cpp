/*
 * Runs the driver executable as a child process with pipes on its stdin, stdout and stderr, and
 * lets tests exchange newline-delimited JSON with it. The constructor spawns the child and starts
 * two reader threads. The stdout reader files each line as an event, as a reply keyed by its
 * dumped id, or as a stray line; the stderr reader appends raw text. Both update shared state
 * under mu_ and notify changed_, so each wait_* method blocks until its item appears, the stream
 * closes or the timeout passes. finish closes stdin, waits for the child, kills it at the deadline
 * and joins the readers; the destructor calls it if no status was recorded.
 */
#include "support/driver_process.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <stdexcept>

extern char** environ;

namespace tavolen::testing {

// The path comes from the build-time macro, not from a runtime lookup.
std::filesystem::path driver_executable() { return TAVOLEN_DRIVER_PATH; }

namespace {

// O_CLOEXEC keeps these descriptors out of the child; the dup2 copies onto 0, 1 and 2 do not carry
// the flag, so only those survive exec.
void make_pipe(int fds[2]) {
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
}

// Inherited entries are dropped when their name is in unset_env or is overridden in env, and
// overrides are appended last. Example: with HOME=/h and PATH=/p inherited, env {PATH: /x} and
// unset_env {HOME}, the result is just PATH=/x.
std::vector<std::string> child_environment(const DriverProcess::Options& options) {
    std::set<std::string> replaced(options.unset_env.begin(), options.unset_env.end());
    for (const auto& [name, value] : options.env) replaced.insert(name);
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        if (!replaced.contains(name)) env.push_back(entry);
    }
    for (const auto& [name, value] : options.env) env.push_back(name + "=" + value);
    return env;
}

}  // namespace

DriverProcess::DriverProcess(Options options) {
    // A driver that has gone must show up as a missing reply, not kill the test.
    signal(SIGPIPE, SIG_IGN);
    // Each pair is [read end, write end]; the child gets the read end of in and the write ends of
    // out and err.
    int in[2], out[2], err[2];
    make_pipe(in);
    make_pipe(out);
    make_pipe(err);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);

    // argv[0] also serves as the spawn path, and posix_spawn does no PATH search, so the
    // executable must be a real path.
    std::vector<std::string> argv_text{options.executable.string()};
    argv_text.insert(argv_text.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv;
    // These pointers point into argv_text, which must stay alive until posix_spawn returns.
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    auto env_text = child_environment(options);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop the child's ends; if out[1] or err[1] stayed open here, the reader
    // threads would never see EOF after the child exits.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (rc != 0) {
        close(in[1]);
        close(out[0]);
        close(err[0]);
        throw std::runtime_error("cannot start " + argv_text[0] + ": " + std::strerror(rc));
    }
    stdin_fd_ = in[1];
    stdout_fd_ = out[0];
    stderr_fd_ = err[0];
    stdout_reader_ = std::thread([this] { read_stdout(); });
    stderr_reader_ = std::thread([this] { read_stderr(); });
}

DriverProcess::~DriverProcess() {
    // With no earlier finish, the child gets ten seconds after stdin closes before it is killed.
    if (!status_) (void)finish(10s);
    if (stdout_reader_.joinable()) stdout_reader_.join();
    if (stderr_reader_.joinable()) stderr_reader_.join();
    if (stdout_fd_ >= 0) close(stdout_fd_);
    if (stderr_fd_ >= 0) close(stderr_fd_);
}

void DriverProcess::send_line(const std::string& text) {
    std::string line = text + "\n";
    const char* p = line.data();
    std::size_t left = line.size();
    // After close_input sets stdin_fd_ to -1, text is dropped silently; a failed write such as
    // EPIPE also ends the send quietly.
    while (left > 0 && stdin_fd_ >= 0) {
        ssize_t n = write(stdin_fd_, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;  // the driver has gone; the caller sees it when waiting
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

// An id is added only when the caller gave none. Replies are matched by the dumped id, so 3 and
// "3" are different keys. A timeout, or stdout closing without this reply, gives {"timeout":
// true}.
Json DriverProcess::request(Json request, std::chrono::milliseconds timeout) {
    if (!request.contains("id")) request["id"] = next_id_++;
    Json id = request["id"];
    send_line(request.dump());
    auto reply = wait_reply(id, timeout);
    return reply ? *reply : Json{{"timeout", true}};
}

Json DriverProcess::invoke(const std::string& command, Json args, std::chrono::milliseconds timeout) {
    Json r = Json::object();
    r["id"] = next_id_++;
    r["invoke"] = command;
    r["args"] = std::move(args);
    return request(std::move(r), timeout);
}

Json DriverProcess::query_ui(std::chrono::milliseconds timeout) { return request(Json{{"query", "ui"}}, timeout); }

// The reply is removed once returned, so waiting again for the same id fails, while reply_text
// still holds the raw line.
std::optional<Json> DriverProcess::wait_reply(const Json& id, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mu_);
    std::string key = id.dump();
    bool arrived = changed_.wait_for(lock, timeout, [&] { return replies_.contains(key) || stdout_closed_; });
    auto it = replies_.find(key);
    if (!arrived || it == replies_.end()) return std::nullopt;
    Json reply = std::move(it->second);
    replies_.erase(it);
    return reply;
}

// Looks through every event stored so far, including ones from before the call, and returns the
// payload of the first match. Events are never consumed, so repeated calls return the same one.
std::optional<Json> DriverProcess::wait_event(const std::string& name, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mu_);
    std::optional<Json> found;
    auto seen = [&] {
        for (const auto& e : events_)
            if (e["event"] == name) {
                found = e["payload"];
                return true;
            }
        return stdout_closed_;
    };
    changed_.wait_for(lock, timeout, seen);
    return found;
}

std::vector<Json> DriverProcess::events() const {
    std::lock_guard lock(mu_);
    return events_;
}

std::optional<std::string> DriverProcess::reply_text(const Json& id) const {
    std::lock_guard lock(mu_);
    auto it = reply_texts_.find(id.dump());
    if (it == reply_texts_.end()) return std::nullopt;
    return it->second;
}

std::vector<std::string> DriverProcess::stray_lines() const {
    std::lock_guard lock(mu_);
    return stray_;
}

// Invalid JSON parses to a discarded value and becomes stray; objects with "event" take priority
// over "id". A partial line left at EOF is also kept as stray.
void DriverProcess::read_stdout() {
    std::string buffer;
    char chunk[4096];
    for (;;) {
        ssize_t n = read(stdout_fd_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        buffer.append(chunk, static_cast<std::size_t>(n));
        std::size_t newline;
        while ((newline = buffer.find('\n')) != std::string::npos) {
            std::string line = buffer.substr(0, newline);
            buffer.erase(0, newline + 1);
            Json parsed = Json::parse(line, nullptr, false);
            std::lock_guard lock(mu_);
            if (parsed.is_object() && parsed.contains("event"))
                events_.push_back(std::move(parsed));
            else if (parsed.is_object() && parsed.contains("id")) {
                reply_texts_[parsed["id"].dump()] = line;
                // With duplicate ids, emplace keeps the first reply while reply_texts_ holds the
                // last line.
                replies_.emplace(parsed["id"].dump(), std::move(parsed));
            } else {
                stray_.push_back(line);
            }
            changed_.notify_all();
        }
    }
    std::lock_guard lock(mu_);
    if (!buffer.empty()) stray_.push_back(buffer);
    stdout_closed_ = true;
    changed_.notify_all();
}

void DriverProcess::read_stderr() {
    char chunk[4096];
    for (;;) {
        ssize_t n = read(stderr_fd_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        std::lock_guard lock(mu_);
        stderr_.append(chunk, static_cast<std::size_t>(n));
        changed_.notify_all();
    }
    std::lock_guard lock(mu_);
    stderr_closed_ = true;
    changed_.notify_all();
}

// Overlapping matches count because the search resumes at at + 1, so "aa" in "aaa" counts twice.
// The final check is what is returned, so a closed stderr without enough matches gives false.
bool DriverProcess::wait_log(const std::string& text, std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mu_);
    auto enough = [&] {
        std::size_t found = 0;
        for (auto at = stderr_.find(text); at != std::string::npos && found < count; at = stderr_.find(text, at + 1))
            ++found;
        return found >= count;
    };
    changed_.wait_for(lock, timeout, [&] { return enough() || stderr_closed_; });
    return enough();
}

std::string DriverProcess::stderr_text() const {
    std::lock_guard lock(mu_);
    return stderr_;
}

void DriverProcess::close_input() {
    if (stdin_fd_ >= 0) {
        close(stdin_fd_);
        stdin_fd_ = -1;
    }
}

// The exit code is cached. A normal exit gives its status; death by signal gives 128 plus the
// signal number, so SIGTERM (15) gives 143.
bool DriverProcess::running() {
    if (status_) return false;
    int wstatus = 0;
    pid_t r = waitpid(pid_, &wstatus, WNOHANG);
    if (r == pid_) {
        status_ = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
        return false;
    }
    return true;
}

// Polls every 10ms. At the deadline the child is killed with SIGKILL and reaped, and status -1
// marks the kill apart from signal-style codes. Later calls return the cached status at once.
int DriverProcess::finish(std::chrono::milliseconds timeout) {
    close_input();
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (running()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid_, SIGKILL);
            int wstatus = 0;
            waitpid(pid_, &wstatus, 0);
            status_ = -1;
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    if (stdout_reader_.joinable()) stdout_reader_.join();
    if (stderr_reader_.joinable()) stderr_reader_.join();
    return *status_;
}

}  // namespace tavolen::testing
