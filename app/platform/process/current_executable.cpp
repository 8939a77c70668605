/*
 * Caches the executable path from the first call. std::call_once reads /proc/self/exe exactly
 * once, even when threads race. Every later call returns that same path, or the same failure text.
 */
#include "platform/process/current_executable.hpp"

#include <mutex>
#include <system_error>

namespace tavolen_lib::process {

tavolen::Result<std::filesystem::path, std::string> current_executable() {
    static std::once_flag once;
    static std::filesystem::path path;
    static std::string failure;
    std::call_once(once, [] {
        std::error_code ec;
        path = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (ec) failure = "cannot find the running executable: " + ec.message();
    });
    if (!failure.empty()) return tavolen::fail(failure);
    return path;
}

}  // namespace tavolen_lib::process
