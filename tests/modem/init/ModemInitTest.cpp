// Modem initialization against FakeComm in virtual time, with a private INI file and,
// where a modem must be chosen, the modem database window on a small MODEMS.DAT.
#include "modem/init/ModemInit.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

#include "config/IniFile.h"
#include "config/ModemDatabase.h"
#include "config/TVModem.h"
#include "modem/LineWait.h"
#include "modem/ModemProfiles.h"
#include "script/results/LibraryState.h"
#include "script/results/ResultCodes.h"
#include "script/results/StatusText.h"
#include "tests/support/CleanLibraryState.h"
#include "tests/support/FakeComm.h"
#include "tests/support/TestWorld.h"
#include "util/QtText.h"
#include "util/TextUtils.h"

namespace zorv::test {
namespace {

using Section = std::vector<std::pair<std::string, std::string>>;

// The port set-up stored for each test control. Its 'Comm Port' of 2 is what InitCommandOutcomes
// checks to see that the stored set-up was loaded.
const Section kPortSection = {
    {"Settings", "2400,N,8,1"}, {"DTREnable", "-1"}, {"RTSEnable", "-1"}, {"Handshaking", "0"}, {"Comm Port", "2"}};

// The box text expected when a control with an empty Tag is initialized after another control
// already has a slot.
constexpr const char* kNoTag =
    "You have not set the Tag property of this comm control. Telvane must identify each comm control by its Tag "
    "property. Please set the Tag property of each comm control in your project to a unique string.";

// Each test gets a private temporary INI directory and collects every status text through the
// hook. The destructor removes the hook and the current control before resetting slots, so no
// later test sees them.
class ModemInitTest : public ::testing::Test {
protected:
    CleanLibraryState clean;  // constructed first, destroyed last

    ModemInitTest() {
        SetIniDirectory(FromQString(iniDir.path()));
        ResetCommSlots();
        SetStatusHook([this](const std::string& message) { statuses.push_back(message); });
    }
    ~ModemInitTest() override {
        SetStatusHook(nullptr);
        CurrentCommControl = nullptr;
        SetIniDirectory("");
        ResetCommSlots();
    }

    void Store(const std::string& section, const Section& keys) {
        // ASSERT_TRUE inside this helper returns only from Store, so after a failed write the test
        // is marked failed but goes on.
        for (const auto& [key, value] : keys) ASSERT_TRUE(WriteIniKey(section, key, value));
    }
    // A control whose port set-up is stored, so loading it asks nothing; it starts
    // with the terminal screen and the receive event on, as a host's control would.
    std::unique_ptr<FakeComm> Control(const std::string& tag) {
        auto comm = std::make_unique<FakeComm>(world.pump);
        comm->SetTag(tag);
        comm->SetAutoProcess(1);
        comm->SetRThreshold(1);
        Store("Port_" + tag, kPortSection);
        return comm;
    }
    // The texts of the message boxes shown so far, in the order they appeared.
    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> texts;
        for (const RecordedBox& box : world.ui.boxes) texts.push_back(box.text);
        return texts;
    }

