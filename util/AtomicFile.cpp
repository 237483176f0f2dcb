#include "util/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace zorv {

namespace {

bool Fail(std::string* error, const std::string& what, int code) {
    if (error) *error = what + ": " + std::strerror(code);
    return false;
}

std::string DirectoryOf(const std::string& path) {
    std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Temporary files are "<name>.tmp-" and mkstemp's six letters and digits: a mark no one
// gives a file of their own (a plain "<name>.XXXXXX" would also match a user's
// "MODEMS.DAT.backup"), so a file with it can be taken for one of ours.
constexpr const char* kTempMark = ".tmp-";
constexpr std::size_t kTempRandomLength = 6;
// A writer holds an flock on its temporary file from just after creating it to just
// before the rename; the age covers those two moments and a writer that takes no lock.
constexpr time_t kStaleSeconds = 10;

std::string BaseNameOf(const std::string& path) {
    std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsTempNameFor(const std::string& entry, const std::string& base) {
    const std::string prefix = base + kTempMark;
    return entry.size() == prefix.size() + kTempRandomLength && entry.compare(0, prefix.size(), prefix) == 0 &&
           std::all_of(entry.begin() + static_cast<std::ptrdiff_t>(prefix.size()), entry.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// What writers of `target` left behind when they were killed mid-write: a temporary
// file of ours that no writer holds and that has not been written to for a while.
void RemoveStaleTempFiles(const std::string& target) {
    DIR* dir = ::opendir(DirectoryOf(target).c_str());
    if (dir == nullptr) return;
    const std::string base = BaseNameOf(target);
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir))
        if (IsTempNameFor(entry->d_name, base)) names.push_back(entry->d_name);
    const time_t now = ::time(nullptr);
    for (const std::string& name : names) {
        int fd = ::openat(::dirfd(dir), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat info {};
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && now - info.st_mtime >= kStaleSeconds &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlinkat(::dirfd(dir), name.c_str(), 0);
        ::close(fd);
    }
    ::closedir(dir);
}

bool WriteAll(int fd, const std::string& content) {
    const char* data = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

bool WriteFileAtomically(const std::string& path, const std::string& content, std::string* error,
                         unsigned newFileMode) {
    std::string target = path;
    struct stat info {};
    bool exists = false;
    if (::lstat(path.c_str(), &info) == 0) {
        if (S_ISLNK(info.st_mode)) {
            char resolved[PATH_MAX];
            if (::realpath(path.c_str(), resolved) == nullptr) return Fail(error, path, errno);
            target = resolved;
            if (::stat(target.c_str(), &info) != 0) return Fail(error, target, errno);
        }
        if (S_ISDIR(info.st_mode)) return Fail(error, target, EISDIR);
        exists = true;
    } else if (errno != ENOENT) {
        return Fail(error, path, errno);
    }

    RemoveStaleTempFiles(target);
    std::string pattern = target + kTempMark + std::string(kTempRandomLength, 'X');
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0) return Fail(error, target, errno);
    const std::string tempPath(name.data());
    ::flock(fd, LOCK_EX | LOCK_NB);  // a new file: nobody else can hold it

    auto abandon = [&](const std::string& what, int code) {
        ::close(fd);
        ::unlink(tempPath.c_str());
        return Fail(error, what, code);
    };

    mode_t mode = exists ? (info.st_mode & 07777) : static_cast<mode_t>(newFileMode & 0777);
    if (::fchmod(fd, mode) != 0) return abandon(tempPath, errno);
    if (!WriteAll(fd, content)) return abandon(tempPath, errno);
    if (::fsync(fd) != 0) return abandon(tempPath, errno);
    if (::close(fd) != 0) {
        int code = errno;
        ::unlink(tempPath.c_str());
        return Fail(error, tempPath, code);
    }
    if (::rename(tempPath.c_str(), target.c_str()) != 0) {
        int code = errno;
        ::unlink(tempPath.c_str());
        return Fail(error, target, code);
    }
    // The rename itself reaches the disk with the folder's entry; without this a power
    // cut could still bring back the old file.
    int dirFd = ::open(DirectoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

}  // namespace zorv
