/*
 * Log-search helpers and a count query for driver tests, plus the fixture's setup and driver
 * options. SetUp empties the keyring and creates the empty system data folder before any driver
 * starts. options() points a driver at this case's directories, and unlocked() starts one and asks
 * it to unlock. open_with_keyring_key() opens the store with the key left in the keyring, so it
 * only succeeds after a driver has created that store. TearDown empties the keyring again so no
 * key is carried into the next case.
 */
#include "support/driver_session_fixture.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "config/app_config.hpp"
#include "db/create_pool.hpp"
#include "session/keyring_items.hpp"

namespace tavolen::testing {

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    // getline drops each newline, so a trailing newline adds no empty last line: "a\nb\n" gives
    // {"a", "b"}, and an empty text gives no lines.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> lines_with(const std::string& log, const std::string& text) {
    std::vector<std::string> out;
    for (const auto& line : lines_of(log))
        if (line.find(text) != std::string::npos) out.push_back(line);
    return out;
}

std::size_t occurrences(const std::string& log, const std::string& text) { return lines_with(log, text).size(); }

std::string line_with(const std::string& log, const std::vector<std::string>& texts) {
    for (const auto& line : lines_of(log)) {
        bool all = true;
        // With an empty `texts` the flag stays true, so the first line of the log is returned, or
        // "" for an empty log.
        for (const auto& t : texts) all = all && line.find(t) != std::string::npos;
        if (all) return line;
    }
    return "";
}

namespace {
struct Count {
    std::int64_t n;
    static Result<Count, db::DbError> from_row(const db::Row& row) { return Count{TRY(row.int64("n"))}; }
};
}  // namespace

std::int64_t count_of(db::Pool& pool, const std::string& sql) {
    auto row = pool.fetch_one<Count>(sql);
    EXPECT_TRUE(row) << sql << ": " << row.error().display();
    // -1 marks a failed query; EXPECT_TRUE has already recorded the failure with the database
    // error's text.
    return row ? row->n : -1;
}

void DriverSessionFixture::SetUp() {
    tavolen_lib::testing::keyring_clear();
    std::filesystem::create_directories(dir_ / "data-dirs");
}

void DriverSessionFixture::TearDown() { tavolen_lib::testing::keyring_clear(); }

DriverProcess::Options DriverSessionFixture::options(std::vector<std::string> args, Env env) const {
    DriverProcess::Options o;
    // The default "--auth []" is appended only when the caller passed no --auth of their own, so a
    // case that scripts its prompts never gets a second --auth.
    if (std::find(args.begin(), args.end(), "--auth") == args.end()) args.insert(args.end(), {"--auth", "[]"});
    o.args = std::move(args);
    o.env = {{"XDG_DATA_HOME", data_home_.string()},
             {"XDG_CONFIG_HOME", config_home_.string()},
             // No system-wide desktop entry can make the driver count as installed.
             {"XDG_DATA_DIRS", (dir_ / "data-dirs").string()},
             {"NO_COLOR", "1"}};
    // With log_level_ empty, no SPDLOG_LEVEL is added here, so the driver sees only whatever the
    // test process itself inherited.
    if (!log_level_.empty()) o.env.emplace_back("SPDLOG_LEVEL", log_level_);
    // The caller's pairs come after the fixture's four (or five) pairs.
    o.env.insert(o.env.end(), env.begin(), env.end());
    return o;
}

std::unique_ptr<DriverProcess> DriverSessionFixture::unlocked(DriverProcess::Options o) {
    auto driver = std::make_unique<DriverProcess>(std::move(o));
    auto answer = driver->invoke("unlock_app");
    // On a false answer the reply and the driver's log are printed, but the driver is still
    // returned so the case can keep inspecting it.
    EXPECT_EQ(answer["value"], true) << answer.dump() << driver->stderr_text();
    return driver;
}

std::shared_ptr<db::Pool> DriverSessionFixture::open_with_keyring_key() const {
    auto key = tavolen_lib::testing::keyring_get("db_key");
    EXPECT_TRUE(key);
    if (!key) return nullptr;
    // The same path as store_path(), under data_home_/com.tavolen.app, opened with the desktop
    // default configuration and the keyring's key.
    auto pool = db::create_pool(AppConfig::desktop_default(store_path().string(), *key));
    EXPECT_TRUE(pool) << pool.error().display();
    return pool ? *pool : nullptr;
}

void DriverSessionFixture::write_installation_defaults() const { testing::write_installation_defaults(defaults_); }

void DriverSessionFixture::install_desktop_entry() const {
    std::filesystem::create_directories(data_home_ / "applications");
    // The Exec line quotes the driver's path and passes %u, the desktop-entry field code for one
    // URL, so an opened URL reaches the driver as its argument.
    std::ofstream(data_home_ / "applications" / "com.tavolen.app.desktop")
        << "[Desktop Entry]\nType=Application\nName=Tavolen\nExec=\"" << driver_executable().string() << "\" %u\n";
}

}  // namespace tavolen::testing
