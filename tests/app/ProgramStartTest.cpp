// zorvdial started as a program, with the arguments a user might type.
#include <unistd.h>

#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdlib>
#include <string>

namespace zorv::test {
namespace {

// The three fields are the user's data, never options of the toolkit, whatever they
// look like; names outside ASCII come out as typed; the status line reaches standard
// error from the load step's first text on.
TEST(ProgramStart, TheFieldsAreDataAndTheStatusLineIsLoggedFromTheFirstText) {
    const char* binDir = std::getenv("ZORV_BIN_DIR");
    const std::string program = std::string(binDir ? binDir : "") + "/zorvdial";
    if (!binDir || ::access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "zorvdial is not built";

    const struct {
        QStringList arguments;
        std::string status;
    } cases[] = {
        {{"u", "-platform", "f.zip"}, "Waiting to download: f.zip"},
        {{"u", "-display", "f.zip"}, "Waiting to download: f.zip"},
        {{"u", "p", "-reverse"}, "Waiting to download: -reverse"},
        {{"u", "p",
          QString::fromUtf8("\xC3\x9C"
                            "ber.zip")},
         "Waiting to download: \xC3\x9C"
         "ber.zip"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        QTemporaryDir folder;
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_CONFIG_HOME", folder.path());
        env.insert("LC_ALL", "C.UTF-8");
        // No session bus: GetFile stays unpublished, and no other bus is touched.
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + folder.filePath("no-bus"));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(folder.path());
        process.start(QString::fromStdString(program), c.arguments);
        ASSERT_TRUE(process.waitForStarted(10000));

        const std::string line = "zorvdial: " + c.status + "\n";
        std::string err;
        QElapsedTimer timer;
        timer.start();
        while (err.find(line) == std::string::npos && process.state() == QProcess::Running && timer.elapsed() < 60000) {
            process.waitForFinished(100);
            err += process.readAllStandardError().toStdString();
        }
        EXPECT_NE(err.find(line), std::string::npos) << err;
        // Started, it waits for the user.
        EXPECT_EQ(process.state(), QProcess::Running) << "exit status " << process.exitCode() << "\n" << err;
        process.kill();
        process.waitForFinished(10000);
    }
}

}  // namespace
}  // namespace zorv::test
