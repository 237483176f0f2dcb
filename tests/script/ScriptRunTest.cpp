// The interpreter against a scripted line in virtual time.
#include "script/ScriptRun.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "modem/LineWait.h"
#include "script/ScriptLanguage.h"
#include "script/results/LibraryState.h"
#include "script/results/ResultCodes.h"
#include "script/results/StatusText.h"
#include "tests/support/CleanLibraryState.h"
#include "tests/support/FakeComm.h"
#include "tests/support/TestWorld.h"
#include "util/Error.h"

namespace zorv::test {
namespace {

// Ports other than the ones listed do not open.
class PortTableComm : public FakeComm {
public:
    using FakeComm::FakeComm;
    // Opening throws only when the control is set to the port named in missingPort. Closing always
    // goes through to FakeComm. In PortSwitchesAndRestoresOnFailure, with missingPort 5, "PORT 5"
    // throws here with DeviceUnavailable and the run reports RC_SCRIPT_BAD_PORT.
    void SetPortOpen(bool open) override {
        if (open && missingPort != 0 && CommPort() == missingPort)
            throw Error(ErrorNumber::DeviceUnavailable, "Device unavailable");
        FakeComm::SetPortOpen(open);
    }
    // Zero turns the check off, so a PortTableComm opens every port until a test sets this.
    int missingPort = 0;
};

// Reads the whole file in binary mode, so the CR LF pairs written by a capture reach the
// comparison exactly as stored.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// Each test gets its own virtual world, a line that is open with carrier up, a temporary folder
// for scripts and captures, and a record of every status message the run posts.
class ScriptRunTest : public ::testing::Test {
protected:
    // Because this is a member, its destructor runs only after the fixture's destructor body has
    // unhooked the status hook and closed any capture left open.
    CleanLibraryState clean;  // constructed first, destroyed last

    // The comm initializer takes world.pump, so world must stay declared above comm: members are
    // built in declaration order, not in the order of this list.
    ScriptRunTest() : comm(world.pump) {
        comm.SetPortOpen(true);
        comm.SetCarrier(true);
        SetStatusHook([this](const std::string& message) { statuses.push_back(message); });
    }
    // The hook's lambda captures this, so it is removed before the fixture goes away. A capture
    // that a test left open is closed here, so it cannot spill into the next test.
    ~ScriptRunTest() override {
        SetStatusHook(nullptr);
        CloseLeftOverCapture();
    }

    // Places the name inside the temporary folder, which QTemporaryDir removes with the fixture.
    std::string Path(const std::string& name) { return dir.filePath(QString::fromStdString(name)).toStdString(); }

