/*
 * Runs python3-dbusmock services and the gdbus client as child processes so tests can talk to
 * D-Bus services on the buses given in their environment. Each DbusMock gets its own log file,
 * starts its service with launch(), and waits until the bus name appears. After that, add_method()
 * and call() send gdbus calls to the service's main object, and calls() reads the service's call
 * log back. The destructor ends the service process, so a mock's lifetime bounds the service.
 */
#include "dbus_mock.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

// Passed to every child so gdbus and python3 inherit the test's environment, including the bus
// addresses it sets.
extern char** environ;

namespace tavolen_lib::testing {
namespace {

const char* bus_flag(Bus bus) { return bus == Bus::System ? "--system" : "--session"; }

// Falls back to the system temp directory when TAVOLEN_TEST_SCRATCH is unset.
std::filesystem::path scratch() {
    const char* dir = std::getenv("TAVOLEN_TEST_SCRATCH");
    return dir ? std::filesystem::path(dir) : std::filesystem::temp_directory_path();
}

// The char pointers borrow from argv, which must outlive the spawn. Standard output is redirected
// only for a non-negative stdout_fd. posix_spawnp searches PATH for argv[0], and any failure
// answers -1.
int spawn(const std::vector<std::string>& argv, int stdout_fd) {
    std::vector<char*> raw;
    for (const auto& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
    raw.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdout_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, raw[0], &actions, nullptr, raw.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

}  // namespace

// Only standard output is captured; stderr still goes to the test's own. If the pipe cannot be
// made, the call answers "" without running anything, and ok is left unset.
std::string run_command(const std::vector<std::string>& argv, bool* ok) {
    int fds[2];
    if (pipe(fds) != 0) return "";
    const int pid = spawn(argv, fds[1]);
    // The parent closes its write end so read() sees end-of-file once the child exits. This also
    // holds when the spawn failed, so the loop below ends at once.
    close(fds[1]);
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
    // ok is false if the spawn failed, the child was killed, or it exited with a non-zero code.
    if (ok) *ok = pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return out;
}

DbusMock::DbusMock(Bus bus, std::string name, std::string path)
    : bus_(bus), name_(std::move(name)), path_(std::move(path)) {
    // The counter and the pid together give each mock in each test process a separate log file.
    static int counter = 0;
    log_ = scratch() / ("dbusmock-" + std::to_string(getpid()) + "-" + std::to_string(++counter) + ".log");
}

void DbusMock::launch(std::vector<std::string> args) {
    pid_ = spawn(args, -1);
    ASSERT_GT(pid_, 0) << "could not start python3-dbusmock";
    bool ok = false;
    // Blocks until the service's name is on the bus, for at most 15 seconds, so no later call
    // races the python3 start-up.
    run_command({"gdbus", "wait", bus_flag(bus_), "--timeout", "15", name_}, &ok);
    ASSERT_TRUE(ok) << name_ << " did not appear on the bus";
}

std::unique_ptr<DbusMock> DbusMock::start_template(const std::string& name, Bus bus,
                                                   const std::string& parameters_json) {
    std::string bus_name, path;
    // Only these three template names map to a bus name and path. Any other name leaves both empty
    // for the wait and later calls.
    if (name == "polkitd") {
        bus_name = "org.freedesktop.PolicyKit1";
        path = "/org/freedesktop/PolicyKit1/Authority";
    } else if (name == "notification_daemon") {
        bus_name = "org.freedesktop.Notifications";
        path = "/org/freedesktop/Notifications";
    } else if (name == "systemd") {
        bus_name = "org.freedesktop.systemd1";
        path = "/org/freedesktop/systemd1";
    }
    // The constructor is private, so make_unique cannot reach it.
    std::unique_ptr<DbusMock> mock(new DbusMock(bus, bus_name, path));
    std::vector<std::string> args = {"/usr/bin/python3", "-m", "dbusmock", bus_flag(bus), "-l", mock->log_.string(),
                                     "-t", name};
    if (!parameters_json.empty()) {
        args.push_back("-p");
        args.push_back(parameters_json);
    }
    mock->launch(args);
    return mock;
}

std::unique_ptr<DbusMock> DbusMock::start_object(const std::string& name, const std::string& path,
                                                 const std::string& interface, Bus bus) {
    std::unique_ptr<DbusMock> mock(new DbusMock(bus, name, path));
    mock->launch({"/usr/bin/python3", "-m", "dbusmock", bus_flag(bus), "-l", mock->log_.string(), name, path,
                  interface});
    return mock;
}

// SIGTERM, then waitpid, so the service is gone and reaped before the next test starts one of its
// own.
DbusMock::~DbusMock() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
}

// Adds the method through the org.freedesktop.DBus.Mock interface of the main object. A non-zero
// exit of gdbus fails the test.
void DbusMock::add_method(const std::string& interface, const std::string& method, const std::string& in_sig,
                          const std::string& out_sig, const std::string& code) {
    bool ok = false;
    run_command({"gdbus", "call", bus_flag(bus_), "--dest", name_, "--object-path", path_, "--method",
                 "org.freedesktop.DBus.Mock.AddMethod", interface, method, in_sig, out_sig, code},
                &ok);
    ASSERT_TRUE(ok) << "AddMethod " << method << " failed";
}

std::string DbusMock::call(const std::string& method, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"gdbus", "call", bus_flag(bus_), "--dest", name_, "--object-path", path_,
                                     "--method", method};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_command(argv);
}

// A log line matches when the method name stands between spaces, or when the first " method"
// occurrence ends the line, e.g. a line ending in " Reload" matches calls("Reload").
std::vector<std::string> DbusMock::calls(const std::string& method) const {
    std::vector<std::string> lines;
    std::ifstream in(log_);
    std::string line;
    while (std::getline(in, line))
        if (line.find(" " + method + " ") != std::string::npos ||
            line.find(" " + method) == line.size() - method.size() - 1)
            lines.push_back(line);
    return lines;
}

// EnableUnitFiles answers (True, []) and DisableUnitFiles an empty list, the shapes their out
// signatures ba(sss) and a(sss) require.
std::unique_ptr<DbusMock> start_user_manager() {
    auto systemd = DbusMock::start_template("systemd", Bus::Session);
    systemd->call("org.freedesktop.DBus.Mock.AddMockUnit", {"tavolen-weekly.timer"});
    const std::string manager = "org.freedesktop.systemd1.Manager";
    systemd->add_method(manager, "Reload", "", "", "");
    systemd->add_method(manager, "EnableUnitFiles", "asbb", "ba(sss)", "ret = (True, [])");
    systemd->add_method(manager, "DisableUnitFiles", "asb", "a(sss)", "ret = []");
    return systemd;
}

}  // namespace tavolen_lib::testing
