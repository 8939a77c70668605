#pragma once
// What the data command tests share: the driver-session fixture, the store
// filled before the driver starts (data_store.hpp), and the answers exactly
// as the driver writes them.

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "data_store.hpp"
#include "support/driver_session_fixture.hpp"

namespace tavolen::testing {

class DataCommands : public DriverSessionFixture {
public:
    // The reply line exactly as written; for a success only the value's text.
    static std::string answer_text(DriverProcess& driver, const std::string& command, Json args = Json::object());

protected:
    // The driver's own log level: the tests read its log as a user's run writes it.
    DataCommands() { log_level_.clear(); }

    // The store of this case, created on first use.
    DataStore& store() {
        if (!store_) store_ = std::make_unique<DataStore>(store_path());
        return *store_;
    }

    // A driver whose session is unlocked; the store is closed here first so
    // that the driver finds it as the previous run left it.
    std::unique_ptr<DriverProcess> unlocked(std::vector<std::string> args = {}, Env env = {}) {
        if (store_) store_->close();
        return DriverSessionFixture::unlocked(options(std::move(args), std::move(env)));
    }

    // The failure text of an invocation, or "(ok)".
    static std::string error_of(DriverProcess& driver, const std::string& command, Json args = Json::object()) {
        auto reply = driver.invoke(command, std::move(args));
        if (reply["ok"] == true) return "(ok)";
        return reply["error"].is_string() ? reply["error"].get<std::string>() : reply.dump();
    }

    std::unique_ptr<DataStore> store_;
};

inline std::string DataCommands::answer_text(DriverProcess& driver, const std::string& command, Json args) {
    static int next = 0;
    const std::string id = "raw-" + std::to_string(++next);
    driver.request(Json{{"id", id}, {"invoke", command}, {"args", std::move(args)}});
    auto line = driver.reply_text(id);
    if (!line) return "(no reply)";
    const std::string head = R"({"id":")" + id + R"(","ok":true,"value":)";
    if (!line->starts_with(head)) return *line;
    return line->substr(head.size(), line->size() - head.size() - 1);
}

}  // namespace tavolen::testing
