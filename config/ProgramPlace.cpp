/*
 * Finds the running program's file through the kernel's /proc/self/exe link and derives from it,
 * and from HOME and XDG_DATA_HOME, the program's name and folder, the home folder, the user's data
 * folder and the installation's data folders. Every lookup that fails falls back to a fixed value
 * instead of failing.
 */
#include "config/ProgramPlace.h"

#include <pwd.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace zorv {

namespace {

// The kernel's link to the running image; it names the real file even when the program
// was started through a symbolic link or a relative path.
std::filesystem::path ExecutablePath() {
    std::error_code error;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    // An unreadable link yields an empty path, which the callers below take as unknown.
    if (error) return {};
    return path;
}

}  // namespace

std::string ExecutableFileName() {
    std::string name = ExecutablePath().filename().string();
    return name.empty() ? std::string("zorvdial") : name;
}

std::string ExecutableDirectory() {
    std::filesystem::path path = ExecutablePath();
    if (path.empty()) {
        std::error_code error;
        std::filesystem::path current = std::filesystem::current_path(error);
        // Without the link, the current folder stands in for the program's folder, and "." when
        // even that cannot be read.
        return error ? std::string(".") : current.string();
    }
    return path.parent_path().string();
}

std::string HomeDirectory() {
    const char* home = std::getenv("HOME");
    // An empty HOME counts as unset.
    if (home && *home) return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return ".";
}

std::string UserDataDirectory() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && data[0] == '/') return std::string(data) + "/zorvdial";
    return HomeDirectory() + "/.local/share/zorvdial";
}

std::vector<std::string> InstalledDataDirectories() {
    std::vector<std::string> folders;
    const std::filesystem::path beside = std::filesystem::path(ExecutableDirectory()) / ".." / "share" / "zorvdial";
    // The ".." is resolved in text only, without reading the disk: /opt/z/bin/../share/zorvdial
    // becomes /opt/z/share/zorvdial.
    folders.push_back(beside.lexically_normal().string());
#ifdef ZORV_INSTALL_DATADIR
    // Left out when it names the same folder, so no place is searched twice.
    if (folders.front() != ZORV_INSTALL_DATADIR) folders.push_back(ZORV_INSTALL_DATADIR);
#endif
    return folders;
}

}  // namespace zorv
