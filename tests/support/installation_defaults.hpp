#pragma once
// An installation settings file with Plaid credentials, as a packager ships
// one: what an unlock seeds the keyring from.

#include <filesystem>
#include <fstream>

namespace tavolen::testing {

inline constexpr const char* kDefaultId = "0123456789abcdef01234567";
inline constexpr const char* kDefaultSecret = "0123456789abcdef0123456789abcd";

// Writes the settings with kDefaultId and kDefaultSecret at `path`.
inline void write_installation_defaults(const std::filesystem::path& path) {
    std::ofstream(path) << R"({"plaid_client_id":")" << kDefaultId << R"(","plaid_secret":")" << kDefaultSecret
                        << R"("})";
}

}  // namespace tavolen::testing
