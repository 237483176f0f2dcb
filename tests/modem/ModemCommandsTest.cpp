// Caret notation, response classification and sending modem commands, against modem
// transcripts in virtual time.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "modem/LineWait.h"
#include "modem/ModemCommands.h"
#include "modem/ModemProfiles.h"
#include "script/results/RecordingTrace.h"
#include "script/results/ResultCodes.h"
#include "tests/support/CleanLibraryState.h"
#include "tests/support/FakeComm.h"
#include "tests/support/TestWorld.h"

namespace zorv::test {
namespace {

// Each case runs CARET2CTRL on a copy of the input. The outputs fit this rule: a caret followed by
// a character becomes that character's code minus 64. So '^M' is 77 - 64 = 13 (CR), '^[' is 91 -
// 64 = 27 (ESC) and '^^' is 94 - 64 = 30. A lower-case letter gives the same code as its capital.
// A digit, a blank or '@' after the caret removes both characters.
TEST(ModemCommands, CaretNotation) {
    struct Case {
        std::string in;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"ATZ^M", "ATZ\r"},
        {"atz^m", "atz\r"},
        {"A^1B", "AB"},  // no control character for a digit: both go
        {"A^ B^@C", "ABC"},
        {"AT^", "AT^"},  // a caret at the end stays
        {"^[[2J", "\x1b[2J"},
        {"^J^M", "\n\r"},
        {"^^M", "\x1eM"},  // the second caret is the letter of the first
        {"no carets", "no carets"},
        {"", ""},
    };
    for (const Case& c : cases) {
        std::string text = c.in;
        // The call is checked both for its return value and for the string it was given, because
        // it also rewrites its argument in place.
        EXPECT_EQ(CARET2CTRL(text), c.out) << c.in;
        EXPECT_EQ(text, c.out) << c.in;
    }
}

// Members are built in declaration order: clean, then world, then comm, so comm's initializer can
// take world.pump. The constructor leaves comm with its port open and no carrier.
class ModemCommandsTest : public ::testing::Test {
protected:
    CleanLibraryState clean;  // constructed first, destroyed last

    ModemCommandsTest() : comm(world.pump) {
        ResetCommSlots();
        // The Tag picks the comm slot, so every lookup with this Tag, Profile() included, reaches
        // the same ModemProfile.
        comm.SetTag("Modem1");
        comm.SetPortOpen(true);
        comm.SetCarrier(false);
    }
    // Slots, the recording flag and the trace list are library-wide, so they are cleared here and
    // no later test sees this test's profiles or traces.
    ~ModemCommandsTest() override {
        ResetCommSlots();
        RecordingActive = 0;
        TraceList.clear();
    }

    // FINDCOMMSLOT creates the slot on first use, so a test can edit the profile before anything
    // is sent. The reference is to the profile that STR2RESULT and SENDMODEMCMD use for this Tag.
    ModemProfile& Profile() { return SlotProfile(FINDCOMMSLOT(comm)); }

