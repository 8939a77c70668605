#pragma once
// What the data command tests share: a data directory per case, the store
// filled before the driver starts (data_store.hpp), a driver unlocked on the
// private bus's keyring, and the answers exactly as the driver writes them.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "data_store.hpp"
#include "keyring_items.hpp"
#include "support/driver_process.hpp"
#include "support/temp_dir.hpp"

namespace tavolen::testing {

class DataCommands : public ::testing::Test {
public:
    // The reply line exactly as written; for a success only the value's text.
    static std::string answer_text(DriverProcess& driver, const std::string& command, Json args = Json::object());

protected:
    void SetUp() override {
        tavolen_lib::testing::keyring_clear();
        std::filesystem::create_directories(dir_ / "data-dirs");
    }
    void TearDown() override { tavolen_lib::testing::keyring_clear(); }

    std::filesystem::path store_path() const { return dir_ / "data" / "com.tavolen.app" / "tavolen.db"; }

    // The store of this case, created on first use.
    DataStore& store() {
        if (!store_) store_ = std::make_unique<DataStore>(store_path());
        return *store_;
    }

    DriverProcess::Options options(std::vector<std::string> args = {},
                                   std::vector<std::pair<std::string, std::string>> env = {}) const {
        DriverProcess::Options o;
        args.insert(args.end(), {"--auth", "[]"});
        o.args = std::move(args);
        o.env = {{"XDG_DATA_HOME", (dir_ / "data").string()},
                 {"XDG_CONFIG_HOME", (dir_ / "config").string()},
                 {"XDG_DATA_DIRS", (dir_ / "data-dirs").string()},
                 {"NO_COLOR", "1"}};
        o.env.insert(o.env.end(), env.begin(), env.end());
        return o;
    }

    // A driver whose session is unlocked; the store is closed here first so
    // that the driver finds it as the previous run left it.
    std::unique_ptr<DriverProcess> unlocked(std::vector<std::string> args = {},
                                            std::vector<std::pair<std::string, std::string>> env = {}) {
        if (store_) store_->close();
        auto driver = std::make_unique<DriverProcess>(options(std::move(args), std::move(env)));
        auto answer = driver->invoke("unlock_app");
        EXPECT_EQ(answer["value"], true) << answer.dump() << driver->stderr_text();
        return driver;
    }

    // The failure text of an invocation, or "(ok)".
    static std::string error_of(DriverProcess& driver, const std::string& command, Json args = Json::object()) {
        auto reply = driver.invoke(command, std::move(args));
        if (reply["ok"] == true) return "(ok)";
        return reply["error"].is_string() ? reply["error"].get<std::string>() : reply.dump();
    }

    static std::size_t occurrences(const std::string& log, const std::string& text) {
        std::size_t n = 0;
        std::stringstream in(log);
        for (std::string line; std::getline(in, line);)
            if (line.find(text) != std::string::npos) ++n;
        return n;
    }

    TempDir dir_;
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
