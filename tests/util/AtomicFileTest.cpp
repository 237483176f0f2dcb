// Whole-file writes: what a writer killed mid-write leaves is removed by the next write
// of the same file, and nothing else is: not a file of another target, not a user's own
// copy, not the temporary file of a writer that is still at work.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "util/AtomicFile.h"

namespace zorv {
namespace {

std::vector<std::string> Names(const QTemporaryDir& dir) {
    std::vector<std::string> names;
    for (const QString& name : QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        names.push_back(name.toStdString());
    std::sort(names.begin(), names.end());
    return names;
}

void Age(const std::string& path, time_t seconds) {
    const struct timespec when[2] = {{time(nullptr) - seconds, 0}, {time(nullptr) - seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), when, 0), 0);
}

void Put(const std::string& path, time_t age) {
    std::ofstream(path) << "left";
    Age(path, age);
}

TEST(AtomicFile, NextWriteRemovesOnlyStaleTemporaryFilesOfItsTarget) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/";
    constexpr time_t kOld = 600;
    struct Case {
        const char* name;
        time_t age;
        bool removed;
    } cases[] = {
        {"zorvdial.INI.tmp-Ab3xQz", kOld, true},  // a writer killed mid-write
        {"zorvdial.INI.tmp-000000", kOld, true},
        {"zorvdial.INI.tmp-Ab3xQy", 0, false},     // just made: its writer may be at work
        {"zorvdial.INI.tmp-Held01", kOld, false},  // its writer holds it (below)
        {"zorvdial.INI.backup", kOld, false},      // a user's own copy
        {"zorvdial.INI.Ab3xQz", kOld, false},
        {"zorvdial.INI.tmp-Ab3xQ", kOld, false},
        {"zorvdial.INI.tmp-Ab3xQz1", kOld, false},
        {"zorvdial.INI.tmp-Ab3-Qz", kOld, false},
        {"MODEMS.DAT.tmp-Ab3xQz", kOld, false},    // another file's: its own write removes it
        {"zorvdial.INI.tmp-Link01", kOld, false},  // not a file (below)
    };
    for (const auto& c : cases)
        if (std::string(c.name) != "zorvdial.INI.tmp-Link01") Put(folder + c.name, c.age);
    ASSERT_EQ(symlink("zorvdial.INI.backup", (folder + "zorvdial.INI.tmp-Link01").c_str()), 0);
    const int held = open((folder + "zorvdial.INI.tmp-Held01").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);

    std::string error;
    ASSERT_TRUE(WriteFileAtomically(folder + "zorvdial.INI", "[Section]\n", &error)) << error;
    close(held);

    std::vector<std::string> expected = {"zorvdial.INI"};
    for (const auto& c : cases)
        if (!c.removed) expected.push_back(c.name);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(dir), expected);
}

// A writer killed at any point leaves at most its own temporary file, which looks like
// the ones above; the writer that comes next finds the file whole and the folder clean.
TEST(AtomicFile, WriterKilledMidWriteLeavesNothingForLong) {
    QTemporaryDir dir;
    const std::string target = dir.path().toStdString() + "/MODEMS.DAT";
    ASSERT_TRUE(WriteFileAtomically(target, "old"));
    const std::string big(8 << 20, 'n');
    for (int i = 0; i < 5; ++i) {
        const pid_t writer = fork();
        if (writer == 0) {
            for (;;) WriteFileAtomically(target, big);
        }
        // Killed while it writes, most likely with a temporary file in place.
        for (int waited = 0; waited < 2000 && Names(dir).size() < 2; ++waited) usleep(1000);
        kill(writer, SIGKILL);
        waitpid(writer, nullptr, 0);
    }
    // Age what they left beyond the limit, as a later start of the program would find it.
    for (const std::string& name : Names(dir))
        if (name != "MODEMS.DAT") Age(dir.path().toStdString() + "/" + name, 600);
    ASSERT_TRUE(WriteFileAtomically(target, "new"));
    EXPECT_EQ(Names(dir), std::vector<std::string>{"MODEMS.DAT"});
    std::ifstream in(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new");
}

}  // namespace
}  // namespace zorv
