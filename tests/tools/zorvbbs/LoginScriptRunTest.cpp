// zorvscript running the login scripts the program writes, through the network modem,
// against the board: the outcomes the main window reads from a run, headless.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/LoginScript.h"
#include "script/ScriptReplay.h"
#include "tests/tools/zorvbbs/BbsTestKit.h"

namespace zorv::bbs::test {
namespace {

// One zorvscript run in a folder of its own, which is where the file lands.
struct ScriptRun {
    QTemporaryDir folder;
    QProcess process;
    std::string out;

    // The generated script, with its first comment line (before any wait) dialling the
    // board, so every line keeps its number; `edit` may change it further.
    void Start(const LoginScriptInput& input, int boardPort, const QStringList& options = {},
               const std::function<void(std::string&)>& edit = {}) {
        std::string script = LoginScriptText(input, LoginTimeoutText(input.timeOutBox));
        if (edit) edit(script);
        const std::string comment = "'Graphics prompt\r\n";
        const size_t at = script.find(comment);
        ASSERT_NE(at, std::string::npos);
        script.replace(at, comment.size(), "DIAL \"555-9678\"\r\n");
        StartScript(kLoginScriptFile, script, boardPort, options);
    }
    void StartScript(const std::string& name, const std::string& script, int boardPort, const QStringList& options) {
        QDir(folder.path()).mkpath("config/zorvdial");
        WriteFile(folder.filePath("config/zorvdial/zorvscript.INI").toStdString(),
                  "[PhoneBook]\r\n5559678=127.0.0.1:" + std::to_string(boardPort) + ",telnet\r\n");
        WriteFile(folder.filePath(QString::fromStdString(name)).toStdString(), script);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", folder.filePath("config"));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(folder.path());
        process.start(QString::fromStdString(BinPath("zorvscript")),
                      options + QStringList{"--port", "9", QString::fromStdString(name)});
    }
    // Exit status, -1 when it did not end within the limit (it is then killed).
    int Finish(int seconds = 120) {
        const bool ended = process.waitForFinished(seconds * 1000);
        if (!ended) {
            process.kill();
            process.waitForFinished(5000);
        }
        out = process.readAllStandardOutput().toStdString();
        return ended ? process.exitCode() : -1;
    }
    std::string File(const std::string& name) const {
        return ReadFile(folder.filePath(QString::fromStdString(name)).toStdString());
    }
    bool Exists(const std::string& name) const {
        return ::access(folder.filePath(QString::fromStdString(name)).toLocal8Bit().constData(), F_OK) == 0;
    }
};

// The session log's lines without their timestamps.
std::vector<std::string> LogLines(const std::string& log) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = log.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = log.substr(start, end - start);
        lines.push_back(line.size() > 24 ? line.substr(24) : line);  // "YYYY-MM-DD HH:MM:SS.mmm "
    }
    return lines;
}

// The first line at or after `from` that starts with `prefix`; lines.size() when none.
size_t FindLine(const std::vector<std::string>& lines, const std::string& prefix, size_t from = 0) {
    for (size_t i = from; i < lines.size(); ++i)
        if (lines[i].rfind(prefix, 0) == 0) return i;
    return lines.size();
}

LoginScriptInput Input(const char* user, const char* password, bool passwordAsLastName) {
    LoginScriptInput input;
    input.userName = user;
    input.userPassword = password;
    input.downloadFile = "SAMPLE.BIN";
    input.passwordAsLastName = passwordAsLastName;
    input.timeOutBox = "10";
    return input;
}

