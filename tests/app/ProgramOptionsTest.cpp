// Every program as a user starts it from a terminal: --version, --help, a wrong option
// and a number option given no number, with their exit statuses and where their words go.
#include <unistd.h>

#include <gtest/gtest.h>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdlib>
#include <string>

#include "util/ProgramVersion.h"

namespace zorv::test {
namespace {

// Runs each built program from ZORV_BIN_DIR as a child process with one set of arguments and
// checks its exit status, the start of its standard output and a piece of its standard error. The
// statuses expected are 0 for version and help, 2 for a wrong option or a bad option value, and 4
// for zorvscript failing to read the script it was given.
TEST(ProgramOptions, EveryProgramAnswersVersionHelpAndAWrongOption) {
    const char* binDir = std::getenv("ZORV_BIN_DIR");
    // Without ZORV_BIN_DIR the whole test is skipped rather than failed, so the suite can run
    // where the programs are not built.
    if (!binDir) GTEST_SKIP() << "ZORV_BIN_DIR is not set";
    // In each case, out is checked only as a prefix, so an empty out always matches. err is used
    // only when status is nonzero; a case with status 0 instead requires standard error to be
    // empty.
    const struct {
        const char* program;
        QStringList arguments;
        int status;
        std::string out;  // standard output starts with this
        std::string err;  // standard error holds this
    } cases[] = {
        {"zorvdial", {"--version"}, 0, VersionLine("zorvdial") + "\n", ""},
        {"zorvdial", {"--help"}, 0, "Usage: zorvdial [--log FILE] [--] USER PASSWORD FILE", ""},
        {"zorvdial", {"-h"}, 0, "Usage: zorvdial [--log FILE] [--] USER PASSWORD FILE", ""},
        {"zorvdial", {"--bogus", "u", "p", "f"}, 2, "", "--bogus"},
        {"zorvscript", {"--version"}, 0, VersionLine("zorvscript") + "\n", ""},
        {"zorvscript", {"--help"}, 0, "Usage: zorvscript", ""},
        {"zorvscript", {"-h"}, 0, "Usage: zorvscript", ""},
        {"zorvscript", {"--bogus", "x.scr"}, 2, "", "--bogus"},
        {"zorvxfer", {"--version"}, 0, VersionLine("zorvxfer") + "\n", ""},
        {"zorvxfer", {"--help"}, 0, "usage: zorvxfer", ""},
        {"zorvxfer", {"-h"}, 0, "usage: zorvxfer", ""},
        {"zorvxfer", {"--bogus", "receive"}, 2, "", "--bogus"},
        {"zorvmodems", {"--version"}, 0, VersionLine("zorvmodems") + "\n", ""},
        {"zorvmodems", {"--help"}, 0, "Usage: zorvmodems", ""},
        {"zorvmodems", {"-h"}, 0, "Usage: zorvmodems", ""},
        {"zorvmodems", {"--bogus"}, 2, "", "--bogus"},
        {"zorvbbs", {"--version"}, 0, VersionLine("zorvbbs") + "\n", ""},
        {"zorvbbs", {"--help"}, 0, "Usage: ", ""},
        {"zorvbbs", {"-h"}, 0, "Usage: ", ""},
        {"zorvbbs", {"--bogus", "--area", "."}, 2, "", "bogus"},
        {"zorvterm", {"--version"}, 0, VersionLine("zorvterm") + "\n", ""},
        {"zorvterm", {"--help"}, 0, "Usage: zorvterm", ""},
        {"zorvterm", {"-h"}, 0, "Usage: zorvterm", ""},
        {"zorvterm", {"--bogus"}, 2, "", "unknown option --bogus"},
        // A number option takes a whole number of its range, never the leading part of
        // a text: the message names the option and what it takes.
        {"zorvxfer",
         {"--retries", "abc", "receive"},
         2,
         "",
         "--retries abc: option value must be a number between 0 and"},
        {"zorvxfer", {"--retries", "3x", "receive"}, 2, "", "--retries 3x: option value must be a number"},
        {"zorvxfer", {"--retries", "-1", "receive"}, 2, "", "--retries -1: option value must be a number"},
        {"zorvxfer", {"--timeout", "1s", "receive"}, 2, "", "--timeout 1s: option value must be a number"},
        {"zorvxfer", {"--silence", "0", "receive"}, 2, "", "--silence 0: option value must be a number"},
        {"zorvxfer",
         {"--port", "256", "receive"},
         2,
         "",
         "--port 256: option value must be a number between 1 and 255"},
        {"zorvxfer", {"--port", " 3", "receive"}, 2, "", "--port  3: option value must be a number"},
        {"zorvxfer", {"--retries"}, 2, "", "--retries"},
        // A word starting with "-" after the others is still an option; after "--" it is not.
        {"zorvxfer", {"receive", "-x"}, 2, "", "unknown option -x"},
        {"zorvscript", {"--", "-x"}, 4, "", "cannot read -x"},
        {"zorvscript",
         {"--port", "1x", "run.scr"},
         2,
         "",
         "--port 1x: option value must be a number between 1 and 32767"},
        {"zorvscript", {"--port", "0", "run.scr"}, 2, "", "--port 0: option value must be a number"},
        {"zorvterm", {"--port", "abc"}, 2, "", "--port abc: option value must be a number between 1 and 32767"},
        {"zorvterm", {"--speed", "fast"}, 2, "", "--speed"},
        {"zorvmodems", {"--port", "7.5"}, 2, "", "--port 7.5: option value must be a number between 1 and 32767"},
        {"zorvbbs",
         {"--area", ".", "--max-calls", "0"},
         2,
         "",
         "--max-calls 0: option value must be a number between 1"},
        {"zorvbbs", {"--area", ".", "--idle", "abc"}, 2, "", "--idle abc: option value must be a number"},
        {"zorvbbs", {"--area", ".", "--cps", "5k"}, 2, "", "--cps 5k: option value must be a number"},
        {"zorvbbs",
         {"--area", ".", "--drop-after", "10", "--drops", "x"},
         2,
         "",
         "--drops x: option value must be a number"},
    };
    // One temporary folder serves every case as working directory and configuration home, so
    // configuration looked up under XDG_CONFIG_HOME lands there and not in the user's own folder.
    QTemporaryDir folder;
    for (const auto& c : cases) {
        const std::string program = std::string(binDir) + "/" + c.program;
        // The trace names the program and its arguments, for example "zorvxfer --port 256
        // receive", so a failing row can be told apart from the others.
        SCOPED_TRACE(c.program + (" " + c.arguments.join(' ').toStdString()));
        // A missing program is a failure, unlike a missing ZORV_BIN_DIR; the loop still goes on,
        // so one report lists every program that is absent.
        if (::access(program.c_str(), X_OK) != 0) {
            ADD_FAILURE() << program << " is not built";
            continue;
        }
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the Qt programs start without a display.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_CONFIG_HOME", folder.path());
        // The bus address points at a socket path inside the empty folder that is never created,
        // so a connection attempt fails instead of reaching the user's real session bus.
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + folder.filePath("no-bus"));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(folder.path());
        process.start(QString::fromStdString(program), c.arguments);
        // The 60-second limit turns a program that hangs, for example one waiting for input, into
        // an ended test rather than a stuck one.
        ASSERT_TRUE(process.waitForFinished(60000));
        const std::string out = process.readAllStandardOutput().toStdString();
        const std::string err = process.readAllStandardError().toStdString();
        // A normal exit rules out a crash by signal, which makes the exit code below meaningful.
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), c.status) << err;
        // This is a prefix check: "Usage: " accepts any help text from zorvbbs that begins with
        // those words.
        EXPECT_EQ(out.substr(0, c.out.size()), c.out) << out;
        // A success must be silent on standard error. A failure must leave standard output empty
        // and put its message, matched as a substring, on standard error.
        if (c.status == 0) {
            EXPECT_TRUE(err.empty()) << err;
        } else {
            EXPECT_TRUE(out.empty()) << out;
            EXPECT_NE(err.find(c.err), std::string::npos) << err;
        }
    }
}

}  // namespace
}  // namespace zorv::test
