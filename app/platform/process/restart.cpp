/*
 * Restarts by replacing this process image with the executable, passing no arguments beyond
 * argv[0]. restart takes the path that current_executable cached at the first call.
 */
#include "platform/process/restart.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "log/log.hpp"
#include "platform/process/current_executable.hpp"

namespace tavolen_lib::process {

tavolen::Result<void, std::string> restart_as(const std::filesystem::path& executable) {
    tavolen::log::info("tavolen_lib", "Restarting", {{"executable", executable.string()}});
    std::string program = executable.string();
    // argv[0] is the program path itself; `program` outlives the exec attempt, so the pointer
    // stays valid.
    char* const argv[] = {program.data(), nullptr};
    // The environment is kept; descriptors opened by GLib and curl are close-on-exec.
    execv(program.c_str(), argv);
    // execv returns only when it fails, so reaching this line means errno holds the reason.
    return tavolen::fail("failed to restart " + program + ": " + std::strerror(errno));
}

tavolen::Result<void, std::string> restart() {
    auto executable = TRY(current_executable());
    return restart_as(executable);
}

}  // namespace tavolen_lib::process