TEST(LoginScriptRun, BothDialoguesAndARejectedLogin) {
    if (BinPath("zorvbbs").empty() || BinPath("zorvscript").empty())
        GTEST_SKIP() << "zorvbbs or zorvscript is not built";
    Board board;
    WriteFile(board.AreaPath("SAMPLE.BIN"), SampleBytes(200000, 3));
    const std::string original = ReadFile(board.AreaPath("SAMPLE.BIN"));
    ASSERT_TRUE(board.Start());

    struct Case {
        const char* name;
        LoginScriptInput input;
        int exitCode;
        std::string lastLines;  // the end of zorvscript's output
        bool fileArrives;
    };
    const std::string clean = "RESULT 5100 Script Completed\nLINENO 0\nLINETEXT \n";
    const std::vector<Case> cases = {
        {"dialogue B", Input("demo", "demo", false), 0, clean, true},
        {"dialogue A", Input("visitor", "welcome", true), 0, clean, true},
        // The main window reads a time-out at line 22 as a rejected login.
        {"wrong password", Input("demo", "nomatch", false), 1,
         "LINENO 22\nLINETEXT WAITFOR \"Scan Message Base Since 'Last read' (Enter)=yes?\"\n", false},
    };
    // The runs go at once: each has its own network modem, the board takes them all.
    std::vector<std::unique_ptr<ScriptRun>> runs;
    for (const Case& c : cases) {
        runs.push_back(std::make_unique<ScriptRun>());
        runs.back()->Start(c.input, board.Port());
    }
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        ScriptRun& run = *runs[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run.Finish(), c.exitCode) << run.out;
        ASSERT_GE(run.out.size(), c.lastLines.size()) << run.out;
        EXPECT_EQ(run.out.substr(run.out.size() - c.lastLines.size()), c.lastLines);
        EXPECT_EQ(run.Exists("SAMPLE.BIN"), c.fileArrives);
        if (c.fileArrives) {
            EXPECT_TRUE(SameBytes(run.File("SAMPLE.BIN"), original));
        }
    }
    EXPECT_NE(board.Log().find("wrong password for demo (1)"), std::string::npos) << board.Log();
}

// After the line drops the transfer ends with status 8; the script goes on from there.
// The same script answering B at the board's protocol prompt and downloading with
// protocol 7: the comm control's B Plus terminal against the board's host, through the
// network modem and telnet.
TEST(LoginScriptRun, ADownloadByBPlus) {
    if (BinPath("zorvbbs").empty() || BinPath("zorvscript").empty())
        GTEST_SKIP() << "zorvbbs or zorvscript is not built";
    Board board;
    WriteFile(board.AreaPath("SAMPLE.BIN"), SampleBytes(200000, 5));
    ASSERT_TRUE(board.Start());
    ScriptRun run;
    run.Start(Input("demo", "demo", false), board.Port(), {}, [](std::string& script) {
        const std::string zmodem = "SEND \"Z^M\"\r\nPROTOCOL \"ZMODEM\"";
        const size_t at = script.find(zmodem);
        ASSERT_NE(at, std::string::npos);
        script.replace(at, zmodem.size(), "SEND \"B^M\"\r\nPROTOCOL \"COMPUSERVE\"");
    });
    EXPECT_EQ(run.Finish(), 0) << run.out;
    EXPECT_TRUE(SameBytes(run.File("SAMPLE.BIN"), ReadFile(board.AreaPath("SAMPLE.BIN"))));
    EXPECT_NE(board.Log().find("sending SAMPLE.BIN (200000 bytes) with B Plus"), std::string::npos) << board.Log();
}

TEST(LoginScriptRun, ABoardHangingUpMidTransferLeavesAPartialFileTheNextRunCompletes) {
    if (BinPath("zorvbbs").empty() || BinPath("zorvscript").empty())
        GTEST_SKIP() << "zorvbbs or zorvscript is not built";
    Board board;
    WriteFile(board.AreaPath("SAMPLE.BIN"), SampleBytes(200000, 3));
    const std::string original = ReadFile(board.AreaPath("SAMPLE.BIN"));
    ASSERT_TRUE(board.Start({"--drop-after", "60000"}));

    // The transfer's failure is not a script failure: the run goes on to its end, and
    // the exit status tells that the file did not come.
    ScriptRun run;
    run.Start(Input("demo", "demo", false), board.Port());
    EXPECT_EQ(run.Finish(), 5) << run.out;
    EXPECT_NE(run.out.find("RESULT 5100 Script Completed\nLINENO 0\n"), std::string::npos) << run.out;
    EXPECT_FALSE(run.Exists("SAMPLE.BIN")) << "a cut transfer must not look complete";
    const std::string partial = run.File("SAMPLE.BIN.part");
    ASSERT_GT(partial.size(), 0u);
    EXPECT_TRUE(SameBytes(partial, original.substr(0, partial.size())));
    EXPECT_NE(board.Log().find("dropping the line"), std::string::npos) << board.Log();

    // The next run continues the partial copy.
    run.process.start(QString::fromStdString(BinPath("zorvscript")), {"--port", "9", kLoginScriptFile});
    EXPECT_EQ(run.Finish(), 0) << run.out;
    EXPECT_TRUE(SameBytes(run.File("SAMPLE.BIN"), original));
}