    TestWorld world;
    QTemporaryDir iniDir;
    std::vector<std::string> statuses;
};

// Every case stores ModemNumber 12 plus its own keys, queues one reply per command sent, and runs
// INITMODEM once. The cases show the following. Only the text up to the first ^M of InitString is
// sent. An InitString without ^M, or a ModemName containing 'Null Modem', sends nothing. ERROR or
// TIMEOUT gets one more try, whose wait still accepts an answer after 15 seconds. Silence gets a
// single 10-second try.
TEST_F(ModemInitTest, InitCommandOutcomes) {
    struct Reply {
        const char* text;
        double delay;
    };
    struct Case {
        const char* name;
        Section modem;               // besides ModemNumber=12
        std::vector<Reply> replies;  // one per command sent
        std::string sent;
        std::vector<std::string> statuses;
        std::vector<std::string> boxes;
        int result;
        double seconds;  // virtual time the initialization took, at most
    };
    const std::string generic = "Online: Generic 2400 Baud Modem";
    const std::vector<Case> cases = {
        {"defaults",
         {},
         {{"ATZ\r\r\nOK\r\n", 0.5}},
         "ATZ\r",
         {"Initializing Modem...", generic},
         {},
         RC_COMMAND_SENT,
         1},
        {"only the first of two commands",
         {{"ModemName", "Fast One"}, {"InitString", "AT&F^MATE0^M"}},
         {{"OK\r\n", 0.5}},
         "AT&F\r",
         {"Initializing Modem...", "Online: Fast One"},
         {},
         RC_COMMAND_SENT,
         1},
        {"no ^M: nothing sent", {{"InitString", "ATZ"}}, {}, "", {"Initializing Modem...", generic}, {}, RC_NONE, 0},
        {"a null modem inside a longer name",
         {{"ModemName", "Cable Null Modem 9"}},
         {},
         "",
         {"Online: Cable Null Modem 9"},
         {},
         RC_NONE,
         0},
        {"ERROR, then OK within the longer second wait",
         {},
         {{"ERROR\r\n", 0.5}, {"OK\r\n", 15}},
         "ATZ\rATZ\r",
         {"Initializing Modem...", generic},
         {},
         RC_COMMAND_SENT,
         16},
        {"TIMEOUT, then OK",
         {},
         {{"TIMEOUT\r\n", 0.5}, {"OK\r\n", 0.5}},
         "ATZ\rATZ\r",
         {"Initializing Modem...", generic},
         {},
         RC_COMMAND_SENT,
         2},
        {"ERROR twice",
         {},
         {{"ERROR\r\n", 0.5}, {"ERROR\r\n", 0.5}},
         "ATZ\rATZ\r",
         {"Initializing Modem..."},
         {"Modem Setup Error: Please re-configure your modem."},
         RC_COMMAND_SENT,
         2},
        {"silent: one try of 10 seconds",
         {},
         {},
         "ATZ\r",
         {"Initializing Modem...", "Timeout Error"},
         {},
         RC_TIMEOUT,
         11},
        {"another answer is named",
         {},
         {{"NO CARRIER\r\n", 0.5}},
         "ATZ\r",
         {"Initializing Modem...", "NO CARRIER"},
         {},
         RC_COMMAND_SENT,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Slots are cleared and each case gets its own INI directory, named by its index in cases,
        // so one case's keys and slot never reach the next; the slot count checked below is
        // therefore 1.
        ResetCommSlots();
        SetIniDirectory(FromQString(iniDir.path()) + "/" + std::to_string(&c - cases.data()));
        statuses.clear();
        world.ui.boxes.clear();
        auto comm = Control("L1");
        Store("Modem_L1", {{"ModemNumber", "12"}});
        Store("Modem_L1", c.modem);
        for (const Reply& reply : c.replies) comm->QueueReply(reply.text, reply.delay);

        // The virtual time taken must stay within the case's bound. For example, it is at most 16
        // seconds when the second answer comes 15 seconds after the retry.
        const double start = world.pump.Now();
        INITMODEM(*comm);
        EXPECT_LE(world.pump.Now() - start, c.seconds);
        EXPECT_EQ(comm->sent(), c.sent);
        EXPECT_EQ(statuses, c.statuses);
        EXPECT_EQ(BoxTexts(), c.boxes);
        EXPECT_EQ(GETRESULT(), c.result);
        // Whatever the outcome, the port is left open on the stored port 2, AutoProcess and
        // RThreshold are back at the 1 the control started with, and the wait pointer is off.
        EXPECT_TRUE(comm->PortOpen());
        EXPECT_EQ(comm->CommPort(), 2);  // the stored port set-up was loaded
        EXPECT_EQ(comm->AutoProcess(), 1);
        EXPECT_EQ(comm->RThreshold(), 1);
        EXPECT_FALSE(world.ui.waitPointer);
        EXPECT_EQ(CommSlotCount(), 1);
    }
}

// INI numbers are their leading digits: a blank ends them as any other character does.
TEST_F(ModemInitTest, StoredNumbersEndAtTheFirstBlank) {
    auto comm = Control("L1");
    // ' 1 2' reads as 1 and '2400 1200' as 2400: a blank before the digits is passed over, and the
    // first blank after them ends the number.
    Store("Modem_L1", {{"ModemNumber", " 1 2"}, {"HighestBaud", "2400 1200"}});
    comm->QueueReply("OK\r\n", 0.5);
    INITMODEM(*comm);
    const ModemProfile& profile = SlotProfile(FINDCOMMSLOT(*comm));
    EXPECT_EQ(profile.ModemNumber, 1);
    EXPECT_EQ(profile.HighestBaud, 2400);
}

// '12abc' gives ModemNumber 12. With no other keys stored, every other field takes the default
// checked below, the same profile the 'defaults' case initializes with.
TEST_F(ModemInitTest, AllKeysButTheModemNumberGiveTheDefaultProfile) {
    auto comm = Control("L1");
    Store("Modem_L1", {{"ModemNumber", "12abc"}});
    comm->QueueReply("OK\r\n", 0.5);
    INITMODEM(*comm);
    const ModemProfile& profile = SlotProfile(FINDCOMMSLOT(*comm));
    EXPECT_EQ(profile.ModemNumber, 12);
    EXPECT_EQ(TRIMCTLCHARS(profile.ModemName.Text()), "Generic 2400 Baud Modem");
    EXPECT_EQ(profile.HighestBaud, 2400);
    // TRIMCTLCHARS strips the blank padding the fixed-width fields carry, leaving the stored text
    // for comparison.
    const std::vector<std::pair<std::string, std::string>> texts = {
        {TRIMCTLCHARS(profile.InitString.Text()), "ATZ^M"}, {TRIMCTLCHARS(profile.Connect.Text()), "CONNECT"},
        {TRIMCTLCHARS(profile.Attention.Text()), "AT"},     {TRIMCTLCHARS(profile.Hangup.Text()), "ATH^M"},
        {TRIMCTLCHARS(profile.Reset.Text()), "ATZ^M"},      {TRIMCTLCHARS(profile.Answer.Text()), "ATA^M"},
        {TRIMCTLCHARS(profile.Dial.Text()), "ATDT"},        {TRIMCTLCHARS(profile.Busy.Text()), "BUSY"}};
    for (const auto& [actual, expected] : texts) EXPECT_EQ(actual, expected);
}

// The second INITMODEM finds the same slot by Tag and overwrites its profile from the new keys
// instead of adding a slot, and the last status names the new modem.
TEST_F(ModemInitTest, ASecondInitializationReloadsTheControlsOwnSlot) {
    auto comm = Control("L1");
    Store("Modem_L1", {{"ModemNumber", "3"}, {"ModemName", "First"}, {"Dial", "ATDP"}});
    comm->QueueReply("OK\r\n", 0.5);
    INITMODEM(*comm);
    Store("Modem_L1", {{"ModemNumber", "4"}, {"ModemName", "Second"}, {"Dial", "ATD"}});
    comm->QueueReply("OK\r\n", 0.5);
    INITMODEM(*comm);

    EXPECT_EQ(CommSlotCount(), 1);
    const ModemProfile& profile = SlotProfile(FINDCOMMSLOT(*comm));
    EXPECT_EQ(profile.ModemNumber, 4);
    EXPECT_EQ(TRIMCTLCHARS(profile.ModemName.Text()), "Second");
    EXPECT_EQ(TRIMCTLCHARS(profile.Dial.Text()), "ATD");
    EXPECT_EQ(statuses.back(), "Online: Second");
    EXPECT_TRUE(BoxTexts().empty());
}

// A control with an empty Tag is accepted while it is the only one, even twice. Once another
// control has a slot, a new empty-Tag control gets the kNoTag box, no status, no open port and no
// slot.
TEST_F(ModemInitTest, AnEmptyTagIsRefusedOnceAnotherControlHasASlot) {
    auto lone = Control("");
    // An InitString without ^M sends nothing, so no reply has to be queued.
    Store("Modem_", {{"ModemNumber", "1"}, {"InitString", "ATZ"}});
    INITMODEM(*lone);
    INITMODEM(*lone);  // the only control: its own slot again, no complaint
    EXPECT_TRUE(BoxTexts().empty());

    auto tagged = Control("B");
    Store("Modem_B", {{"ModemNumber", "2"}, {"InitString", "ATZ"}});
    INITMODEM(*tagged);
    EXPECT_EQ(CommSlotCount(), 2);

    auto untagged = Control("");
    untagged->SetAutoProcess(0);
    statuses.clear();
    INITMODEM(*untagged);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{kNoTag});
    EXPECT_TRUE(statuses.empty());
    EXPECT_FALSE(untagged->PortOpen());
    EXPECT_EQ(CommSlotCount(), 2);
}

// A control that throws on CommPort gives RC_NO_COMM_CONTROL and is not opened. One that is
// already open with carrier gives RC_MODEM_ONLINE, and nothing is sent to it, reported or changed.
TEST_F(ModemInitTest, AControlThatCannotBeUsedOrHoldsACallIsLeftAlone) {
    auto broken = Control("L1");
    Store("Modem_L1", {{"ModemNumber", "1"}});
    broken->ThrowOnCommPort(true);
    INITMODEM(*broken);
    EXPECT_EQ(GETRESULT(), RC_NO_COMM_CONTROL);
    EXPECT_FALSE(broken->PortOpen());

    auto online = Control("L1");
    online->SetPortOpen(true);
    online->SetCarrier(true);
    INITMODEM(*online);
    EXPECT_EQ(GETRESULT(), RC_MODEM_ONLINE);
    EXPECT_EQ(online->sent(), "");
    EXPECT_EQ(online->AutoProcess(), 1);
    EXPECT_TRUE(statuses.empty());
    EXPECT_TRUE(BoxTexts().empty());
}

// --- choosing the modem ---

class ModemChoiceTest : public ModemInitTest {
protected:
    // MODEMS.DAT in its own temporary directory holds one record: Zeta, number 1, with an
    // InitString of two commands. So row 0 of each list in ChooseZetaOnPort is that record.
    ModemChoiceTest() {
        ModemRecord zeta;
        zeta.ModemNumber = 1;
        zeta.Make = "Zeta";
        zeta.ModemName = "Zeta Fast 9600";
        zeta.HighestBaud = 9600;
        zeta.InitString = "ATZ^MAT&F^M";
        zeta.Attention = "AT";
        EXPECT_TRUE(WriteModemDatabaseFile(FromQString(dbDir.path()) + "/MODEMS.DAT", {zeta}));
    }

