// Replaying scripts against recorded calls: a script that does what was recorded
// matches; a changed script or a changed board is named at its line; damaged records
// are refused with a reason.
#include "script/ScriptReplay.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "util/SessionLog.h"

namespace zorv::test {
namespace {

// A login and a download as a session log records them (the password masked).
const std::string kSession =
    "2026-12-12 23:48:00.000 start zorvscript login.scr\n"
    "2026-12-12 23:48:00.100 line port 9 open, 19200,N,8,1\n"
    "2026-12-12 23:48:01.000 < Welcome^M^J\n"
    "2026-12-12 23:48:01.500 < login? \n"
    "2026-12-12 23:48:03.000 > demo^M\n"
    "2026-12-12 23:48:03.200 < Password: \n"
    "2026-12-12 23:48:04.000 > ********^M\n"
    "2026-12-12 23:48:05.000 < Main menu> \n"
    "2026-12-12 23:48:06.000 > D^M\n"
    "2026-12-12 23:48:07.000 xfer ZMODEM receive started\n"
    "2026-12-12 23:48:09.000 xfer file done: DEMO.ZIP\n"
    "2026-12-12 23:48:10.000 < Goodbye^M^J\n"
    "2026-12-12 23:48:11.000 outcome RESULT 5100 Script Completed, line 0\n";

const std::vector<std::string> kScript = {
    "TIMEOUT 60",                           // 1
    "ON_TIMEOUT_GOTO :TIMEOUT",             // 2
    "WAITFOR \"login?\"",                   // 3
    "SEND \"demo^M\"",                      // 4
    "WAITFOR \"Password:\"",                // 5
    "INPUT \"Password:\", PASS, KEEPCASE",  // 6
    "SEND PASS",                            // 7
    "WAITFOR \"menu>\"",                    // 8
    "SEND \"D^M\"",                         // 9
    "PROTOCOL \"ZMODEM\"",                  // 10
    "DOWNLOAD",                             // 11
    "END",                                  // 12
    ":TIMEOUT",                             // 13
    "HANGUP",                               // 14
    "END",                                  // 15
};

// Only the first occurrence is replaced. If `from` is absent, a non-fatal failure is recorded and
// the text comes back unchanged, so a mistyped case shows up instead of quietly replaying the
// unaltered session.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// `number` is 1-based like the comments in kScript and must lie between 1 and lines.size();
// WithLine(kScript, 4, …) replaces "SEND \"demo^M\"".
std::vector<std::string> WithLine(std::vector<std::string> lines, size_t number, const std::string& line) {
    lines[number - 1] = line;
    return lines;
}

class ScriptReplayTest : public ::testing::Test {
protected:
    // Binary mode writes the bytes exactly as given, with no newline translation. The stream is a
    // temporary, so it is closed at the end of the statement, before the path is returned and the
    // file read. Reusing a name overwrites the earlier file, which the case loops rely on.
    std::string Write(const std::string& name, const std::string& content) {
        const std::string path = dir.filePath(QString::fromStdString(name)).toStdString();
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    // Every line, the last included, ends in CR LF. The file is always S.SCR, the name that error
    // reports quote, as in "S.SCR:3: error".
    std::string Script(const std::vector<std::string>& lines) {
        std::string text;
        for (const std::string& line : lines) text += line + "\r\n";
        return Write("S.SCR", text);
    }
    // A newline follows every step, so the result can equal a manual block that ends each line the
    // same way.
    static std::string Report(const ReplayOutcome& outcome) {
        std::string text;
        for (const std::string& step : outcome.steps) text += step + "\n";
        return text;
    }
    // The directory and every file written into it go away with the fixture, so each test starts
    // empty.
    QTemporaryDir dir;
};

// A case passes when the status matches and the report's last line contains `last` as a substring;
// a substring lets "the replay was stopped after" leave out whatever follows.
TEST_F(ScriptReplayTest, ScriptAndRecordingAgreeOrPartAtTheirLine) {
    struct Case {
        const char* name;
        std::string session;
        std::vector<std::string> script;
        ReplayOutcome::Status status;
        std::string last;  // the report's last line
    };
    const std::vector<Case> cases = {
        {"the recorded script, any password for the masked one", kSession, kScript, ReplayOutcome::Matched,
         "the script reached END as the recorded call did"},
        {"a wrong user name", kSession, WithLine(kScript, 4, "SEND \"guest^M\""), ReplayOutcome::Parted,
         "line 4: SEND \"guest^M\" differs from what was sent here in the recording (\"demo^M\")"},
        {"the board's prompt changed", Replaced(kSession, "< Password: ", "< Login incorrect"), kScript,
         ReplayOutcome::Parted, "the script reached END after the time-out at line 5, not as the recorded call ended"},
        {"a password the recording shows in the clear", Replaced(kSession, "> ********^M", "> sesame^M"), kScript,
         ReplayOutcome::Parted, "line 7: SEND PASS differs from what was sent here in the recording (\"sesame^M\")"},
        {"the script ends before the recorded download", kSession, WithLine(kScript, 10, "END"), ReplayOutcome::Parted,
         "the script reached END, but the recording goes on with a transfer (ZMODEM receive started)"},
        {"a download where none was recorded",
         kSession,
         {"TIMEOUT 60", "WAITFOR \"login?\"", "PROTOCOL \"ZMODEM\"", "DOWNLOAD", "END"},
         ReplayOutcome::Parted,
         "line 4: DOWNLOAD starts a transfer (receive), but none was recorded here (\"demo^M\" was sent)"},
        {"a script that waits for ever",
         kSession,
         {"TIMEOUT 60", "ON_TIMEOUT_GOTO :AGAIN", ":AGAIN", "WAITFOR \"never\"", "END"},
         ReplayOutcome::Parted,
         "the replay was stopped after"},
        {"a script with errors", kSession, WithLine(kScript, 3, "WIATFOR \"login?\""), ReplayOutcome::Unusable,
         "S.SCR:3: error: unknown command \"WIATFOR\" (did you mean WAITFOR?); the run stops here"},
    };
    // SESSION.LOG and S.SCR are rewritten on each pass, so no case sees another's files.
    for (const Case& c : cases) {
        const ReplayOutcome outcome = ReplayScript(Write("SESSION.LOG", c.session), Script(c.script));
        EXPECT_EQ(outcome.status, c.status) << c.name << "\n" << Report(outcome);
        // This stops the case before back() would be called on an empty vector.
        ASSERT_FALSE(outcome.steps.empty()) << c.name;
        EXPECT_NE(outcome.steps.back().find(c.last), std::string::npos) << c.name << "\n" << Report(outcome);
    }
}

TEST_F(ScriptReplayTest, EachStepIsReported) {
    const ReplayOutcome outcome = ReplayScript(Write("SESSION.LOG", kSession), Script(kScript));
    EXPECT_EQ(Report(outcome),
              "line 3: WAITFOR \"login?\": as recorded\n"
              "line 4: SEND \"demo^M\": as recorded\n"
              "line 5: WAITFOR \"Password:\": as recorded\n"
              "line 7: SEND PASS: as recorded\n"
              "line 8: WAITFOR \"menu>\": as recorded\n"
              "line 9: SEND \"D^M\": as recorded\n"
              "line 11: DOWNLOAD: as recorded\n"
              "the script reached END as the recorded call did\n");
    const ReplayOutcome changed =
        ReplayScript(Write("SESSION.LOG", Replaced(kSession, "< Password: ", "< Login incorrect")), Script(kScript));
    // This guards the index 2 read below.
    ASSERT_GE(changed.steps.size(), 3u) << Report(changed);
    EXPECT_EQ(changed.steps[2],
              "line 5: WAITFOR \"Password:\" would time out after 60 s: the board said \"Login incorrect\" here");
}

TEST_F(ScriptReplayTest, DamagedRecordsAreRefusedWithAReason) {
    const std::string script = Script(kScript);
    struct Case {
        const char* name;
        std::string session;
        std::string reason;
    };
    // The first 10 bytes are taken with an explicit length because the literal holds NUL bytes
    // that would end a plain C-string copy early; 5000 0xff bytes follow.
    const std::string binary = std::string(
                                   "\x7f"
                                   "ELF\x02\x01\x01\0\0\0",
                                   10) +
                               std::string(5000, '\xff');
    // The first 20 characters of kSession end inside its leading time stamp, so not even one event
    // can be read from them.
    const std::vector<Case> cases = {
        {"empty", "", "no session log events in it"},
        {"binary", binary, "binary data, not a session log"},
        {"text that is no log", "hello\nworld\n", "no session log events in it"},
        {"only status lines", "2026-12-12 23:48:00.000 status Dialing 5559678\n", "no line traffic in it"},
        {"cut in its first line", kSession.substr(0, 20), "no session log events in it"},
    };
    for (const Case& c : cases) {
        const ReplayOutcome outcome = ReplayScript(Write("BAD.LOG", c.session), script);
        EXPECT_EQ(outcome.status, ReplayOutcome::Unusable) << c.name;
        EXPECT_NE(Report(outcome).find(c.reason), std::string::npos) << c.name << "\n" << Report(outcome);
    }
    // No file is written for NONE.LOG, so a missing log is also Unusable.
    EXPECT_EQ(ReplayScript(dir.filePath("NONE.LOG").toStdString(), script).status, ReplayOutcome::Unusable);

    // A record cut off in the middle of a line keeps what came before the cut.
    const std::string cut = kSession.substr(0, kSession.find("Main menu"));
    const ReplayOutcome truncated = ReplayScript(Write("CUT.LOG", cut), script);
    EXPECT_EQ(truncated.status, ReplayOutcome::Parted) << Report(truncated);
    EXPECT_NE(Report(truncated).find("1 lines that are no log events skipped"), std::string::npos) << Report(truncated);
    EXPECT_NE(Report(truncated).find("line 8: WAITFOR \"menu>\" would time out"), std::string::npos)
        << Report(truncated);

    // One larger than the reader takes is refused before it is held whole.
    std::vector<SessionEvent> events;
    std::string why;
    // The file holds kSession plus 4096 bytes, well over the 1024-byte limit passed last, so
    // reading fails and `why` names the size.
    EXPECT_FALSE(ReadSessionLog(Write("BIG.LOG", kSession + std::string(4096, 'x')), events, why, nullptr, 1024));
    EXPECT_NE(why.find("larger than"), std::string::npos) << why;
}

// The manual's replay example gives the report it shows.
TEST_F(ScriptReplayTest, TheManualsExampleReplaysAsShown) {
    // Without the source tree the manual cannot be found, so the test is skipped rather than
    // failed.
    const char* source = std::getenv("ZORV_SOURCE_DIR");
    if (!source) GTEST_SKIP() << "ZORV_SOURCE_DIR is not set";
    std::ifstream in(std::string(source) + "/doc/man/zorvscript.5.scd");
    ASSERT_TRUE(in);
    std::vector<std::string> blocks;
    std::string line;
    bool inSection = false, inBlock = false;
    while (std::getline(in, line)) {
        // Each line starting with "# " begins a new section, and only the one headed "# REPLAYING
        // A SCRIPT" is read. "## " lines do not match the prefix, so subsections stay inside it.
        if (line.rfind("# ", 0) == 0) inSection = line == "# REPLAYING A SCRIPT";
        if (!inSection) continue;
        // Each fence line toggles inBlock, and an opening fence starts a new, empty block. Fence
        // lines themselves are never copied, and a fence with a language tag still counts because
        // only its prefix is checked.
        if (line.rfind("```", 0) == 0) {
            if (!inBlock) blocks.emplace_back();
            inBlock = !inBlock;
        } else if (inBlock) {
            blocks.back() += line + "\n";
        }
    }
    // The blocks must come in this order; a fourth block anywhere in the section fails here.
    ASSERT_EQ(blocks.size(), 3u);  // the log, the script, the report
    const ReplayOutcome outcome = ReplayScript(Write("SESSION.LOG", blocks[0]), Write("S.SCR", blocks[1]));
    // The report has to equal the manual's text byte for byte, trailing newline included.
    EXPECT_EQ(Report(outcome), blocks[2]);
    EXPECT_EQ(outcome.status, ReplayOutcome::Parted);
}

// The log's visible text turns back into the bytes that went over the line.
TEST(SessionLogReading, TrafficComesBackAsItWasSent) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("S.LOG").toStdString();
    {
        // The inner scope destroys the log before ReadSessionLog opens the same file.
        SessionLog log;
        std::string why;
        ASSERT_TRUE(log.Open(path, why)) << why;
        // The secret never appears in what is sent, but it does in what is received, where it must
        // come back masked.
        log.AddSecret("sesame");
        const std::string sent = "ATDT5551234\r";
        log.Sent(sent.data(), sent.size());
        // The literal is split after \x9b because a hex escape would otherwise take the following
        // '1' as one of its digits. The escape and non-ASCII bytes must return unchanged.
        const std::string received = std::string(
            "\x1b[1mMen\xfc\x9b"
            "1m caf\xe9 sesame\r\n");
        log.Received(received.data(), received.size());
        log.Write("status", "Waiting");
    }
    std::vector<SessionEvent> events;
    std::string why;
    ASSERT_TRUE(ReadSessionLog(path, events, why)) << why;
    // The status line from Write is an event too, so the count is three.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].kind, ">");
    EXPECT_EQ(events[0].text, "ATDT5551234\r");
    EXPECT_EQ(events[1].kind, "<");
    EXPECT_EQ(events[1].text, std::string("\x1b[1mMen\xfc\x9b"
                                          "1m caf\xe9 ********\r\n"));
    EXPECT_EQ(events[2].kind, "status");
    EXPECT_EQ(events[2].text, "Waiting");
    // Times are read back from the log, and a later event never has fewer seconds than an earlier
    // one.
    EXPECT_GE(events[2].seconds, events[0].seconds);
}

// A secret learnt after it was logged (typing a recorder finds unechoed) is masked in
// what was sent; what was received stays.
TEST(SessionLogReading, SecretsLearntLaterAreMaskedInWhatWasSent) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("S.LOG").toStdString();
    // The log is written by hand, using the ^M and ^J forms a session log shows for CR and LF.
    std::ofstream(path, std::ios::binary) << "2026-12-12 23:48:03.200 < Password: \n"
                                             "2026-12-12 23:48:04.000 > Pw7secret^M\n"
                                             "2026-12-12 23:48:04.100 < Pw7secret is not the echo^M^J\n";
    std::string why;
    // The secret is given with its trailing CR, matching the "^M" that ends the sent line.
    ASSERT_TRUE(MaskLoggedSecrets(path, {"Pw7secret\r"}, why)) << why;
    std::vector<SessionEvent> events;
    ASSERT_TRUE(ReadSessionLog(path, events, why)) << why;
    ASSERT_EQ(events.size(), 3u);
    // The mask is eight asterisks whatever the length: the 9-character secret here and the
    // 6-character "sesame" above both become "********". The CR after the secret is kept.
    EXPECT_EQ(events[1].text, "********\r");
    // The received event contains the same secret but is left as it was.
    EXPECT_EQ(events[2].text, "Pw7secret is not the echo\r\n");
}

}  // namespace
}  // namespace zorv::test
