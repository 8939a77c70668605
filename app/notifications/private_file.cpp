/*
 * Writes bytes to a uniquely named hidden temporary file beside the target, optionally fsyncs it,
 * then renames it over the target so a reader sees either the old file or the new one. Every
 * failure after the file is created unlinks it and returns the system's error text.
 */
#include "notifications/private_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tavolen_lib::notifications {
namespace {

std::string system_error_text(int error) {
    return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")";
}

}  // namespace

tavolen::Result<void, std::string> write_private_file(const std::filesystem::path& path, std::string_view bytes,
                                                      Flush flush) {
    std::string temp = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
    // mkostemp fills in the trailing XXXXXX of temp in place, so afterwards temp names the created
    // file for the later unlink and rename.
    const int fd = mkostemp(temp.data(), O_CLOEXEC);  // mode 0600
    if (fd < 0) return tavolen::fail(system_error_text(errno));
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            // A write interrupted by a signal is retried, and a short write loops on the bytes
            // that remain.
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            ::unlink(temp.c_str());
            return tavolen::fail(system_error_text(error));
        }
        written += static_cast<std::size_t>(n);
    }
    // The descriptor is closed whatever fsync answers; the first error wins.
    const int synced = flush == Flush::None || ::fsync(fd) == 0 ? 0 : errno;
    const int closed = ::close(fd) == 0 ? 0 : errno;
    if (synced != 0 || closed != 0) {
        ::unlink(temp.c_str());
        return tavolen::fail(system_error_text(synced != 0 ? synced : closed));
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        return tavolen::fail(system_error_text(error));
    }
    return {};
}

}  // namespace tavolen_lib::notifications
