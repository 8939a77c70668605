#pragma once
// Shared helpers of the store tests: real SQLCipher files in a temp dir.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "config/app_config.hpp"
#include "db/create_pool.hpp"
#include "support/temp_dir.hpp"

namespace tavolen::testing {

inline constexpr const char* kTestKey = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Fails the test when the pool cannot be created.
inline std::shared_ptr<db::Pool> open_store(const std::filesystem::path& path, const std::string& key = kTestKey,
                                            const db::PoolOptions& options = {}) {
    auto pool = db::create_pool(AppConfig::desktop_default(path.string(), key), options);
    if (!pool) {
        ADD_FAILURE() << "create_pool failed: " << pool.error().display();
        return nullptr;
    }
    return std::move(pool).value();
}

}  // namespace tavolen::testing
