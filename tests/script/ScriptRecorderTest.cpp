// Recording a session into a script: starting and stopping, cleaning the trace, the
// file written, and replaying what was recorded.
#include "script/ScriptRecorder.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "modem/Answering.h"
#include "modem/LineWait.h"
#include "modem/ModemCommands.h"
#include "modem/ModemProfiles.h"
#include "script/ScriptRun.h"
#include "script/results/RecordingTrace.h"
#include "script/results/ResultCodes.h"
#include "tests/support/CleanLibraryState.h"
#include "tests/support/FakeComm.h"
#include "tests/support/TestWorld.h"
#include "util/Error.h"
#include "util/TextUtils.h"

namespace zorv::test {
namespace {

// Reads the whole file as bytes, so CRLF line ends compare exactly.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// True when the file can be opened for reading.
bool Exists(const std::string& path) { return std::ifstream(path).good(); }

class ScriptRecorderTest : public ::testing::Test {
protected:
    CleanLibraryState clean;  // constructed first, destroyed last

    // The control starts on port 2, open, with AutoProcess 1 and RThreshold 0. A recording changes
    // the last two, and the tests check they come back.
    ScriptRecorderTest() : comm(world.pump) {
        ResetCommSlots();
        RecordTailLength = 0;
        comm.SetCommPort(2);
        comm.SetPortOpen(true);
        comm.SetAutoProcess(1);
        comm.SetRThreshold(0);
    }
    // Ends any recording and clears the shared trace and tail length, so a test that fails midway
    // leaves nothing behind for the next one.
    ~ScriptRecorderTest() override {
        RecordingActive = 0;
        TraceList.clear();
        RecordTailLength = 0;
        ResetCommSlots();
    }

    std::string Path(const std::string& name) { return dir.filePath(QString::fromStdString(name)).toStdString(); }

