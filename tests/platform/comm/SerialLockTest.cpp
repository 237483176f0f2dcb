// The UUCP lock file: which locks are honoured and which are taken over. Only a lock that
// names a process that is gone may be removed; every other one keeps the port shut and
// the error says which file blocks it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <fstream>
#include <string>

#include "platform/comm/SerialLock.h"
#include "util/Error.h"

namespace zorv {
namespace {

std::string Binary(int pid) {
    std::string bytes(sizeof pid, '\0');
    std::memcpy(bytes.data(), &pid, sizeof pid);
    return bytes;
}

std::string Ascii(long pid, const std::string& after = "\n") {
    char text[32];
    std::snprintf(text, sizeof text, "%10ld", pid);
    return text + after;
}

pid_t GonePid() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

TEST(SerialLock, OwnerIsReadFromTheFormatsProgramsWrite) {
    struct Case {
        std::string contents;
        long owner;
    } cases[] = {
        {Ascii(1234), 1234},
        {Ascii(1234, " minicom user\n"), 1234},  // some programs add their name
        {"1234", 1234},
        {"123\n", 123},  // four bytes, but ASCII: not a binary int
        {Binary(1234), 1234},
        {Binary(0x3031), 0x3031},  // a binary id whose first bytes are digits
        {"", 0},
        {"    ", 0},
        {"garbage\n", 0},
        {"12x\n", 0},
        {"0\n", 0},
        {"-5\n", 0},
        {Ascii(99999999), 0},  // higher than any process id
        {Binary(-7), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(SerialLock::LockOwnerIn(c.contents), c.owner) << c.contents;
}

TEST(SerialLock, OnlyALockOfAGoneProcessIsTakenOver) {
    const std::string device = "/dev/zorv-lock-test-" + std::to_string(getpid());
    const std::string lockFile = SerialLock::LockFilePath(device);
    if (lockFile.empty()) GTEST_SKIP() << "no lock folder can be written";
    const pid_t gone = GonePid();
    struct Case {
        const char* what;
        std::string contents;
        bool taken;
    } cases[] = {
        {"empty", "", false},
        {"garbage", "garbage\n", false},
        {"blanks", "    ", false},
        {"live, ASCII", Ascii(getpid()), false},
        {"live, ASCII with a name", Ascii(getpid(), " minicom user\n"), false},
        {"live, binary", Binary(getpid()), false},
        {"gone, ASCII", Ascii(gone), true},
        {"gone, binary", Binary(gone), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(lockFile, std::ios::binary | std::ios::trunc) << c.contents;
        // Left a minute ago: no program is still busy writing it.
        const struct timespec aMinuteAgo[2] = {{time(nullptr) - 60, 0}, {time(nullptr) - 60, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, lockFile.c_str(), aMinuteAgo, 0), 0);
        SerialLock lock;
        if (c.taken) {
            EXPECT_NO_THROW(lock.Acquire(device));
            EXPECT_TRUE(lock.Held());
            EXPECT_EQ(SerialLock::ReadLockOwner(lockFile), static_cast<long>(getpid()));
            lock.Release();
        } else {
            try {
                lock.Acquire(device);
                ADD_FAILURE() << "the port was taken";
            } catch (const Error& error) {
                EXPECT_EQ(error.number(), ErrorNumber::DeviceUnavailable);
                EXPECT_NE(error.description().find(lockFile), std::string::npos) << error.description();
            }
            EXPECT_FALSE(lock.Held());
            std::ifstream in(lockFile, std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.contents) << "the lock was changed";
        }
        unlink(lockFile.c_str());
    }
}

}  // namespace
}  // namespace zorv
