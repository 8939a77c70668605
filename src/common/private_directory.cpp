#include "common/private_directory.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tavolen {
namespace {

using Kind = PrivateDirectoryError::Kind;

Failure<PrivateDirectoryError> cannot_create(int err) {
    return fail(PrivateDirectoryError{Kind::CannotCreate, std::strerror(err)});
}

Failure<PrivateDirectoryError> unsafe(std::string text) {
    return fail(PrivateDirectoryError{Kind::Unsafe, std::move(text)});
}

// Makes every missing folder of `dir`, each user-only. An existing parent may
// be a symbolic link (a home on another disk); the last part is judged by the
// caller, which opens it.
Result<void, PrivateDirectoryError> create_missing(const std::filesystem::path& dir) {
    std::filesystem::path prefix;
    const auto last = std::prev(dir.end());
    for (auto part = dir.begin(); part != dir.end(); ++part) {
        prefix /= *part;
        if (::mkdir(prefix.c_str(), 0700) == 0) continue;
        const int err = errno;
        if (err != EEXIST) return cannot_create(err);
        if (part == last) continue;
        struct stat st {};
        if (::stat(prefix.c_str(), &st) != 0) return cannot_create(err);
        if (!S_ISDIR(st.st_mode)) return cannot_create(ENOTDIR);
    }
    return {};
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

Result<void, PrivateDirectoryError> make_private_directory(const std::filesystem::path& given) {
    // "dir/" would resolve a link at "dir": the folder is named without it.
    std::filesystem::path dir = given.lexically_normal();
    if (!dir.has_filename() && dir.has_relative_path()) dir = dir.parent_path();
    if (dir.empty()) return {};
    TRY(create_missing(dir));
    const std::string name = dir.string();
    // Mode and owner are read and set on this descriptor, so a folder swapped
    // for a link after the check is never the one changed. A folder this
    // process may not read (another user's 0711, its own 0300) is opened as a
    // bare reference, enough to see its owner.
    constexpr int kFlags = O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    bool path_only = false;
    int raw = ::open(dir.c_str(), O_RDONLY | kFlags);
    if (raw < 0 && errno == EACCES) {
        raw = ::open(dir.c_str(), O_PATH | kFlags);
        path_only = true;
    }
    Descriptor fd(raw);
    if (fd.get() < 0) {
        const int err = errno;
        struct stat st {};
        // Linux answers "Not a directory" for a link too: tell the two apart.
        if (::lstat(dir.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            return unsafe(name + " is a symbolic link, not a directory");
        return cannot_create(err);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return cannot_create(errno);
    const uid_t self = ::geteuid();
    if (st.st_uid != self)
        return unsafe(name + " is owned by another user (uid " + std::to_string(st.st_uid) +
                      "), not by this one (uid " + std::to_string(self) + ")");
    if ((st.st_mode & 07777) == 0700) return {};
    // A bare reference takes no fchmod; its /proc entry is the same folder.
    const int changed =
        path_only ? ::chmod(("/proc/self/fd/" + std::to_string(fd.get())).c_str(), 0700) : ::fchmod(fd.get(), 0700);
    if (changed != 0) return unsafe("cannot make " + name + " user-only: " + std::strerror(errno));
    return {};
}

}  // namespace tavolen
