#pragma once
// python3-dbusmock services started by a test on the private buses of
// tests/support/with-session-bus.sh, stopped when the object goes.
//
//   auto polkit = DbusMock::start_template("polkitd", Bus::System);
//   polkit->call("org.freedesktop.DBus.Mock.SetAllowed", "['com.tavolen.app.unlock']");

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tavolen_lib::testing {

enum class Bus { Session, System };

class DbusMock {
public:
    // A template of dbusmock (e.g. "polkitd", "notification_daemon").
    static std::unique_ptr<DbusMock> start_template(const std::string& name, Bus bus,
                                                    const std::string& parameters_json = "");
    // A bare mock object: `name` owned on `bus`, one object at `path` with
    // `interface`; methods are added with add_method().
    static std::unique_ptr<DbusMock> start_object(const std::string& name, const std::string& path,
                                                  const std::string& interface, Bus bus);
    ~DbusMock();
    DbusMock(const DbusMock&) = delete;
    DbusMock& operator=(const DbusMock&) = delete;

    // Adds `method` to the main object; `code` is dbusmock's Python body.
    void add_method(const std::string& interface, const std::string& method, const std::string& in_sig,
                    const std::string& out_sig, const std::string& code);
    // gdbus call on the main object; answers gdbus's printed reply ("" on failure).
    std::string call(const std::string& method, const std::vector<std::string>& args = {});
    // The lines of dbusmock's call log that name `method`.
    std::vector<std::string> calls(const std::string& method) const;

private:
    DbusMock(Bus bus, std::string name, std::string path);
    void launch(std::vector<std::string> args);

    Bus bus_;
    std::string name_;
    std::string path_;
    std::filesystem::path log_;
    int pid_ = -1;
};

// The systemd user manager on the session bus, with what installing and
// removing the weekly timer calls (Reload, EnableUnitFiles, DisableUnitFiles,
// StartUnit and StopUnit of its timer).
std::unique_ptr<DbusMock> start_user_manager();

// Runs argv and answers its standard output; `ok` tells whether it exited 0.
std::string run_command(const std::vector<std::string>& argv, bool* ok = nullptr);

}  // namespace tavolen_lib::testing
