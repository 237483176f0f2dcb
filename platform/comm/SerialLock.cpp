#include "platform/comm/SerialLock.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>

#include "util/Error.h"

namespace zorv {

namespace {

std::string LockFolder() {
    for (const char* folder : {"/run/lock", "/var/lock"})
        if (access(folder, W_OK) == 0) return folder;
    return "";
}

// No Linux process id is higher (the kernel's own limit): a larger number is not one.
constexpr long kPidLimit = 1L << 22;

bool ProcessAlive(long pid) { return pid > 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

}  // namespace

std::string SerialLock::LockFilePath(const std::string& devicePath) {
    const std::string folder = LockFolder();
    if (folder.empty()) return "";
    char real[PATH_MAX];
    std::string name = realpath(devicePath.c_str(), real) ? std::string(real) : devicePath;
    if (name.rfind("/dev/", 0) == 0) name = name.substr(5);
    for (char& c : name)
        if (c == '/') c = '_';
    return folder + "/LCK.." + name;
}

long SerialLock::LockOwnerIn(const std::string& contents) {
    const size_t at = std::min(contents.find_first_not_of(' '), contents.size());
    const size_t end = std::min(contents.find_first_not_of("0123456789", at), contents.size());
    if (end > at && end - at <= 10 &&
        (end == contents.size() || std::isspace(static_cast<unsigned char>(contents[end])))) {
        const long owner = std::strtol(contents.c_str() + at, nullptr, 10);
        return owner <= kPidLimit ? owner : 0;
    }
    int binary = 0;
    if (contents.size() == sizeof binary) std::memcpy(&binary, contents.data(), sizeof binary);
    return binary > 0 && binary <= kPidLimit ? binary : 0;
}

long SerialLock::ReadLockOwner(const std::string& lockPath) {
    int fd = open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return 0;
    char text[128];
    const ssize_t n = read(fd, text, sizeof text);
    close(fd);
    return n > 0 ? LockOwnerIn(std::string(text, static_cast<size_t>(n))) : 0;
}

void SerialLock::Acquire(const std::string& devicePath) {
    Release();
    const std::string lockPath = LockFilePath(devicePath);
    if (lockPath.empty()) return;

    // Write the whole file under a private name first, then link it into place: the
    // link either fails because a lock exists or makes a complete lock appear at once,
    // so no other program ever reads a lock file without its process id.
    const std::string temp = lockPath + ".tmp" + std::to_string(getpid());
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return;  // the folder refuses us: rely on the flock
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%10ld\n", static_cast<long>(getpid()));
    const bool written = write(fd, text, length) == length;
    close(fd);
    if (!written) {
        unlink(temp.c_str());
        return;
    }

    for (int attempt = 0; attempt < 3; ++attempt) {
        if (link(temp.c_str(), lockPath.c_str()) == 0) {
            unlink(temp.c_str());
            lockPath_ = lockPath;
            return;
        }
        if (errno != EEXIST) break;
        const long owner = ReadLockOwner(lockPath);
        struct stat info {};
        if (owner == 0 && lstat(lockPath.c_str(), &info) != 0 && errno == ENOENT) continue;  // just released
        // A lock that names no process may be one another program is still writing, or
        // one whose owner we cannot tell: it is not ours to take either way.
        if (owner == 0) {
            unlink(temp.c_str());
            throw Error(ErrorNumber::DeviceUnavailable,
                        "Device " + devicePath + " is locked by " + lockPath +
                            ", which names no process; remove that file if no program uses the port");
        }
        if (ProcessAlive(owner)) {
            unlink(temp.c_str());
            throw Error(ErrorNumber::DeviceUnavailable, "Device " + devicePath + " is locked by process " +
                                                            std::to_string(owner) + " (" + lockPath + ")");
        }
        unlink(lockPath.c_str());  // stale: its process is gone
    }
    unlink(temp.c_str());
    throw Error(ErrorNumber::DeviceUnavailable, "Device " + devicePath + " cannot be locked (" + lockPath + ")");
}

std::string SerialLock::DeviceHolders(const std::string& devicePath) {
    struct stat device {};
    if (stat(devicePath.c_str(), &device) != 0 || !S_ISCHR(device.st_mode)) return "";
    std::map<long, std::string> holders;
    DIR* proc = opendir("/proc");
    if (!proc) return "";
    while (const dirent* process = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(process->d_name, &end, 10);
        if (pid <= 0 || *end != '\0' || pid == static_cast<long>(getpid())) continue;
        const std::string fdFolder = std::string("/proc/") + process->d_name + "/fd";
        DIR* fds = opendir(fdFolder.c_str());
        if (!fds) continue;
        while (const dirent* fd = readdir(fds)) {
            struct stat open {};
            // stat follows the descriptor to what it has open, whatever name it was opened by.
            if (fd->d_name[0] == '.' || stat((fdFolder + "/" + fd->d_name).c_str(), &open) != 0) continue;
            if (!S_ISCHR(open.st_mode) || open.st_rdev != device.st_rdev) continue;
            std::string name;
            std::getline(std::ifstream(std::string("/proc/") + process->d_name + "/comm"), name);
            holders[pid] = name.empty() ? "process" : name;
            break;
        }
        closedir(fds);
    }
    closedir(proc);
    std::string text;
    for (const auto& [pid, name] : holders)
        text += (text.empty() ? "" : ", ") + name + " (pid " + std::to_string(pid) + ")";
    return text;
}

void SerialLock::Release() {
    if (lockPath_.empty()) return;
    if (ReadLockOwner(lockPath_) == static_cast<long>(getpid())) unlink(lockPath_.c_str());
    lockPath_.clear();
}

}  // namespace zorv