    // Declared before comm, which the constructor builds from world.pump; members are built in
    // declaration order.
    TestWorld world;
    FakeComm comm;
    QTemporaryDir dir;
};

// The opening lines every recording starts with, and the end every script gets: the
// label all time-outs jump to and END; the guarded script ends with an END for the
// replay that got through, then the label, which hangs up.
const std::string kOpening = "PORT 2\r\nTIMEOUT 60\r\nON_TIMEOUT_GOTO :TIMEOUT\r\n";
// Written at the end of every default script.
const std::string kEndText = ":TIMEOUT\r\nEND\r\n";
// The guarded script's end: an END for a replay that got through, then the label whose HANGUP ends
// a timed-out one.
const std::vector<std::string> kGuardedEnd = {"END", ":TIMEOUT", "HANGUP", "END"};
const RecordingOptions kGuarded{.guarded = true};

// A call with a file name only arms the recording; the call with an empty name stops it and writes
// the file.
TEST_F(ScriptRecorderTest, RecordingWithNothingInItWritesTheFrame) {
    const std::string file = Path("EMPTY.SCR");
    ScriptRecord(comm, file, 0);
    // Recording sets RecordingActive to -1 and switches the control to AutoProcess 0 and
    // RThreshold 1. The stop puts back 1 and 0.
    EXPECT_EQ(RecordingActive, -1);
    EXPECT_EQ(comm.AutoProcess(), 0);
    EXPECT_EQ(comm.RThreshold(), 1);
    EXPECT_FALSE(Exists(file));  // nothing is written before the stop

    ScriptRecord(comm, "", 0);
    EXPECT_EQ(RecordingActive, 0);
    EXPECT_EQ(comm.AutoProcess(), 1);
    EXPECT_EQ(comm.RThreshold(), 0);
    // With no trace between start and stop, the file holds only the opening lines and the end.
    EXPECT_EQ(ReadFile(file), kOpening + kEndText);
    EXPECT_TRUE(world.ui.boxes.empty());
}

// One session recorded as the library writes it by default, byte for byte, and the
// same trace as the guarded script.
TEST_F(ScriptRecorderTest, DefaultScriptIsTheLibrarysOwnAndTheGuardedOneIsAnOption) {
    const std::string file = Path("SESSION.SCR");
    ScriptRecord(comm, file, 0);
    ScriptTrace("SETTINGS", "9600,N,8,1");
    ScriptTrace("DIAL", "555-1234, 3");
    // A library SEND counts as sent text, so the ATDT echo at the head of the next received piece
    // is removed.
    ScriptTrace("SEND", "ATDT");
    ScriptTraceIn("ATDT\r\nCONNECT\r\n");
    ScriptTraceIn("Name? ");
    // Typed pieces in a row are joined into one SEND "joe^M".
    ScriptTraceOut("jo");
    ScriptTraceOut("e\r");
    // The echo JOE\r matches joe\r regardless of letter case and is cut away. That leaves
    // "\nPassword: " for the wait, written ^JPassword: .
    ScriptTraceIn("JOE\r\nPassword: ");
    ScriptTraceOut("Sesame7\r");  // not shown back
    ScriptTraceIn("\r\nMenu> ");
    ScriptTraceOut("AB");  // shown back as something else
    ScriptTraceIn("XBC");
    ScriptTrace("HANGUP", "");
    ScriptTraceIn("say \"hi\"");
    ScriptRecord(comm, "", 0);
    // The default script keeps the unechoed password as a plain SEND and copies the last received
    // text with its inner quotes. The guarded form below differs in both.
    EXPECT_EQ(ReadFile(file), kOpening +
                                  "SETTINGS \"9600,N,8,1\"\r\n"
                                  "DIAL \"555-1234\", 3\r\n"
                                  "SEND \"ATDT\"\r\n"
                                  "WAITFOR \"^M^JCONNECT^M^JName? \"\r\n"
                                  "SEND \"joe^M\"\r\n"
                                  "WAITFOR \"^JPassword: \"\r\n"
                                  "SEND \"Sesame7^M\"\r\n"
                                  "WAITFOR \"^JMenu> \"\r\n"
                                  "SEND \"AB\"\r\n"
                                  "WAITFOR \"XBC\"\r\n"
                                  "HANGUP \r\n"
                                  "WAITFOR \"say \"hi\"\"\r\n" +
                                  kEndText);
    // Every WAITFOR in the guarded script gets these two lines in front of it.
    const std::string guard1 = "TIMEOUT 60", guard2 = "ON_TIMEOUT_GOTO :TIMEOUT";
    EXPECT_EQ(RecordedScriptLines(kGuarded), (std::vector<std::string>{"PORT 2",
                                                                       "TIMEOUT 60",
                                                                       "ON_TIMEOUT_GOTO :TIMEOUT",
                                                                       "SETTINGS \"9600,N,8,1\"",
                                                                       "DIAL \"555-1234\", 3",
                                                                       "SEND \"ATDT\"",
                                                                       guard1,
                                                                       guard2,
                                                                       "WAITFOR \"^M^JCONNECT^M^JName? \"",
                                                                       "SEND \"joe^M\"",
                                                                       guard1,
                                                                       guard2,
                                                                       "WAITFOR \"^JPassword: \"",
                                                                       "INPUT \"Password:\", SECRET1, KEEPCASE",
                                                                       "SEND SECRET1",
                                                                       guard1,
                                                                       guard2,
                                                                       "WAITFOR \"^JMenu> \"",
                                                                       "SEND \"AB\"",
                                                                       guard1,
                                                                       guard2,
                                                                       "WAITFOR \"XBC\"",
                                                                       "HANGUP ",
                                                                       guard1,
                                                                       guard2,
                                                                       "WAITFOR \"hi\"",
                                                                       "END",
                                                                       ":TIMEOUT",
                                                                       "HANGUP",
                                                                       "END"}));
    // What the guarded script asks for instead of holding is handed out, so a log kept
    // beside the script can mask it.
    std::vector<std::string> asked;
    // askedTexts receives each typed text that was replaced by an INPUT; here that is only the
    // password.
    RecordedScriptLines(RecordingOptions{.guarded = true, .askedTexts = &asked});
    ASSERT_EQ(asked.size(), 1u);
    // rfind at position 0 checks that the text begins with Sesame7.
    EXPECT_EQ(asked[0].rfind("Sesame7", 0), 0u) << asked[0];
}

struct TraceCase {
    const char* name;
    // RecordTailLength for the case; the cases with 0 keep each wait's whole text.
    int tailLength;
    std::vector<TraceEntry> trace;
    // The lines before the end; each WAITFOR stands for itself with its "TIMEOUT 60"
    // and "ON_TIMEOUT_GOTO :TIMEOUT" in front (the time-out test checks those).
    std::vector<std::string> lines;
    std::string secret = "";  // typed text that must appear nowhere in the script
};

// Builds the expected guarded script from a case's lines: the two guard lines before each WAITFOR,
// then the guarded end after the last line.
std::vector<std::string> WithWaitGuards(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& line : lines) {
        if (line.rfind("WAITFOR ", 0) == 0) {
            out.push_back("TIMEOUT 60");
            out.push_back("ON_TIMEOUT_GOTO :TIMEOUT");
        }
        out.push_back(line);
    }
    out.insert(out.end(), kGuardedEnd.begin(), kGuardedEnd.end());
    return out;
}

// The guarded script: time-outs on every wait, and typing that never showed asked for.
TEST_F(ScriptRecorderTest, TraceBecomesGuardedScriptLines) {
    // Fifty characters. With a tail length of 10 the WAITFOR keeps its last ten, EFGHIJKLMN, while
    // a SEND of the same text stays whole.
    const std::string fifty = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN";
    // In the typo case the board echoes every key, including "\b \b" for the backspace, so all the
    // typing stays one SEND "jx^Ho^M". In the PIN case the board answers nothing, and the typed
    // "4711\r\r99\r" splits at each \r. That gives two secrets asked with the same prompt, with a
    // bare SEND "^M" for the empty line between them.
    const std::vector<TraceCase> cases = {
        {"a modem command typed and echoed stays a SEND; its echo is removed",
         0,
         {{"OUT", "ATDT5551234\r"}, {"IN", "ATDT5551234\r\r\nCONNECT 2400\r\n"}},
         {"SEND \"ATDT5551234^M\"", "WAITFOR \"^M^JCONNECT 2400^M^J\""}},
        {"echo matched without regard to letter case",
         0,
         {{"OUT", "joe\r"}, {"IN", "JOE\r\nPassword: "}},
         {"SEND \"joe^M\"", "WAITFOR \"^JPassword: \""}},
        {"echo split over received pieces is removed from each",
         0,
         {{"OUT", "ATZ\r"}, {"IN", "AT"}, {"IN", "Z\r\r\nOK\r\n"}},
         {"SEND \"ATZ^M\"", "WAITFOR \"^M^JOK^M^J\""}},
        {"a library command nobody echoed stays a SEND",
         0,
         {{"SEND", "ATZ\r"}, {"IN", "OK\r\n"}},
         {"SEND \"ATZ^M\"", "WAITFOR \"OK^M^J\""}},
        {"pieces in a row are joined, each direction on its own",
         0,
         {{"IN", "Name"}, {"IN", "? "}, {"OUT", "jo"}, {"OUT", "e\r"}, {"IN", "joe\r\n"}, {"IN", "Pass: "}},
         {"WAITFOR \"Name? \"", "SEND \"joe^M\"", "WAITFOR \"^JPass: \""}},
        {"an empty received piece is dropped and does not split a SEND",
         0,
         {{"OUT", "a"}, {"IN", ""}, {"OUT", "b"}, {"IN", "ab"}},
         {"SEND \"ab\""}},
        {"a name typed key by key with a corrected typo stays a SEND",
         0,
         {{"OUT", "j"},
          {"IN", "j"},
          {"OUT", "x"},
          {"IN", "x"},
          {"OUT", "\b"},
          {"IN", "\b \b"},
          {"OUT", "o"},
          {"IN", "o"},
          {"OUT", "\r"},
          {"IN", "\r\nPassword: "}},
         {"SEND \"jx^Ho^M\"", "WAITFOR \"^JPassword: \""}},
        {"a tail length keeps the end of each WAITFOR",
         10,
         {{"IN", fifty}, {"SEND", fifty}, {"IN", "?!"}},
         {"WAITFOR \"EFGHIJKLMN\"", "SEND \"" + fifty + "\"", "WAITFOR \"?!\""}},
        {"library entries: quoted text, DIAL attempts outside the quotes, bare keywords",
         0,
         {{"SETTINGS", "9600,N,8,1"},
          {"DIAL", "555-1234, 3"},
          {"DIAL", "5551234"},
          {"PROTOCOL", "ZMODEM"},
          {"DOWNLOAD", "FILE.ZIP"},
          {"UPLOAD", "C:\\UP.TXT"},
          {"HANGUP", ""},
          {"WAITFORCALL", ""}},
         {"SETTINGS \"9600,N,8,1\"", "DIAL \"555-1234\", 3", "DIAL \"5551234\"", "PROTOCOL \"ZMODEM\"",
          "DOWNLOAD \"FILE.ZIP\"", "UPLOAD \"C:\\UP.TXT\"", "HANGUP ", "WAITFORCALL "}},
        {"a library SEND counts as sent text for the echo",
         0,
         {{"SEND", "ATZ\r"}, {"OUT", "x"}, {"IN", "ATZ\rx\r\nOK\r\n"}},
         {"SEND \"ATZ^Mx\"", "WAITFOR \"^M^JOK^M^J\""}},
        {"a WAITFOR keeps the last stretch a quoted text can carry",
         0,
         {{"IN", "He said \"don't\" ^ ok? "}, {"IN", "\"'"}},
         {"WAITFOR \" ok? \""}},
        // Typing the remote did not show back.
        {"a password the remote did not echo is asked for; the echoed name stays",
         0,
         {{"IN", "Name? "},
          {"OUT", "joe\r"},
          {"IN", "joe\r\nPassword: "},
          {"OUT", "Sesame7\r"},
          {"IN", "\r\nMain menu> "}},
         {"WAITFOR \"Name? \"", "SEND \"joe^M\"", "WAITFOR \"^JPassword: \"", "INPUT \"Password:\", SECRET1, KEEPCASE",
          "SEND SECRET1", "WAITFOR \"^JMain menu> \""},
         "Sesame7"},
        {"a password masked with '*' key by key is asked for, the prompt without colours",
         0,
         {{"IN", "\x1b[1;33mYour password, please: \x1b[0m"},
          {"OUT", "S"},
          {"IN", "*"},
          {"OUT", "e"},
          {"IN", "*"},
          {"OUT", "s"},
          {"IN", "*"},
          {"OUT", "a"},
          {"IN", "*"},
          {"OUT", "\r"},
          {"IN", "\r\nOK\r\n"}},
         {"WAITFOR \"^[[1;33mYour password, please: ^[[0m\"", "INPUT \"Your password please:\", SECRET1, KEEPCASE",
          "SEND SECRET1", "WAITFOR \"^JOK^M^J\""},
         "Sesa"},
        {"a board that never echoes: everything typed is asked for, the same text once",
         0,
         {{"IN", "log"},
          {"IN", "in: "},
          {"OUT", "Sesame7\r"},
          {"IN", "\r\npassword: "},
          {"OUT", "Sesame7\r"},
          {"IN", "\r\n$ "},
          {"OUT", "\r"},
          {"IN", "\r\n$ "}},
         {"WAITFOR \"login: \"", "INPUT \"login:\", SECRET1, KEEPCASE", "SEND SECRET1", "WAITFOR \"^Jpassword: \"",
          "SEND SECRET1", "WAITFOR \"^J$ \"", "SEND \"^M\"", "WAITFOR \"^J$ \""},
         "Sesame7"},
        {"a password the remote showed back as typed is asked for all the same",
         0,
         {{"IN", "Enter your PASSWORD: "}, {"OUT", "Sesame7\r"}, {"IN", "Sesame7\r\nOK"}},
         {"WAITFOR \"Enter your PASSWORD: \"", "INPUT \"Enter your PASSWORD:\", SECRET1, KEEPCASE", "SEND SECRET1",
          "WAITFOR \"^JOK\""},
         "Sesame7"},
        {"typing the remote never answered, and two lines typed ahead, are asked for line by line",
         0,
         {{"IN", "PIN? "}, {"OUT", "4711\r\r99\r"}},
         {"WAITFOR \"PIN? \"", "INPUT \"PIN?\", SECRET1, KEEPCASE", "SEND SECRET1", "SEND \"^M\"",
          "INPUT \"PIN?\", SECRET2, KEEPCASE", "SEND SECRET2"},
         "4711"},
        {"typing the remote showed back as other text stays a SEND",
         0,
         {{"IN", "Code? "}, {"OUT", "AB"}, {"IN", "XBC"}},
         {"WAITFOR \"Code? \"", "SEND \"AB\"", "WAITFOR \"XBC\""}},
        {"echoed text a quoted SEND cannot carry is asked for",
         0,
         {{"IN", "Say? "}, {"OUT", "it's\r"}, {"IN", "it's\r\nok"}},
         {"WAITFOR \"Say? \"", "INPUT \"Say?\", SECRET1, KEEPCASE", "SEND SECRET1", "WAITFOR \"^Jok\""}},
    };
    for (const TraceCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Both globals are set directly, so no recording has to run.
        RecordTailLength = c.tailLength;
        TraceList = c.trace;
        const std::vector<std::string> lines = RecordedScriptLines(kGuarded);
        EXPECT_EQ(lines, WithWaitGuards(c.lines));
        // A second call must give the same lines, so building the script does not change what the
        // next call reads.
        EXPECT_EQ(RecordedScriptLines(kGuarded), lines) << "writing twice gives the same script";
        if (c.secret.empty()) continue;
        // The secret is searched for in upper case in every line, so it must be absent in any
        // letter case.
        for (const std::string& line : lines)
            EXPECT_EQ(UpperCase(line).find(UpperCase(c.secret)), std::string::npos) << line;
    }
}

// Each WAITFOR waits three times as long as its reply took while recording, at least
// a minute, and jumps to the label that hangs up when the text does not come.
TEST_F(ScriptRecorderTest, EveryWaitHasATimeOutFromTheRecordedReply) {
    // Trace times are seconds of the day; a time past this value wraps to small numbers.
    const double midnight = 86400.0;
    struct Case {
        const char* name;
        double sent, firstPiece, lastPiece;  // times of day
        std::string timeout;
    };
    // The wait is three times the span from the SEND to the last received piece, at least 60 and
    // at most 32767. 102 - 100 = 2 gives 6, raised to 60; 150 - 100 = 50 gives 150. Across
    // midnight, 40 + 86400 - 86390 = 50 gives 150. Four hours, 14400 s, gives 43200, held at
    // 32767.
    const std::vector<Case> cases = {
        {"a quick reply gets the floor", 100, 101, 102, "TIMEOUT 60"},
        {"a slow reply, timed to its last piece", 100, 101, 150, "TIMEOUT 150"},
        {"a reply across midnight", midnight - 10, midnight - 5, 40, "TIMEOUT 150"},
        {"a reply of hours is held inside the integer range", 0, 1, 4 * 3600, "TIMEOUT 32767"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each entry carries its time of day as a third field.
        TraceList = {{"SEND", "ATDT5\r", c.sent}, {"IN", "CONNECT\r\n", c.firstPiece}, {"IN", "Name? ", c.lastPiece}};
        EXPECT_EQ(RecordedScriptLines(kGuarded),
                  (std::vector<std::string>{"SEND \"ATDT5^M\"", c.timeout, "ON_TIMEOUT_GOTO :TIMEOUT",
                                            "WAITFOR \"CONNECT^M^JName? \"", "END", ":TIMEOUT", "HANGUP", "END"}));
    }
    // A recording that ended with the library's END keeps it as the end of the replay.
    TraceList = {{"HANGUP", ""}, {"END", ""}};
    EXPECT_EQ(RecordedScriptLines(kGuarded),
              (std::vector<std::string>{"HANGUP ", "END ", ":TIMEOUT", "HANGUP", "END"}));
}

TEST_F(ScriptRecorderTest, HooksFeedTheRecordingAndTheTailComesFromTheStart) {
    const std::string file = Path("TAIL.SCR");
    // A stale entry; starting the recording drops it, so it never reaches the file.
    TraceList = {{"SEND", "left over from before"}};
    // The tail length comes from this start call. 10 keeps just "Password: " of the 52 characters
    // received.
    ScriptRecord(comm, file, 10);
    ScriptTraceIn(std::string(40, '.') + "\r\nPassword: ");
    // Without the guarded option the password stays a plain SEND.
    ScriptTraceOut("Secret\r");
    ScriptRecord(comm, "", 0);
    EXPECT_EQ(ReadFile(file), kOpening + "WAITFOR \"Password: \"\r\nSEND \"Secret^M\"\r\n" + kEndText);
    // After the stop the hooks record nothing more.
    const std::size_t entries = TraceList.size();
    // The hook is called after the stop, and the list must not grow.
    ScriptTraceIn("late");
    EXPECT_EQ(TraceList.size(), entries);
}

TEST_F(ScriptRecorderTest, StopWithoutRecordingOnlyComplains) {
    const std::string file = Path("NONE.SCR");
    // A full recording first, then its file removed, so the next stop finds nothing running and
    // any file it wrote would show.
    ScriptRecord(comm, file, 0);
    ScriptRecord(comm, "", 0);
    std::remove(file.c_str());
    // A value no recording sets, which shows that the stray stop leaves the control alone.
    comm.SetAutoProcess(3);

    ScriptRecord(comm, "", 0);
    ASSERT_EQ(world.ui.boxes.size(), 1u);
    EXPECT_EQ(world.ui.boxes[0].text, "Error - ScriptRecord called with \" when no script was being recorded");
    EXPECT_EQ(world.ui.boxes[0].title, "ZORVDIAL");
    EXPECT_EQ(world.ui.boxes[0].buttons, MsgButtons::Ok);
    EXPECT_FALSE(Exists(file));
    EXPECT_EQ(comm.AutoProcess(), 3);
}

// Starting again while recording drops the first trace and file. The stop restores the settings
// the control had before the first start, not the ones the recording set. PORT is written from the
// port at the second start.
TEST_F(ScriptRecorderTest, StartingOverKeepsTheControlsOwnSettings) {
    ScriptRecord(comm, Path("FIRST.SCR"), 0);
    ScriptTraceOut("first");
    comm.SetPortOpen(false);
    comm.SetCommPort(3);
    ScriptRecord(comm, Path("SECOND.SCR"), 0);
    ScriptRecord(comm, "", 0);

    EXPECT_EQ(comm.AutoProcess(), 1);
    EXPECT_EQ(comm.RThreshold(), 0);
    EXPECT_FALSE(Exists(Path("FIRST.SCR")));
    EXPECT_EQ(ReadFile(Path("SECOND.SCR")), "PORT 3\r\nTIMEOUT 60\r\nON_TIMEOUT_GOTO :TIMEOUT\r\n" + kEndText);
}

TEST_F(ScriptRecorderTest, AFileThatCannotBeWrittenRaisesAnError) {
    // The folder does not exist, so the write at the stop fails.
    const std::string file = Path("missing-folder/REC.SCR");
    ScriptRecord(comm, file, 0);
    try {
        // The stop must raise an Error with FileAccess; the test fails if it returns normally.
        ScriptRecord(comm, "", 0);
        FAIL() << "no error raised";
    } catch (const Error& error) {
        EXPECT_EQ(error.number(), ErrorNumber::FileAccess);
    }
    // Even after the failed write, the recording is off and AutoProcess is back at 1.
    EXPECT_EQ(RecordingActive, 0);
    EXPECT_EQ(comm.AutoProcess(), 1);
    EXPECT_FALSE(Exists(file));
}

// A session recorded through the library and the application's hooks replays against
// the same peer: the script waits for what the peer said and sends what was typed.
TEST_F(ScriptRecorderTest, RecordedSessionReplays) {
    const std::string file = Path("SESSION.SCR");
    // The line used while recording: open on port 2, online, echoing what is sent, and answering
    // ATZ with OK.
    FakeComm live(world.pump);
    live.SetTag("LINE");
    live.SetCommPort(2);
    live.SetPortOpen(true);
    live.SetCarrier(true);
    live.SetEcho(true);
    live.On("ATZ\r", "\r\nOK\r\n");

    // kGuarded gives the replay its time-outs and an INPUT for the unechoed password.
    ScriptRecord(live, file, 0, kGuarded);
    std::string command = "ATZ";
    ModemResult answer = MR_NONE;
    // A modem command sent through the library during the recording. It appears in the script as a
    // SEND, which is why every board below receives ATZ first.
    SENDMODEMCMD(live, command, 1, 5, answer);
    ASSERT_EQ(answer, MR_OK);
    // What the application saw and typed during the login, in the pieces it got them:
    // the name is echoed, the password is not.
    ScriptTraceIn("Welcome!\r\nName");
    ScriptTraceIn("? ");
    ScriptTraceOut("joe\r");
    ScriptTraceIn("JOE\r\nPassword: ");
    ScriptTraceOut("Sesame7\r");
    ScriptTraceIn("\r\nMain menu> ");
    ScriptRecord(live, "", 0);
    const std::string script = ReadFile(file);
    // The password must not appear in the file in any letter case.
    EXPECT_EQ(UpperCase(script).find("SESAME7"), std::string::npos) << script;

    // The line the replay of a board that changed stops at.
    const std::string passwordWait = "WAITFOR \"^JPassword: \"";
    const std::size_t at = script.find(passwordWait);
    ASSERT_NE(at, std::string::npos) << script;
    // The 1-based line number of the password wait: one plus the line ends before it.
    const int passwordWaitLine = 1 + static_cast<int>(std::count(script.begin(), script.begin() + at, '\n'));

    struct Board {
        const char* name;
        std::string afterName;  // what the board says to "joe"
        int result;
        // 0 when the replay finished, otherwise the line whose wait ran out.
        int lineNo;
        std::string lineText;
        std::string sent;
        std::vector<std::string> asked;
        bool online;  // after the run
    };
    // The second board answers the name with a new Name? prompt. The guarded wait for Password:
    // runs out after 60 s, jumps to :TIMEOUT and hangs up, so the password is never asked for or
    // sent.
    const std::vector<Board> boards = {
        {"the same board: the replay asks for the password and gets through",
         "JOE\r\nPassword: ",
         RC_SCRIPT_COMPLETED,
         0,
         "",
         "ATZ\rjoe\rSesame7\r",
         {"Password:"},
         true},
        {"a board that no longer asks for the password: the replay hangs up at the time-out",
         "JOE\r\nNo such user.\r\nName? ",
         RC_SCRIPT_COMPLETED,
         passwordWaitLine,
         passwordWait,
         "ATZ\rjoe\r",
         {},
         false},
    };
    for (const Board& b : boards) {
        SCOPED_TRACE(b.name);
        FakeComm peer(world.pump);
        peer.SetCarrier(true);
        // Dropping DTR makes this peer lose carrier, so the script's HANGUP shows in CDHolding.
        peer.SetHangUpOnDtrDrop(true);
        peer.On("ATZ\r", "ATZ\r\r\nOK\r\nWelcome!\r\nName? ", 0.5, 1);
        peer.On("joe\r", b.afterName, 0.5, 1);
        peer.On("Sesame7\r", "\r\nMain menu> ", 0.5, 1);
        world.ui.inputPrompts.clear();
        // The answer the INPUT line gets when the replay asks for the password.
        world.ui.inputAnswers = {std::string("Sesame7")};
        // Virtual time at the start, used below to bound how long the replay took.
        const double started = world.pump.Now();
        int lineNo = -1;
        std::string lineText;
        ScriptRun(peer, file, lineNo, lineText);
        EXPECT_EQ(GETRESULT(), b.result) << script;
        EXPECT_EQ(lineNo, b.lineNo) << lineText;
        EXPECT_EQ(lineText, b.lineText);
        // The script's PORT 2 line leaves the peer on port 2.
        EXPECT_EQ(peer.CommPort(), 2);
        EXPECT_EQ(peer.sent(), b.sent);
        EXPECT_EQ(world.ui.inputPrompts, b.asked);
        EXPECT_EQ(peer.CDHolding(), b.online);
        // The wait that failed took its time-out and the hang-up a moment more.
        EXPECT_LT(world.pump.Now() - started, 75.0);
    }
}

TEST_F(ScriptRecorderTest, RecordedAnsweringSessionEndsWithEndCall) {
    // ENDCALL ends the recording it finds running and writes the script.
    const std::string file = Path("ANSWER.SCR");
    // The slot's profile sets the attention and hang-up strings; the SEND "ATH^M" in the expected
    // script matches this Hangup string.
    SlotProfile(FINDCOMMSLOT(comm)).Attention = "AT";
    SlotProfile(FINDCOMMSLOT(comm)).Hangup = "ATH^M";
    // The port is closed, moved to 4 and reopened, so the recording's PORT line reads 4.
    comm.SetPortOpen(false);
    comm.SetCommPort(4);
    comm.SetPortOpen(true);
    // The stop ENDCALL makes writes the script the start asked for.
    ScriptRecord(comm, file, 0, kGuarded);
    // Replies for the auto-answer command, the escape and the hang-up command. CONNECT arrives at
    // 10, as does carrier.
    comm.On("ATS0=1\r", "\r\nOK\r\n", 0.1, 1);
    comm.DeliverAfter(10, "\r\nCONNECT 9600\r\n");
    comm.On("+++", "\r\nOK\r\n", 0.2, 1);
    comm.On("ATH\r", "\r\nOK\r\n", 0.2, 1);
    world.pump.After(10, [this] { comm.SetCarrier(true); });

    int rings = 1;
    int32_t connectSpeed = 0, carrierSpeed = 0;
    std::string suffix;
    // Answers after one ring and must return with the caller connected.
    WAITFORCALL(comm, rings, connectSpeed, carrierSpeed, suffix);
    ASSERT_EQ(GETRESULT(), RC_CALLER_CONNECTED);
    ScriptTraceIn("Hello caller\r\n");
    // ENDCALL ends the call and also stops the running recording, so the guarded script is written
    // without a ScriptRecord stop.
    ENDCALL(comm);

    // The control settings come back as they do after a ScriptRecord stop.
    EXPECT_EQ(RecordingActive, 0);
    EXPECT_EQ(comm.AutoProcess(), 1);
    EXPECT_EQ(comm.RThreshold(), 0);
    EXPECT_EQ(ReadFile(file),
              "PORT 4\r\nTIMEOUT 60\r\nON_TIMEOUT_GOTO :TIMEOUT\r\nWAITFORCALL \r\nSEND \"ATS0=1^M\"\r\n"
              "TIMEOUT 60\r\nON_TIMEOUT_GOTO :TIMEOUT\r\nWAITFOR \"Hello caller^M^J\"\r\nHANGUP \r\n"
              "SEND \"ATH^M\"\r\nEND \r\n:TIMEOUT\r\nHANGUP\r\nEND\r\n");
}

}  // namespace
}  // namespace zorv::test
