/*
 * Replaces an executable file with new bytes by writing a complete copy in the same directory and
 * renaming it over the original. check_replaceable decides whether the file may be touched at all.
 * replace_executable repeats that check, writes and flushes the copy with the old permission bits,
 * renames it over the original, then syncs the directory. TempCopy unlinks the temporary file on
 * every early return until release() is called after the rename.
 */
#include "platform/updater/executable_install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tavolen_lib::updater {
namespace {

std::string errno_text() { return std::strerror(errno); }

// Plain string-prefix test on the path as given, with /usr/local/ exempt. For example,
// "/usr/bin/tavolen" matches "/usr/" and gives true, while "/usr/local/bin/tavolen" also matches
// "/usr/" but gives false.
bool in_package_manager_tree(const std::string& path) {
    for (std::string_view prefix : {"/usr/", "/bin/", "/sbin/", "/lib/", "/lib64/", "/snap/"}) {
        if (path.rfind(prefix, 0) == 0) return path.rfind("/usr/local/", 0) != 0;
    }
    return false;
}

// Removes the temporary copy unless it has been renamed into place.
class TempCopy {
public:
    explicit TempCopy(std::string path) : path_(std::move(path)) {}
    ~TempCopy() {
        if (!path_.empty()) unlink(path_.c_str());
    }
    TempCopy(const TempCopy&) = delete;
    TempCopy& operator=(const TempCopy&) = delete;
    const std::string& path() const { return path_; }
    void release() { path_.clear(); }

private:
    std::string path_;
};

// Loops until every byte is written, because write may take fewer bytes than asked. EINTR is
// retried, and a zero-byte write counts as failure so the loop cannot spin forever.
bool write_all(int fd, std::span<const unsigned char> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

tavolen::Result<void, std::string> check_replaceable(const std::filesystem::path& executable) {
    struct stat st {};
    // lstat does not follow symbolic links, so a symlinked executable is not a regular file and is
    // answered with kPackageManagedText.
    if (lstat(executable.c_str(), &st) != 0) {
        return tavolen::fail("cannot find the installed program " + executable.string() + ": " + errno_text());
    }
    if (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || in_package_manager_tree(executable.string())) {
        return tavolen::fail(std::string(kPackageManagedText));
    }
    return {};
}

tavolen::Result<void, std::string> replace_executable(const std::filesystem::path& executable,
                                                      std::span<const unsigned char> bytes) {
    TRY(check_replaceable(executable));
    if (bytes.empty()) return tavolen::fail(std::string("refusing to install an empty package"));
    struct stat st {};
    if (stat(executable.c_str(), &st) != 0)
        return tavolen::fail("cannot read " + executable.string() + ": " + errno_text());

    std::string pattern = executable.string() + ".update-XXXXXX";
    // The template sits in the executable's own directory so the later rename stays on one
    // filesystem. mkostemp rewrites the XXXXXX in pattern in place, which is why pattern then
    // names the created file.
    int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return tavolen::fail("cannot write beside " + executable.string() + ": " + errno_text());
    TempCopy copy(pattern);
    // Keeps every permission bit of the old file, including setuid, setgid and sticky, and adds
    // owner read and execute: 0644 becomes 0744.
    mode_t mode = (st.st_mode & 07777) | S_IRUSR | S_IXUSR;
    // Stops at the first failing step. errno is saved before close can overwrite it, and a close
    // failure after an otherwise good write reports close's own error.
    bool written = write_all(fd, bytes) && fchmod(fd, mode) == 0 && fsync(fd) == 0;
    int saved = errno;
    if (close(fd) != 0 && written) {
        written = false;
        saved = errno;
    }
    if (!written) return tavolen::fail("failed to write the update: " + std::string(std::strerror(saved)));
    // rename replaces the target in one step, so readers see either the old file or the new one.
    if (rename(copy.path().c_str(), executable.c_str()) != 0) {
        return tavolen::fail("failed to install the update: " + errno_text());
    }
    // Keeps the destructor from unlinking the temporary name once it has been moved into place.
    copy.release();
    // Makes the rename itself durable.
    int dir = open(executable.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Best effort: if opening or syncing the directory fails, the result stays a success.
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return {};
}

}  // namespace tavolen_lib::updater
