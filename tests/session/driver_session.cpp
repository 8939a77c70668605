/*
 * Helpers shared by the driver session tests: a file-mode probe and keyless SQLite probes for the
 * store, filters over the driver's stderr log, and the DriverSession fixture. Before each case,
 * SetUp writes the installation defaults file. with_defaults builds options that point at that
 * file and the fake Plaid address. unlock_once runs one whole driver process to its exit and
 * returns its log for the filters to scan.
 */
#include "session/driver_session.hpp"

namespace tavolen::testing {

unsigned mode_of(const std::filesystem::path& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return 0;
    // Masks to the permission bits plus setuid, setgid and sticky, so a file created as 0600
    // compares equal to 0600u. A path that cannot be stat'ed gives 0.
    return info.st_mode & 07777;
}

int plain_sqlite_read(const std::filesystem::path& path) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    // Opening alone can succeed on any file. The query forces SQLite to read the header, and that
    // is where an encrypted file fails.
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return rc;
}

void write_plain_sqlite(const std::filesystem::path& path) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('plain');", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    sqlite3_close(db);
}

std::vector<std::string> warnings_in(const std::string& log) { return lines_with(log, " WARN tavolen_lib"); }

std::string first_out_of_order(const std::string& log, const std::vector<std::string>& texts) {
    auto lines = lines_of(log);
    std::size_t at = 0;
    for (const auto& text : texts) {
        while (at < lines.size() && lines[at].find(text) == std::string::npos) ++at;
        if (at == lines.size()) return text;
        ++at;
    }
    return "";
}

Json session_of(DriverProcess& driver) { return driver.request(Json{{"query", "session"}})["value"]; }

void DriverSession::SetUp() {
    DriverSessionFixture::SetUp();
    write_installation_defaults();
}

DriverProcess::Options DriverSession::with_defaults(std::vector<std::string> more) const {
    std::vector<std::string> args{"--installation-defaults", defaults_.string(), "--plaid-base-url", kPlaidUrl};
    args.insert(args.end(), more.begin(), more.end());
    return options(std::move(args));
}

std::string DriverSession::unlock_once(DriverProcess::Options o) {
    DriverProcess driver(std::move(o));
    auto answer = driver.invoke("unlock_app", Json::object(), kUnlockWait);
    EXPECT_EQ(answer["ok"], true) << answer.dump();
    EXPECT_EQ(answer["value"], true) << answer.dump();
    EXPECT_EQ(driver.finish(), 0);
    return driver.stderr_text();
}

}  // namespace tavolen::testing