// --log: the dialogue both ways, the transfer's events and the outcome in the order they
// happened, and never the password, which the script asks for with INPUT (the answer is
// sent upper-cased, so the account's password is in capitals).
TEST(LoginScriptRun, TheSessionLogHasTheDialogueTheTransferAndTheOutcomeButNoPassword) {
    if (BinPath("zorvbbs").empty() || BinPath("zorvscript").empty())
        GTEST_SKIP() << "zorvbbs or zorvscript is not built";
    Board board;
    WriteFile(board.Path("accounts"), "visitor:WELCOME7:A\n");
    WriteFile(board.AreaPath("SAMPLE.BIN"), SampleBytes(200000, 3));
    ASSERT_TRUE(board.Start());

    const std::string literal = "SEND \"WELCOME7^M\"";
    std::string script = LoginScriptText(Input("visitor", "WELCOME7", true), "10");
    const size_t at = script.find(literal);
    ASSERT_NE(at, std::string::npos) << script;
    script.replace(at, literal.size(), "INPUT \"Password?\", XXX1\r\nSEND XXX1");
    const size_t comment = script.find("'Graphics prompt\r\n");
    ASSERT_NE(comment, std::string::npos);
    script.replace(comment, 18, "DIAL \"555-9678\"\r\n");

    ScriptRun run;
    const QString logPath = run.folder.filePath("session.log");
    run.StartScript("ASK.SCR", script, board.Port(), {"--log", logPath});
    run.process.write("welcome7\n");
    run.process.closeWriteChannel();
    EXPECT_EQ(run.Finish(), 0) << run.out;

    // The transfer's progress on standard error, here not a terminal: plain lines.
    const std::string err = run.process.readAllStandardError().toStdString();
    EXPECT_EQ(err.find('\x1b'), std::string::npos) << err;
    for (const char* line : {"\nfile SAMPLE.BIN (200000 bytes)\n", "\nfile done: SAMPLE.BIN\n", "\ntransfer done\n"})
        EXPECT_NE(err.find(line), std::string::npos) << line << " in\n" << err;

    const std::string log = ReadFile(logPath.toStdString());
    EXPECT_EQ(log.find("welcome7"), std::string::npos) << log;
    EXPECT_EQ(log.find("WELCOME7"), std::string::npos) << log;
    const std::vector<std::string> lines = LogLines(log);
    // Each of these in this order, with whatever else between them.
    size_t from = 0;
    for (const char* expected :
         {"line port 9 open", "status Dialing", "> ATDT", "< CONNECT", "< Welcome to the ZORV demo board.",
          "< What is your FIRST name? ", "> visitor^M", "< What is your LAST name? ", "> ********^M",
          "< Welcome back, visitor.", "xfer ZMODEM receive started", "xfer file SAMPLE.BIN (200000 bytes)",
          "xfer file done: SAMPLE.BIN", "xfer transfer done", "< Transfer complete.", "line port 9 closed",
          "outcome RESULT 5100 Script Completed, line 0"}) {
        const size_t found = FindLine(lines, expected, from);
        EXPECT_LT(found, lines.size()) << "no \"" << expected << "\" after line " << from << " of\n" << log;
        if (found < lines.size()) from = found + 1;
    }

    // The log is a session record: the script replays against it step by step, the
    // masked password and the download included, without the board.
    board.Stop();
    const ReplayOutcome replay = ReplayScript(logPath.toStdString(), run.folder.filePath("ASK.SCR").toStdString());
    std::string report;
    for (const std::string& step : replay.steps) report += step + "\n";
    EXPECT_EQ(replay.status, ReplayOutcome::Matched) << report << log;
    EXPECT_NE(report.find(": SEND XXX1: as recorded\n"), std::string::npos) << report;
    EXPECT_NE(report.find(": DOWNLOAD: as recorded\n"), std::string::npos) << report;
}

}  // namespace
}  // namespace zorv::bbs::test
