// A program that restarts itself once, for the restart tests. With
// PROBE_REPLACE_WITH set it first moves that file over its own executable,
// as an installed update does.
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/process/current_executable.hpp"
#include "platform/process/restart.hpp"

int main(int argc, char** argv) {
    (void)argv;
    if (std::getenv("PROBE_RESTARTED")) {
        std::error_code ec;
        auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
        std::printf("restarted argc=%d exe=%s\n", argc, self.c_str());
        return 0;
    }
    auto executable = tavolen_lib::process::current_executable();
    if (!executable) return 2;
    if (const char* replacement = std::getenv("PROBE_REPLACE_WITH")) {
        std::filesystem::rename(replacement, *executable);
    }
    setenv("PROBE_RESTARTED", "1", 1);
    auto restarted = tavolen_lib::process::restart();
    std::fprintf(stderr, "%s\n", restarted.error().c_str());
    return 3;
}