    // Runs `act` on the modem database window once it is up; a window still open
    // afterwards is cancelled, so no test can hang on it.
    void WhenShown(std::function<void()> act) {
        // The timer takes the window as its context object, so the call is dropped if the window
        // is destroyed first. The caption is read before act can close the window.
        QTimer::singleShot(0, &window, [this, act] {
            caption = FromQString(window.windowTitle());
            act();
            if (window.isVisible()) window.findChild<QPushButton*>("BtnOkExit(1)")->click();
        });
    }
    // Selects the first make and model, types the port number and presses the confirming button. A
    // failed ASSERT_TRUE returns from this helper only.
    void ChooseZetaOnPort(const char* port) {
        auto* makes = window.findChild<QListWidget*>("List1");
        auto* models = window.findChild<QListWidget*>("List2");
        ASSERT_TRUE(makes && models);
        makes->setCurrentRow(0);
        models->setCurrentRow(0);
        window.findChild<QLineEdit*>("TbPort")->setText(port);
        window.findChild<QPushButton*>("BtnOkExit(0)")->click();
    }

    QTemporaryDir dbDir;
    // dbDir is declared before the window, so the directory exists before the window is built on
    // its path.
    TVModem window{FromQString(dbDir.path())};
    std::string caption;
};

// No ModemNumber is stored, so the window opens first with '<Tag> Modem Settings' as its caption.
// Cancelling it sends nothing, and the Online status names an empty modem.
TEST_F(ModemChoiceTest, WithoutAModemTheWindowComesFirstAndCancelSendsNothing) {
    auto comm = Control("L1");
    WhenShown([] {});
    INITMODEM(*comm, &window);
    EXPECT_EQ(caption, "L1 Modem Settings");
    EXPECT_EQ(comm->sent(), "");
    EXPECT_EQ(statuses, (std::vector<std::string>{"Initializing Modem...", "Online: "}));
    EXPECT_TRUE(comm->PortOpen());
    EXPECT_EQ(comm->AutoProcess(), 1);
}

TEST_F(ModemChoiceTest, TheWindowAndTheInitializationReadTheModemNumberAlike) {
    // Its leading digits: no rounding, no exponent, so both name the same modem.
    for (const char* stored : {"1.6", "1.5", "1e1", " 1 x"}) {
        SCOPED_TRACE(stored);
        ResetCommSlots();
        auto comm = Control("L1");
        Store("Modem_L1", {{"ModemNumber", stored}, {"InitString", "ATZ"}});  // nothing to send
        // The window is pointed at this control before it loads and is cleared again at the end of
        // each round.
        CurrentCommControl = comm.get();
        window.LoadModemDatabase();
        EXPECT_EQ(window.ConfiguredModemNumber(), 1);
        WhenShown([] {});  // a modem the initialization did not find would show the window
        INITMODEM(*comm, &window);
        EXPECT_EQ(SlotProfile(FINDCOMMSLOT(*comm)).ModemNumber, 1);
        CurrentCommControl = nullptr;
    }
}

// The first queued OK answers the window's test of the chosen modem and the second answers the
// initialization. Both send 'ATZ\r', the first command of Zeta's InitString, and the choice is
// stored as ModemNumber 1 in the control's INI section.
TEST_F(ModemChoiceTest, AChosenModemIsInitializedWithItsOwnStrings) {
    auto comm = Control("L1");
    comm->QueueReply("OK\r\n", 0.5);  // the window's test of the modem
    comm->QueueReply("OK\r\n", 0.5);  // the initialization
    WhenShown([this] { ChooseZetaOnPort("2"); });
    INITMODEM(*comm, &window);
    EXPECT_EQ(comm->sent(), "ATZ\rATZ\r");
    EXPECT_EQ(statuses.back(), "Online: Zeta Fast 9600");
    EXPECT_EQ(ReadIniKey("Modem_L1", "ModemNumber", 9), "1");
    EXPECT_EQ(GETRESULT(), RC_COMMAND_SENT);
}

// For a port already open at 19200,E,7,1, the settings and open state are the same after
// MODEMSETTINGS in both rounds. When confirmed, ATZ goes out first, then 'AT' plus 28 blanks,
// which is 30 characters, and then a CR. When cancelled, nothing is sent.
TEST_F(ModemChoiceTest, AnOpenPortGetsItsSettingsBackAndTheModemItsAttention) {
    for (bool confirm : {true, false}) {
        SCOPED_TRACE(confirm ? "confirmed" : "cancelled");
        auto comm = Control("L1");
        comm->SetSettings("19200,E,7,1");
        comm->SetPortOpen(true);
        comm->QueueReply("OK\r\n", 0.5);
        comm->QueueReply("OK\r\n", 0.5);
        WhenShown([&] {
            if (confirm) ChooseZetaOnPort("1");
        });
        MODEMSETTINGS(*comm, &window);
        EXPECT_EQ(caption, "L1 Modem Settings");
        // MODEMSETTINGS leaves CurrentCommControl set to this control; the fixture's destructor
        // clears it.
        EXPECT_EQ(CurrentCommControl, comm.get());
        EXPECT_TRUE(comm->PortOpen());
        EXPECT_EQ(comm->Settings(), "19200,E,7,1");
        // The stored Attention text goes out at its full width.
        EXPECT_EQ(comm->sent(), confirm ? "ATZ\rAT" + std::string(28, ' ') + "\r" : "");
    }
}

}  // namespace
}  // namespace zorv::test
