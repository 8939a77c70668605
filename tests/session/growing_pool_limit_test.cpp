// The runtime under a real process limit (RLIMIT_NPROC, as a container's pid
// limit or systemd's TasksMax impose one): the pool runs every task on the
// workers it has, counts only threads that started, logs the failure once,
// and a runtime that cannot start a single worker says so. The limit binds
// neither root nor a process with CAP_SYS_RESOURCE, so a forked child becomes
// an unprivileged user first; the limit and the uid end with it.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "lib/runtime/growing_pool.hpp"
#include "lib/runtime/runtime.hpp"
#include "log/log.hpp"
#include "task_gate.hpp"

namespace tavolen_lib {
namespace {

using namespace std::chrono_literals;
using testing::Gate;

constexpr uid_t kNobody = 65534;

bool become_unprivileged() {
    if (geteuid() != 0) return true;
    return setgroups(0, nullptr) == 0 && setresgid(kNobody, kNobody, kNobody) == 0 &&
           setresuid(kNobody, kNobody, kNobody) == 0;
}

// The soft limit on this user's processes and threads; nullopt: the hard limit.
bool limit_threads(std::optional<rlim_t> soft) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NPROC, &limit) != 0) return false;
    limit.rlim_cur = soft ? std::min(*soft, limit.rlim_max) : limit.rlim_max;
    return setrlimit(RLIMIT_NPROC, &limit) == 0;
}

// Whether a thread can be started now (one is, and joined, when it can).
bool can_start_a_thread() {
    pthread_t thread;
    if (pthread_create(&thread, nullptr, [](void*) -> void* { return nullptr; }, nullptr) != 0) return false;
    pthread_join(thread, nullptr);
    return true;
}

// Runs `body` in a forked child as an unprivileged user; its text comes back
// as name=value lines. `status` is the child's wait status.
struct ChildRun {
    int status = 0;
    std::map<std::string, std::string> seen;
};

void write_all(int fd, const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// In the child: an exception out of `body` ends it (noexcept), so that the
// parent sees the signal.
std::string child_text(const std::function<std::string()>& body) noexcept {
    return become_unprivileged() ? body() : "skip=cannot become an unprivileged user\n";
}

ChildRun run_unprivileged(const std::function<std::string()>& body) {
    ChildRun run;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        run.seen["failed"] = "pipe2";
        return run;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        write_all(fds[1], child_text(body));
        _exit(0);
    }
    close(fds[1]);
    std::string text;
    // A safety net for a child that hangs; it answers in well under a second.
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= 0ms || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        char chunk[512];
        const ssize_t n = read(fds[0], chunk, sizeof chunk);
        if (n <= 0) break;
        text.append(chunk, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    waitpid(pid, &run.status, 0);
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const auto eq = line.find('=');
        if (eq != std::string::npos) run.seen[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return run;
}

// In the child: the pool started with no limit, then held at one where not
// another thread can start, then let go.
std::string exercise_the_pool_under_the_limit() {
    std::ostringstream out;
    tavolen::log::Capture capture;
    Gate gate;
    auto pool = GrowingPool::create({.core = 2, .ceiling = 8});
    if (!pool) return "failed=" + pool.error() + "\n";
    Gate::OpenAtExit end_gate(gate);
    if (!limit_threads(1)) return "failed=setrlimit\n";
    if (can_start_a_thread()) {
        limit_threads(std::nullopt);
        return "skip=RLIMIT_NPROC does not bind this process\n";
    }
    int posted = 0;
    for (int i = 0; i < 5; ++i) posted += pool.value()->post([&] { gate.pass(); }) ? 1 : 0;
    gate.wait_entered(2, 30s);
    out << "posted=" << posted << "\nthreads=" << pool.value()->threads() << "\nentered=" << gate.entered() << "\n";
    const auto logged = capture.find("Could not start a worker thread");
    out << "logged=" << logged.size() << "\n";
    if (!logged.empty() && logged[0].field("error") != nullptr) out << "error=" << *logged[0].field("error") << "\n";
    auto runtime = Runtime::create(2);
    out << "runtime=" << (runtime ? std::string("created") : runtime.error()) << "\n";

    limit_threads(std::nullopt);
    posted += pool.value()->post([&] { gate.pass(); }) ? 1 : 0;
    gate.wait_entered(3, 30s);
    out << "threads_after=" << pool.value()->threads() << "\n";
    gate.open();
    gate.wait_entered(6, 30s);
    pool.value().reset();
    out << "ran=" << gate.entered() << "\nposted_all=" << posted << "\n";
    return out.str();
}

TEST(GrowingRuntimeUnderALimit, RunsEveryTaskOnTheWorkersItHasAndReportsWhatCannotStart) {
    const ChildRun run = run_unprivileged(exercise_the_pool_under_the_limit);
    if (run.seen.contains("skip")) GTEST_SKIP() << run.seen.at("skip");
    ASSERT_TRUE(WIFEXITED(run.status)) << (WIFSIGNALED(run.status) ? "the child ended by signal " +
                                                                         std::to_string(WTERMSIG(run.status))
                                                                   : "the child did not end");
    ASSERT_EQ(WEXITSTATUS(run.status), 0);
    ASSERT_FALSE(run.seen.contains("failed")) << run.seen.at("failed");
    const std::map<std::string, std::string> expected = {
        {"posted", "5"},
        {"threads", "2"},  // the two core workers, nothing for the starts that failed
        {"entered", "2"},  // three tasks queued for them
        {"logged", "1"},
        {"error", "Resource temporarily unavailable"},
        {"runtime", "could not start a worker thread: Resource temporarily unavailable"},
        {"threads_after", "3"},  // the limit lifted: the next post starts one
        {"ran", "6"},
        {"posted_all", "6"},
    };
    EXPECT_EQ(run.seen, expected);
}

}  // namespace
}  // namespace tavolen_lib