    TestWorld world;
    FakeComm comm;
};

// With a blank profile, the standard words are recognized at the start of a line, so 'CONNECT
// 14400/ARQ' is a CONNECT and 'RINGING' is a RING. Matching is case-sensitive ('ok' gives
// nothing), and an echoed command or an empty line is no answer.
TEST_F(ModemCommandsTest, ResponseClassification) {
    struct Case {
        std::string line;
        ModemResult result;
    };
    const std::vector<Case> blankProfile = {
        {"OK\r\n", MR_OK},
        {"CONNECT 14400/ARQ", MR_CONNECT},
        {"CARRIER 28800", MR_CARRIER},
        {"NO CARRIER", MR_NO_CARRIER},
        {"ERROR", MR_ERROR},
        {"NO DIALTONE", MR_NO_DIALTONE},
        {"BUSY", MR_BUSY},
        {"NO ANSWER", MR_NO_ANSWER},
        {"TIMEOUT", MR_TIMEOUT},
        {"RINGING", MR_RING},
        {"ATDT5551234\r", MR_NONE},
        {"ok", MR_NONE},
        {"", MR_NONE},
    };
    for (const Case& c : blankProfile) EXPECT_EQ(STR2RESULT(comm, c.line), c.result) << c.line;
    EXPECT_EQ(RESULT2STR(comm, MR_CONNECT), "CONNECT");
    EXPECT_EQ(RESULT2STR(comm, MR_BUSY), "BUSY");
    EXPECT_EQ(RESULT2STR(comm, MR_NO_DIALTONE), "NO DIALTONE");
    // A result code with no text of its own gives an empty string.
    EXPECT_EQ(RESULT2STR(comm, 5), "");

    // Profile texts replace the standard words. The expected results show that the leading blanks
    // and the trailing '~' of '  ENGAGED~' play no part in matching or in the text given back.
    Profile().Busy = "  ENGAGED~";
    Profile().Connect = "LINK";
    // Once a profile text is set, the standard word for that result no longer matches: 'BUSY' and
    // 'CONNECT 2400' give MR_NONE.
    const std::vector<Case> ownTexts = {
        {"ENGAGED", MR_BUSY},
        {"BUSY", MR_NONE},
        {"LINK 2400", MR_CONNECT},
        {"CONNECT 2400", MR_NONE},
    };
    for (const Case& c : ownTexts) EXPECT_EQ(STR2RESULT(comm, c.line), c.result) << c.line;
    EXPECT_EQ(RESULT2STR(comm, MR_BUSY), "ENGAGED");
    EXPECT_EQ(RESULT2STR(comm, MR_CONNECT), "LINK");
    // Neither classifying lines nor looking up texts shows a message box, even for unknown lines
    // or codes.
    EXPECT_TRUE(world.ui.boxes.empty());
}

// One transcript has these parts: the profile's Attention, the command as passed, the number of
// tries and whether the fake modem echoes. It also holds the expected command text afterwards, the
// line output, the result code and the modem result.
struct CommandCase {
    const char* name;
    std::string attention;
    std::string command;
    int attempts;
    bool echo;
    std::function<void(FakeComm&)> modem;  // how the modem answers
    std::string sentCommand;               // the caller's text afterwards
    std::string sent;                      // everything written to the line
    ResultCode code;
    ModemResult result;
};

// The cases show how the command is built. The attention goes in front unless the command already
// starts with it in either letter case, carets in the attention become control characters, a
// leading quote is removed and a CR is added. CR, LF or a CR/LF split across reads ends an answer
// line. Silence resends the whole command, and an empty command sends nothing.
TEST_F(ModemCommandsTest, SendModemCommandTranscripts) {
    const std::vector<CommandCase> cases = {
        {"echo then OK", "AT", "ATZ\r", 1, true, [](FakeComm& m) { m.On("ATZ\r", "\r\nOK\r\n", 0.3); }, "ATZ\r",
         "ATZ\r", RC_COMMAND_SENT, MR_OK},
        {"attention put in front", "AT", "Z", 1, true, [](FakeComm& m) { m.On("ATZ\r", "\r\nOK\r\n", 0.3); }, "ATZ\r",
         "ATZ\r", RC_COMMAND_SENT, MR_OK},
        {"lower-case attention kept", "AT", "atz", 1, false, [](FakeComm& m) { m.On("atz\r", "OK\r\n"); }, "atz\r",
         "atz\r", RC_COMMAND_SENT, MR_OK},
        {"caret attention", "AT^M^JAT", "Z", 1, false, [](FakeComm& m) { m.On("Z\r", "OK\r"); }, "AT\r\nATZ\r",
         "AT\r\nATZ\r", RC_COMMAND_SENT, MR_OK},
        {"leading quote dropped", "", "\"ATI", 1, false, [](FakeComm& m) { m.On("ATI\r", "33600\r\nOK\r\n"); }, "ATI\r",
         "ATI\r", RC_COMMAND_SENT, MR_OK},
        {"ERROR is an answer too", "AT", "AT&Q9", 1, true, [](FakeComm& m) { m.On("\r", "\r\nERROR\r\n", 0.2); },
         "AT&Q9\r", "AT&Q9\r", RC_COMMAND_SENT, MR_ERROR},
        {"answer with CR line ends only", "AT", "AT", 1, false, [](FakeComm& m) { m.On("AT\r", "\rOK\r"); }, "AT\r",
         "AT\r", RC_COMMAND_SENT, MR_OK},
        {"line end split over two reads", "AT", "AT", 1, false,
         [](FakeComm& m) {
             m.On("AT\r", "banner\r", 0.1);
             m.DeliverAfter(0.5, "\nOK\r\n");
         },
         "AT\r", "AT\r", RC_COMMAND_SENT, MR_OK},
        {"silence", "AT", "ATZ", 1, false, [](FakeComm&) {}, "ATZ\r", "ATZ\r", RC_TIMEOUT, MR_NONE},
        {"silence on every attempt", "AT", "ATZ", 3, false, [](FakeComm&) {}, "ATZ\r", "ATZ\rATZ\rATZ\r", RC_TIMEOUT,
         MR_NONE},
        {"answered on the second attempt", "AT", "ATZ", 3, false,
         [](FakeComm& m) {
             m.QueueReply("");
             m.QueueReply("OK\r\n", 0.5);
         },
         "ATZ\r", "ATZ\rATZ\r", RC_COMMAND_SENT, MR_OK},
        {"what came before the command is no answer", "AT", "ATZ", 1, false,
         [](FakeComm& m) {
             m.Deliver("OK\r\n");
             m.On("ATZ\r", "ERROR\r\n", 0.5);
         },
         "ATZ\r", "ATZ\r", RC_COMMAND_SENT, MR_ERROR},
        {"empty command", "AT", "", 1, false, [](FakeComm&) {}, "", "", RC_NO_COMMAND, MR_NONE},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh world and modem, which hide the fixture's members of the same
        // names. Both modems carry the Tag 'Modem1', so Profile() below still edits the slot this
        // modem uses.
        TestWorld world;
        FakeComm modem(world.pump);
        modem.SetTag("Modem1");
        modem.SetPortOpen(true);
        modem.SetEcho(c.echo);
        Profile().Attention = c.attention;
        c.modem(modem);
        WaitCarryOver = "OK\r\n";  // stale text from an earlier wait is no answer either
        std::string command = c.command;
        // This value matches no case, so the checks below show that the call writes MR_NONE on
        // failure instead of leaving the variable untouched.
        ModemResult result = 77;
        // The fourth argument is the number of seconds each try waits for an answer;
        // RetriesPauseASecondBetweenAttempts times it.
        SENDMODEMCMD(modem, command, c.attempts, 5, result);
        EXPECT_EQ(GETRESULT(), c.code);
        EXPECT_EQ(result, c.result);
        // The caller's string ends up as the text that was sent, with attention and CR, even when
        // no answer came.
        EXPECT_EQ(command, c.sentCommand);
        EXPECT_EQ(modem.sent(), c.sent);
    }
}

// Nothing answers, so all three 5-second tries run out, with a one-second pause between tries: 3 *
// 5 + 2 * 1 = 17 seconds, plus up to half a second more.
TEST_F(ModemCommandsTest, RetriesPauseASecondBetweenAttempts) {
    Profile().Attention = "AT";
    std::string command = "ATZ";
    ModemResult result = 0;
    const double start = world.pump.Now();
    SENDMODEMCMD(comm, command, 3, 5, result);
    EXPECT_EQ(GETRESULT(), RC_TIMEOUT);
    EXPECT_GE(world.pump.Now() - start, 3 * 5 + 2 * 1.0);
    EXPECT_LT(world.pump.Now() - start, 3 * 5 + 2 * 1.0 + 0.5);
}

// Each case ends a two-try, 30-second command from a handler run at 2.2 seconds, while unfinished
// lines keep arriving. Every one of these endings gives MR_NONE.
TEST_F(ModemCommandsTest, CancelAndAVanishingPortEndTheCommand) {
    struct Case {
        const char* name;
        std::function<void(FakeComm&)> handler;
        ResultCode code;
        double endsBefore;  // seconds
    };
    const std::vector<Case> cases = {
        {"cancel", [](FakeComm&) { CancelRequested = -1; }, RC_CANCELED, 3},
        {"control unusable", [](FakeComm& m) { m.ThrowOnCommPort(true); }, RC_NO_COMM_CONTROL, 3},
        // A closed port delivers nothing more: the line wait runs out, and the retry
        // finds the port closed instead of writing to it.
        {"port closed", [](FakeComm& m) { m.SetPortOpen(false); }, RC_PORT_NOT_OPEN, 34},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWorld world;
        FakeComm modem(world.pump);
        modem.SetTag("Modem1");
        modem.SetPortOpen(true);
        // AutoProcess is 1 before the call and is checked again afterwards, so each of these exits
        // leaves it at 1.
        modem.SetAutoProcess(1);
        // The modem keeps chattering lines it does not finish with a known answer.
        std::function<void()> chatter = [&] {
            modem.Deliver("...\r\n");
            // Rescheduling through the captured variable keeps one unfinished line arriving every
            // second for as long as the call runs.
            world.pump.After(1, chatter);
        };
        world.pump.After(0.5, chatter);
        world.pump.After(2.2, [&] { c.handler(modem); });
        std::string command = "ATDT5551234";
        ModemResult result = 0;
        SENDMODEMCMD(modem, command, 2, 30, result);
        EXPECT_EQ(GETRESULT(), c.code);
        EXPECT_EQ(result, MR_NONE);
        // Elapsed time is Now() minus 36000 seconds. For the closed port, the first 30-second wait
        // runs out and the one-second pause follows, so the call ends near 31 seconds, under the
        // 34 allowed.
        EXPECT_LT(world.pump.Now() - 10 * 3600.0, c.endsBefore);
        EXPECT_EQ(modem.AutoProcess(), 1);
    }
}

// A line that is not an answer arrives every second, yet the single 5-second try still ends as a
// timeout, so unknown lines do not stretch the wait.
TEST_F(ModemCommandsTest, EndlessUnknownLinesEndAsTimeout) {
    std::function<void()> chatter = [&] {
        comm.Deliver("Welcome to the board, please hold\r\n");
        world.pump.After(1, chatter);
    };
    world.pump.After(0.5, chatter);
    std::string command = "ATH";
    ModemResult result = 0;
    SENDMODEMCMD(comm, command, 1, 5, result);
    EXPECT_EQ(GETRESULT(), RC_TIMEOUT);
    EXPECT_EQ(result, MR_NONE);
}

// With RecordingActive at 0 nothing is traced. Once it is -1, each command sent adds one SEND
// entry holding the full text put on the line, attention and CR included.
TEST_F(ModemCommandsTest, RecordingTracesTheCommandSent) {
    Profile().Attention = "AT";
    comm.On("ATZ\r", "OK\r\n");
    std::string command = "Z";
    ModemResult result = 0;
    SENDMODEMCMD(comm, command, 1, 5, result);
    EXPECT_TRUE(TraceList.empty());

    RecordingActive = -1;
    // The first call left 'ATZ\r' in command, so it is set back to 'Z' so that the second call
    // builds the same line.
    command = "Z";
    SENDMODEMCMD(comm, command, 1, 5, result);
    ASSERT_EQ(TraceList.size(), 1u);
    EXPECT_EQ(TraceList[0].tag, "SEND");
    EXPECT_EQ(TraceList[0].text, "ATZ\r");
}

}  // namespace
}  // namespace zorv::test
