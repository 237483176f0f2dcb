#pragma once
// The UUCP lock file other serial programs on Linux look for: LCK..<device name> in
// /run/lock (or /var/lock) holding the owner's process id as ten ASCII digits and a
// line feed. A lock is removed only when it names a process that is gone; one that
// cannot be read or names no process (empty, garbage) is respected, as other terminal
// programs respect it, and the error names the file so the user can remove it. When
// neither folder can be written, no lock file is made: the flock that SerialComm also
// takes still keeps out the programs that check that.
#include <string>

namespace zorv {

class SerialLock {
public:
    SerialLock() = default;
    SerialLock(const SerialLock&) = delete;
    SerialLock& operator=(const SerialLock&) = delete;
    ~SerialLock() { Release(); }

    // Raises zorv::Error DeviceUnavailable, naming the lock file, when a live process
    // holds the device or its lock file names no process.
    void Acquire(const std::string& devicePath);
    // Removes the lock file if it is still ours.
    void Release();
    bool Held() const { return !lockPath_.empty(); }

    // "/dev/ttyUSB0" -> "<lock folder>/LCK..ttyUSB0", "/dev/pts/3" -> ".../LCK..pts_3";
    // links are followed first so every name of one device shares one lock.
    static std::string LockFilePath(const std::string& devicePath);
    // The process id written in a lock file, 0 when none can be read.
    static long ReadLockOwner(const std::string& lockPath);
    // The process id in a lock file's contents: a number in ASCII, blanks before it and
    // anything after a blank or line feed (some programs add their name), or the 4-byte
    // binary int of some old programs. 0 when the contents are neither.
    static long LockOwnerIn(const std::string& contents);

    // The other processes that have the device open, as "picocom (pid 4242)", joined by
    // ", " in order of their ids; "" when none is seen (the open files of another user's
    // processes are hidden from us). Any name of the device finds them.
    static std::string DeviceHolders(const std::string& devicePath);

private:
    std::string lockPath_;
};

}  // namespace zorv