    // Writes the bytes unchanged and overwrites any earlier file of that name. Every Run therefore
    // reuses TEST.SCR unless a test passes another name.
    std::string Write(const std::string& content, const std::string& name = "TEST.SCR") {
        const std::string path = Path(name);
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    // Runs `script` (lines joined by CR LF); the result lands in result/lineNo/lineText.
    void Run(const std::string& script) { RunOn(comm, script); }
    // lineNo and lineText are preset to -1 and "untouched", so a check can tell whether ScriptRun
    // wrote them. For example, a cancel before the first line sets lineNo to 1 but leaves lineText
    // as "untouched". The result is read right after the run, before anything else can set it
    // again.
    void RunOn(CommControl& line, const std::string& script) {
        lineNo = -1;
        lineText = "untouched";
        ScriptRun(line, Write(script), lineNo, lineText);
        result = GETRESULT();
    }

    // Must come before comm, whose constructor uses world.pump.
    TestWorld world;
    PortTableComm comm;
    QTemporaryDir dir;
    // Filled by the status hook in order. SettingsRefusedAreRestored compares this list whole.
    std::vector<std::string> statuses;
    // After a run this holds the line number that ScriptRun reports. It is 0 when a script
    // completes with no pending jump.
    int lineNo = 0;
    std::string lineText;
    int result = 0;
};

// Ends every line, the last one included, with CR LF: {"A", "B"} gives "A\r\nB\r\n", and an empty
// list gives "". Cases that test a missing final line end build their text by hand instead.
std::string Lines(std::initializer_list<std::string> lines) {
    std::string out;
    for (const auto& line : lines) out += line + "\r\n";
    return out;
}

// One scripted run: the expected result code, the line number and text that ScriptRun reports, and
// every byte written to the line, joined in order.
struct RunCase {
    const char* name;
    std::string script;
    std::function<void(PortTableComm&, TestWorld&)> peer;  // sets up the line before the run
    int result;
    int lineNo;
    std::string lineText;
    std::string sent;
};

// Leaves the fresh line as the loop set it up: open, with carrier, and with nothing to deliver.
void NoPeer(PortTableComm&, TestWorld&) {}

TEST_F(ScriptRunTest, OutcomeTable) {
    const std::vector<RunCase> cases = {
        {"END reached", Lines({"TIMEOUT 5", "SEND \"hi\"", "END"}), NoPeer, RC_SCRIPT_COMPLETED, 0, "", "hi"},
        {"time-out jumps to the label and END reports the wait",
         Lines({"TIMEOUT 60", "ON_TIMEOUT_GOTO :TIMEOUT", "WAITFOR \"?\"", "SEND \"n^M\"", ":TIMEOUT", "END"}), NoPeer,
         RC_SCRIPT_COMPLETED, 3, "WAITFOR \"?\"", ""},
        {"the same wait answered in time",
         Lines({"TIMEOUT 60", "ON_TIMEOUT_GOTO :TIMEOUT", "WAITFOR \"?\"", "SEND \"n^M\"", ":TIMEOUT", "END"}),
         [](PortTableComm& c, TestWorld&) { c.DeliverAfter(30, "Graphics?"); }, RC_SCRIPT_COMPLETED, 0, "", "n\r"},
        {"label given without its colon",
         Lines({"TIMEOUT 1", "ON_TIMEOUT_GOTO  TIMEOUT ", "WAITFOR \"?\"", "SEND \"n\"", ":TIMEOUT", "END"}), NoPeer,
         RC_SCRIPT_COMPLETED, 3, "WAITFOR \"?\"", ""},
        {"missing label: the next line runs",
         Lines({"TIMEOUT 1", "ON_TIMEOUT_GOTO :NOWHERE", "WAITFOR \"?\"", "SEND \"after\"", "END"}), NoPeer,
         RC_SCRIPT_COMPLETED, 0, "", "after"},
        {"no ON_TIMEOUT_GOTO: the next line runs", Lines({"TIMEOUT 1", "WAITFOR \"?\"", "SEND \"after\"", "END"}),
         NoPeer, RC_SCRIPT_COMPLETED, 0, "", "after"},
        {"indented label is never a target",
         Lines({"TIMEOUT 1", "ON_TIMEOUT_GOTO :L", "WAITFOR \"?\"", "SEND \"a\"", "  :L", "SEND \"b\"", "END"}), NoPeer,
         RC_SCRIPT_COMPLETED, 0, "", "ab"},
        {"label with a trailing blank does not match",
         Lines({"TIMEOUT 1", "ON_TIMEOUT_GOTO :L", "WAITFOR \"?\"", "SEND \"a\"", ":L ", "END"}), NoPeer,
         RC_SCRIPT_COMPLETED, 0, "", "a"},
        {"jump to the last line ends with the wait's result",
         Lines({"TIMEOUT 1", "ON_TIMEOUT_GOTO :LAST", "WAITFOR \"x\"", "SEND \"skipped\"", ":LAST"}), NoPeer,
         RC_TIMEOUT, 6, "WAITFOR \"x\"", ""},
        {"END after a pending jump and comments only",
         Lines({"TIMEOUT 1", "ON_TIMEOUT_GOTO :T", "WAITFOR \"x\"", ":T", "; note", "'note", "", "end"}), NoPeer,
         RC_SCRIPT_COMPLETED, 3, "WAITFOR \"x\"", ""},
        {"a HANGUP after the jump keeps it: the clean-up of a time-out is no completion",
         Lines({"TIMEOUT 1", "ON_TIMEOUT_GOTO :T", "WAITFOR \"x\"", ":T", "HANGUP", "END"}),
         [](PortTableComm& line, TestWorld&) { line.SetHangUpOnDtrDrop(true); }, RC_SCRIPT_COMPLETED, 3,
         "WAITFOR \"x\"", ""},
        {"a command after the jump clears it",
         Lines({"TIMEOUT 1", "ON_TIMEOUT_GOTO :T", "WAITFOR \"x\"", ":T", "TIMEOUT 2", "END"}), NoPeer,
         RC_SCRIPT_COMPLETED, 0, "", ""},
        {"WAITFOR without TIMEOUT finds buffered text", Lines({"WAITFOR \"ready\"", "SEND \"go\"", "END"}),
         [](PortTableComm& c, TestWorld&) { c.Deliver("ready"); }, RC_SCRIPT_COMPLETED, 0, "", "go"},
        {"last line without END keeps its result", Lines({"TIMEOUT 5", "WAITFOR \"x\""}),
         [](PortTableComm& c, TestWorld&) { c.DeliverAfter(1, "x"); }, RC_WAIT_MATCHED, 3, "WAITFOR \"x\"", ""},
        {"last line without a line end still counts", "TIMEOUT 5\r\nSEND \"a\"", NoPeer, RC_NONE, 3, "SEND \"a\"", "a"},
        {"an empty line after the last line end is no line", "SEND \"a\"\r\n\r\n", NoPeer, RC_NONE, 2, "SEND \"a\"",
         "a"},
        {"unknown command", Lines({"TIMEOUT 1", "FOO bar", "END"}), NoPeer, RC_SCRIPT_SYNTAX, 2, "FOO bar", ""},
        {"line starting with a tab", Lines({"\t'comment", "END"}), NoPeer, RC_SCRIPT_SYNTAX, 1, "\t'comment", ""},
        {"tab before a quoted word", Lines({"SEND\t\"ab\"", "END"}), NoPeer, RC_SCRIPT_COMPLETED, 0, "", "ab"},
        {"tab before a text with a blank", Lines({"SEND\t\"a b\"", "END"}), NoPeer, RC_SCRIPT_SYNTAX, 1,
         "SEND\t\"a b\"", ""},
        {"argument forms of SEND",
         Lines({"SEND \"~x~\"", "SEND NAME", "SEND \"NAME\"", "SEND q\"", "SEND 'comment", "END"}), NoPeer,
         RC_SCRIPT_COMPLETED, 0, "", " x XXX1NAMEq\"XXX2"},
        {"STOP without a debugger goes on", Lines({"STOP", "SEND \"a\"", "END"}), NoPeer, RC_SCRIPT_COMPLETED, 0, "",
         "a"},
        {"empty WAITFOR text", Lines({"WAITFOR \"\"", "END"}), NoPeer, RC_SCRIPT_SYNTAX, 1, "WAITFOR \"\"", ""},
        {"keyword alone is ignored", Lines({"WAITFOR", "SEND", "PAUSE", "PORT", "END"}), NoPeer, RC_SCRIPT_COMPLETED, 0,
         "", ""},
        {"HANGUP with the port closed", Lines({"HANGUP", "END"}),
         [](PortTableComm& c, TestWorld&) { c.SetPortOpen(false); }, RC_PORT_NOT_OPEN, 1, "HANGUP", ""},
        {"PORT 0", Lines({"PORT 0", "END"}), NoPeer, RC_SCRIPT_BAD_PORT, 1, "PORT 0", ""},
        {"unknown protocol", Lines({"PROTOCOL \"FOO\"", "END"}), NoPeer, RC_SCRIPT_BAD_PROTOCOL, 1, "PROTOCOL \"FOO\"",
         ""},
        {"protocol name without quotes names a variable", Lines({"PROTOCOL zmodem", "END"}), NoPeer,
         RC_SCRIPT_BAD_PROTOCOL, 1, "PROTOCOL zmodem", ""},
        {"UPLOAD before PROTOCOL", Lines({"UPLOAD \"a.zip\"", "END"}), NoPeer, RC_SCRIPT_NO_PROTOCOL, 1,
         "UPLOAD \"a.zip\"", ""},
        {"UPLOAD of a missing file", Lines({"PROTOCOL \"ZMODEM\"", "UPLOAD \"/no/such/file\"", "END"}), NoPeer,
         RC_SCRIPT_BAD_TRANSFER_FILE, 2, "UPLOAD \"/no/such/file\"", ""},
        {"INPUT without a comma", Lines({"INPUT \"Name?\"", "END"}), NoPeer, RC_SCRIPT_SYNTAX, 1, "INPUT \"Name?\"",
         ""},
        {"INPUT naming a slot that does not exist", Lines({"INPUT \"Name?\", \"XXX7\"", "END"}), NoPeer,
         RC_SCRIPT_SYNTAX, 1, "INPUT \"Name?\", \"XXX7\"", ""},
        {"DIAL busy jumps to the label",
         Lines({"TIMEOUT 5", "ON_TIMEOUT_GOTO :T", "DIAL \"5551234\"", "SEND \"no\"", ":T", "END"}),
         [](PortTableComm& c, TestWorld&) { c.On("ATDT5551234\r", "BUSY\r\n", 1); }, RC_SCRIPT_COMPLETED, 3,
         "DIAL \"5551234\"", "ATDT5551234\r"},
        {"DIAL of a number with a comma and a count", Lines({"TIMEOUT 5", "DIAL \"555,1234\",2", "SEND \"on\"", "END"}),
         [](PortTableComm& c, TestWorld&) { c.On("ATDT555,1234\r", "CONNECT 9600\r\n", 1); }, RC_SCRIPT_COMPLETED, 0,
         "", "ATDT555,1234\ron"},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new line per case keeps one case's sent bytes, reply rules and scheduled deliveries
        // from showing up in the next case's checks.
        PortTableComm line(world.pump);  // a fresh line for every case
        line.SetPortOpen(true);
        line.SetCarrier(true);
        // Emptied so that each case starts without anything an earlier case left in WaitCarryOver.
        WaitCarryOver.clear();
        // The peer runs before the script starts, so DeliverAfter times and On rules are counted
        // from the start of the run.
        c.peer(line, world);
        RunOn(line, c.script);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(lineNo, c.lineNo);
        EXPECT_EQ(lineText, c.lineText);
        EXPECT_EQ(line.sent(), c.sent);
        // After every outcome, success or failure, the run must leave no variables or labels
        // behind for the next script.
        EXPECT_TRUE(VariableTable.empty());
        EXPECT_TRUE(LabelTable.empty());
    }
}

// A script that cannot start reports its error and must not write lineNo or lineText. The 77 and
// "before" set here survive all three attempts.
TEST_F(ScriptRunTest, ScriptThatCannotRunLeavesLineUntouched) {
    lineNo = 77;
    lineText = "before";
    ScriptRun(comm, Path("missing.scr"), lineNo, lineText);
    EXPECT_EQ(GETRESULT(), RC_SCRIPT_BAD_FILE);
    // A directory path is refused just like a missing file.
    ScriptRun(comm, dir.path().toStdString(), lineNo, lineText);
    EXPECT_EQ(GETRESULT(), RC_SCRIPT_BAD_FILE);
    // Stays on for the rest of the test, so only the third call meets a control whose CommPort
    // throws.
    comm.ThrowOnCommPort(true);
    ScriptRun(comm, Write("END\r\n"), lineNo, lineText);
    EXPECT_EQ(GETRESULT(), RC_NO_COMM_CONTROL);
    EXPECT_EQ(lineNo, 77);
    EXPECT_EQ(lineText, "before");
    // A run refused at the start must not leave AutoProcess=0 as the last setting it wrote to the
    // control.
    EXPECT_TRUE(comm.writes().empty() || comm.writes().back() != "AutoProcess=0");
}

// The hook reads AutoProcess at the moment SETTINGS posts its status, which shows 0 during the
// run. The script has no END and stops at FOO, so this also checks that the failure path restores
// both settings to 1.
TEST_F(ScriptRunTest, ReceiveSettingsAreZeroedAndRestored) {
    comm.SetAutoProcess(1);
    comm.SetRThreshold(1);
    int seenAutoProcess = -1;
    SetStatusHook([&](const std::string&) { seenAutoProcess = comm.AutoProcess(); });
    Run(Lines({"SETTINGS \"9600,N,8,1\"", "FOO"}));
    EXPECT_EQ(result, RC_SCRIPT_SYNTAX);
    EXPECT_EQ(seenAutoProcess, 0);
    EXPECT_EQ(comm.AutoProcess(), 1);
    EXPECT_EQ(comm.RThreshold(), 1);
}

TEST_F(ScriptRunTest, PortSwitchesAndRestoresOnFailure) {
    comm.SetPortOpen(false);
    comm.SetCommPort(2);
    comm.SetPortOpen(true);
    comm.missingPort = 5;

    // Counting starts here, so that "PortOpen=False" writes made during setup are not counted.
    // PORT 2 names the port already open and must not close it.
    const size_t writesBefore = comm.writes().size();
    Run(Lines({"PORT 2", "END"}));
    EXPECT_EQ(result, RC_SCRIPT_COMPLETED);
    EXPECT_EQ(std::count(comm.writes().begin() + writesBefore, comm.writes().end(), "PortOpen=False"), 0);

    Run(Lines({"PORT 5", "END"}));
    EXPECT_EQ(result, RC_SCRIPT_BAD_PORT);
    EXPECT_EQ(lineNo, 1);
    EXPECT_EQ(comm.CommPort(), 2);
    EXPECT_TRUE(comm.PortOpen());

    // A port that opens is kept after the run, and later lines use it: the SEND goes out on port
    // 3.
    Run(Lines({"PORT 3", "SEND \"x\"", "END"}));
    EXPECT_EQ(result, RC_SCRIPT_COMPLETED);
    EXPECT_EQ(comm.CommPort(), 3);
    EXPECT_TRUE(comm.PortOpen());
    EXPECT_EQ(comm.sent(), "x");

    // A closed control opened by the script's own PORT line.
    comm.SetPortOpen(false);
    // The port starts closed here, and after the run it is open on port 3.
    Run(Lines({"PORT 3", "END"}));
    EXPECT_EQ(result, RC_SCRIPT_COMPLETED);
    EXPECT_TRUE(comm.PortOpen());
}

// Only "57600,Q,8,1" is refused. The second SETTINGS line fails, and the control keeps
// "2400,N,8,1" from the first line. The refused line posts its "Initializing" message but no "Port
// is set" message.
TEST_F(ScriptRunTest, SettingsRefusedAreRestored) {
    comm.RefuseSettings([](const std::string& s) { return s == "57600,Q,8,1"; });
    Run(Lines({"SETTINGS \"2400,N,8,1\"", "SETTINGS \"57600,Q,8,1\"", "END"}));
    EXPECT_EQ(result, RC_SCRIPT_BAD_SETTINGS);
    EXPECT_EQ(lineNo, 2);
    EXPECT_EQ(comm.Settings(), "2400,N,8,1");
    EXPECT_EQ(statuses,
              (std::vector<std::string>{"Script: Initializing the port..", "Script: Port is set at 2400,N,8,1",
                                        "Script: Initializing the port.."}));
}

// An answer is stored in capitals unless KEEPCASE is given, and SEND of a variable adds a CR: "bob
// smith" goes out as "BOB SMITH\r".
TEST_F(ScriptRunTest, InputIntoVariableThenSend) {
    world.ui.inputAnswers = {std::string("bob smith")};
    Run(Lines({"INPUT \"Your name?\", NAME", "SEND NAME", "END"}));
    EXPECT_EQ(result, RC_SCRIPT_COMPLETED);
    EXPECT_EQ(comm.sent(), "BOB SMITH\r");
    // ASSERT rather than EXPECT, so that a wrong prompt list stops the test before the answers
    // queued below are used.
    ASSERT_EQ(world.ui.inputPrompts, std::vector<std::string>{"Your name?"});

    // A variable with a value cannot be asked for again.
    world.ui.inputAnswers = {std::string("a"), std::string("b")};
    Run(Lines({"INPUT \"Name?\", NAME", "INPUT \"Again?\", NAME", "END"}));
    EXPECT_EQ(result, RC_SCRIPT_SYNTAX);
    EXPECT_EQ(lineNo, 2);

    // KEEPCASE stores the answer as typed, as a password needs.
    comm.ClearSent();
    world.ui.inputAnswers = {std::string("Se same7")};
    // Blanks around the comma and a lower-case keepcase are accepted.
    Run(Lines({"INPUT \"Password:\", PW , keepcase", "SEND PW", "END"}));
    EXPECT_EQ(result, RC_SCRIPT_COMPLETED);
    EXPECT_EQ(comm.sent(), "Se same7\r");

    // Cancel answers an empty text.
    comm.ClearSent();
    // std::nullopt stands for Cancel, so SEND NAME sends only the CR.
    world.ui.inputAnswers = {std::nullopt};
    Run(Lines({"INPUT \"Name?\", NAME", "SEND NAME", "END"}));
    EXPECT_EQ(comm.sent(), "\r");
}

// The text arrives at 1 s and 3 s. The wait matches at about 1 s, and PAUSE 4 runs past 3 s, so
// "tail" is waiting when CLOSECAPTURE runs.
TEST_F(ScriptRunTest, CaptureTakesWaitTextAndTheRest) {
    const std::string capture = Path("cap.txt");
    comm.DeliverAfter(1, "Welcome\r\nlogin: ");
    comm.DeliverAfter(3, "tail");
    Run(Lines({"TIMEOUT 10", "CAPTURE \"" + capture + "\"", "WAITFOR \"login:\"", "PAUSE 4", "CLOSECAPTURE", "END"}));
    EXPECT_EQ(result, RC_SCRIPT_COMPLETED);
    // What the wait returned, then what was still waiting when the capture closed.
    EXPECT_EQ(ReadFile(capture), "Welcome\r\nlogin:tail\r\n");
    // CLOSECAPTURE already closed the file, so nothing is left for the fixture to close.
    EXPECT_FALSE(CloseLeftOverCapture());
}

TEST_F(ScriptRunTest, CaptureKeepsEveryPieceOfALongWait) {
    // More than one wait's worth of text before the target: the wait hands it over in
    // pieces and goes on waiting, and every piece reaches the capture file.
    const std::string capture = Path("long.txt");
    // 40000 bytes before "login:", with no line ends in them, make the wait hand the text over in
    // several pieces.
    const std::string flood(40000, 'x');
    comm.DeliverAfter(1, flood);
    comm.DeliverAfter(2, "login:");
    Run(Lines({"TIMEOUT 10", "CAPTURE \"" + capture + "\"", "WAITFOR \"login:\"", "CLOSECAPTURE", "END"}));
    EXPECT_EQ(result, RC_SCRIPT_COMPLETED);
    // An exact match: no piece is lost or written twice on the way to the file.
    EXPECT_EQ(ReadFile(capture), flood + "login:");
}

// With no CLOSECAPTURE, the capture already holds "BANNER>" once the run ends.
// CloseLeftOverCapture returns true because there was still a capture to close.
TEST_F(ScriptRunTest, CaptureLeftOpenIsFlushedAtTheEnd) {
    const std::string capture = Path("open.txt");
    comm.Deliver("BANNER>");
    Run(Lines({"CAPTURE \"" + capture + "\"", "WAITFOR \">\"", "END"}));
    EXPECT_EQ(ReadFile(capture), "BANNER>");
    EXPECT_TRUE(CloseLeftOverCapture());
    // A directory cannot be opened as a capture file, so the run reports a bad transfer file.
    Run(Lines({"CAPTURE \"" + dir.path().toStdString() + "\"", "END"}));
    EXPECT_EQ(result, RC_SCRIPT_BAD_TRANSFER_FILE);
}

// Each transfer the control starts reports waiting at 0.5 s and idle at 10 s. The script goes on
// only after that idle status.
TEST_F(ScriptRunTest, TransfersWaitForTheControl) {
    comm.onDownload = [&](const std::string&) {
        comm.ReportXferStatusAfter(0.5, XFER_WAITING);
        comm.ReportXferStatusAfter(10, XFER_IDLE);
    };
    comm.onUpload = comm.onDownload;
    Run(Lines({"PROTOCOL \"kermit\"", "UPLOAD \"/no/such/file\"", "DOWNLOAD", "PROTOCOL \"ZMODEM\"", "DOWNLOAD",
               "SEND \"done\"", "END"}));
    EXPECT_EQ(result, RC_SCRIPT_COMPLETED);
    EXPECT_EQ(comm.uploads(), std::vector<std::string>{"/no/such/file"});
    EXPECT_EQ(comm.downloads(), (std::vector<std::string>{"/no/such/file", "/no/such/file"}));
    EXPECT_EQ(comm.XferProtocol(), XFER_ZMODEM);
    EXPECT_EQ(comm.XferStatusDialog(), 2);
    EXPECT_EQ(TV_TransferType, TV_RECEIVE);
    EXPECT_EQ(comm.sent(), "done");
    // Three transfers of 10 s each put at least 30 s on the virtual clock beyond 10 * 3600.
    EXPECT_GE(world.pump.Now(), 10 * 3600.0 + 30);  // three transfers of 10 seconds each

    // An XMODEM download needs a file it can create.
    const std::string local = Path("x.bin");
    Run(Lines({"PROTOCOL \"XMODEM-CRC\"", "DOWNLOAD \"" + local + "\"", "DOWNLOAD \"/no/such/dir/x\"", "END"}));
    EXPECT_EQ(result, RC_SCRIPT_BAD_TRANSFER_FILE);
    EXPECT_EQ(lineNo, 3);
    // The first download created the local file, and it is still empty.
    EXPECT_EQ(ReadFile(local), "");
}

// An ASCII upload writes the file's bytes on the line itself, before the next SEND, and does not
// hand the file to the control's upload.
TEST_F(ScriptRunTest, AsciiUploadSendsTheLines) {
    const std::string text = Write("one\r\ntwo\r\n", "T.TXT");
    Run(Lines({"PROTOCOL \"ascii\"", "UPLOAD \"" + text + "\"", "SEND \"!\"", "END"}));
    EXPECT_EQ(result, RC_SCRIPT_COMPLETED);
    EXPECT_EQ(comm.sent(), "one\r\ntwo\r\n!");
    EXPECT_TRUE(comm.uploads().empty());
}

TEST_F(ScriptRunTest, CancelStopsTheRun) {
    struct Case {
        const char* name;
        std::string script;
        double cancelAfter;  // < 0: requested before the run
        int lineNo;
        std::string lineText;
    };
    const std::vector<Case> cases = {
        {"before the first line", Lines({"SEND \"x\"", "END"}), -1, 1, "untouched"},
        {"during a pause", Lines({"PAUSE 30", "SEND \"x\"", "END"}), 2, 2, "PAUSE 30"},
        {"during a wait", Lines({"TIMEOUT 30", "WAITFOR \"never\"", "SEND \"x\"", "END"}), 2, 2, "WAITFOR \"never\""},
        {"in a jump loop without a time limit",
         Lines({"ON_TIMEOUT_GOTO :AGAIN", ":AGAIN", "WAITFOR \"never\"", "SEND \"x\"", "END"}), 5, 3,
         "WAITFOR \"never\""},
        {"during a transfer, which is aborted", Lines({"PROTOCOL \"ZMODEM\"", "DOWNLOAD", "SEND \"x\"", "END"}), 2, 3,
         "DOWNLOAD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        comm.ClearSent();
        // The library state is cleared before each case so that the cancel flag from the previous
        // case is not already set.
        CleanLibraryState::Clear();
        // The transfer announces itself at 0.5 s and would end only at 20 s. A run that stopped
        // sooner must have aborted it.
        comm.onDownload = [&](const std::string&) {
            comm.ReportXferStatusAfter(0.5, XFER_TRANSFERRING);
            comm.ReportXferStatusAfter(20, XFER_IDLE);
        };
        // A negative delay sets the flag before the run starts. Otherwise the virtual pump raises
        // it at that moment of the run.
        if (c.cancelAfter < 0) CancelRequested = 1;
        else world.pump.After(c.cancelAfter, [] { CancelRequested = 1; });
        const double start = world.pump.Now();
        Run(c.script);
        EXPECT_EQ(result, RC_CANCELED);
        EXPECT_EQ(lineNo, c.lineNo);
        EXPECT_EQ(lineText, c.lineText);
        // In every case the cancel comes before the SEND line, so nothing may reach the line.
        EXPECT_EQ(comm.sent(), "");
        if (c.script.find("DOWNLOAD") != std::string::npos) {
            // The run does not wait for the end the control would have reported.
            EXPECT_EQ(comm.XferStatus(), XFER_ABORT);
            // Under 20 s means the run ended before the idle status scheduled for 20 s.
            EXPECT_LT(world.pump.Now() - start, 20);
        }
    }
}

// A cancel while a dial waits for the modem stops the run as in any other wait: while it
// waits for the answer to the dial, and while it waits for the answer to the aborted dial
// (the dial's own time-out passed at 5 s).
TEST_F(ScriptRunTest, CancelDuringADialStopsTheRun) {
    // A cancel at 2 s falls inside the 5 s dial wait. A cancel at 6 s falls in the wait for the
    // modem's answer to the aborted dial.
    for (double cancelAt : {2.0, 6.0}) {
        SCOPED_TRACE(cancelAt);
        comm.ClearSent();
        CleanLibraryState::Clear();
        world.pump.After(cancelAt, [] { CancelRequested = 1; });
        Run(Lines({"TIMEOUT 5", "DIAL \"5551234\"", "SEND \"after\"", "END"}));
        EXPECT_EQ(result, RC_CANCELED);
        EXPECT_EQ(lineNo, 2);
        EXPECT_EQ(lineText, "DIAL \"5551234\"");
        // The dial itself may have written bytes, so the check looks only for the SEND text.
        EXPECT_EQ(comm.sent().find("after"), std::string::npos);
    }
}

TEST_F(ScriptRunTest, BadInputNeverCrashes) {
    // Binary garbage: some lines are unknown commands; the run stops at the first.
    std::string garbage;
    // 131 is odd, so (i * 131 + 7) % 256 covers all 256 byte values once in every 256 steps, 16
    // times over across the 4096 bytes.
    for (int i = 0; i < 4096; ++i) garbage += static_cast<char>((i * 131 + 7) % 256);
    Run(garbage);
    EXPECT_EQ(result, RC_SCRIPT_SYNTAX);
    EXPECT_GE(lineNo, 1);

    // A line of megabytes is one line like any other.
    const std::string big(3 * 1024 * 1024, 'A');
    comm.ClearSent();
    Run(Lines({"SEND \"" + big + "\"", "; " + big, "END"}));
    EXPECT_EQ(result, RC_SCRIPT_COMPLETED);
    // The quoted text goes out whole (3 MiB), and the comment line that is just as long sends
    // nothing.
    EXPECT_EQ(comm.sent().size(), big.size());

    // An empty file has no line to run.
    Run("");
    EXPECT_EQ(result, RC_NONE);
    EXPECT_EQ(lineNo, 1);
}

}  // namespace
}  // namespace zorv::test
