// The download run of the main window in virtual time: the telephony control's call
// states, the login script run against a BBS played by FakeComm, and the transfer
// notifications.
#include <gtest/gtest.h>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <optional>

#include "app/ZORVDialerForm.h"
#include "modem/CommControl.h"
#include "modem/Telephony.h"
#include "tests/support/FakeComm.h"
#include "tests/support/FakeTelephony.h"
#include "tests/support/TestWorld.h"

namespace zorv::test {
namespace {

class DownloadRunTest : public ::testing::Test {
protected:
    DownloadRunTest() : comm(world.pump), form(telephony, &comm) {
        // The login script is written into the current folder.
        previousDir = QDir::currentPath();
        QDir::setCurrent(folder.path());
        QObject::connect(&form, &ZORVDialerForm::StatusChanged,
                         [this](const QString& text) { statuses.push_back(text.toStdString()); });
    }
    ~DownloadRunTest() override { QDir::setCurrent(previousDir); }

    void Load(const char* arguments = "alice secret FILES.ZIP") {
        ASSERT_TRUE(form.Load(arguments));
        statuses.clear();
        telephony.calls.clear();
    }

    void Click(const char* name) { form.findChild<QPushButton*>(name)->click(); }
    bool Enabled(const char* name) { return form.findChild<QWidget*>(name)->isEnabled(); }

    // The call comes up: the line is open with carrier, then the states arrive.
    void Connect() {
        comm.SetPortOpen(true);
        comm.SetCarrier(true);
        telephony.RaiseCallState(CALLSTATE_DIALTONE);
        telephony.RaiseCallState(CALLSTATE_DIALING);
        telephony.RaiseCallState(CALLSTATE_CONNECTED);
    }

    // The BBS of the usual login dialogue: each answer the script sends is met by the
    // next prompt. With a wrong password the password prompt comes again.
    void PlayBbs(bool passwordAccepted) {
        comm.DeliverAfter(1, "Welcome to ZORV\r\nDo you want ANSI graphics?");
        for (const char* prompt : {"First Name?", "Last Name?", "Password?"}) comm.QueueReply(prompt, 0.5);
        if (!passwordAccepted) {
            comm.QueueReply("Wrong password.\r\nPassword?", 0.5);
            return;
        }
        for (const char* prompt : {"Scan Message Base Since 'Last read' (Enter)=yes?", "Main Menu [D]ownload?",
                                   "File name?", "Protocol [Z]modem?"})
            comm.QueueReply(prompt, 0.5);
    }

    TestWorld world;
    QTemporaryDir folder;
    QString previousDir;
    FakeTelephony telephony;
    FakeComm comm;
    ZORVDialerForm form;
    std::vector<std::string> statuses;
};

TEST_F(DownloadRunTest, ABusyLineReportsEachStateAndGivesTheInputsBack) {
    Load();
    Click("DownLoad");
    EXPECT_EQ(telephony.calls,
              (std::vector<std::string>{"ChooseDevice:Network Modem", "ChooseLocation:Default Location", "CallUp",
                                        "PlaceCall:555-9678"}));
    EXPECT_FALSE(Enabled("DownLoad"));
    EXPECT_FALSE(Enabled("cmdCancel"));
    telephony.RaiseCallState(CALLSTATE_DIALTONE);
    telephony.RaiseCallState(CALLSTATE_DIALING);
    EXPECT_TRUE(Enabled("cmdCancel"));
    EXPECT_FALSE(Enabled("ModemList"));
    // The line's reason, where it has one, stands beside the state.
    comm.SetCallFailure("connection refused by 127.0.0.1:2323");
    telephony.RaiseCallState(CALLSTATE_BUSY);
    EXPECT_EQ(statuses, (std::vector<std::string>{"Dialtone detected", "Dialing...",
                                                  "ZORV is busy (connection refused by 127.0.0.1:2323)"}));
    for (const char* name : {"ModemList", "LocationList", "TimeOut", "DownLoad", "cmdCancel"})
        EXPECT_TRUE(Enabled(name)) << name;
}

TEST_F(DownloadRunTest, DownloadWithACallUpDropsItBeforeDialing) {
    Load();
    telephony.callUp = true;
    Click("DownLoad");
    EXPECT_EQ(telephony.calls,
              (std::vector<std::string>{"ChooseDevice:Network Modem", "ChooseLocation:Default Location", "CallUp",
                                        "DropCall", "PlaceCall:555-9678"}));
    // The old call's end does not give the inputs back during the new one.
    EXPECT_FALSE(Enabled("DownLoad"));
    EXPECT_FALSE(Enabled("ModemList"));
}

TEST_F(DownloadRunTest, ADeviceInUseIsToldAndTheInputsComeBack) {
    Load();
    telephony.placeCallError = 1002;
    Click("DownLoad");
    EXPECT_EQ(form.statusText(), "The device is in use");
    ASSERT_EQ(world.ui.boxes.size(), 1u);
    EXPECT_EQ(world.ui.boxes[0].text, "The device is in use, please free the line and try again");
    EXPECT_TRUE(Enabled("DownLoad"));
}

TEST_F(DownloadRunTest, AnyOtherFailureToDialIsShownOnTheStatusLine) {
    Load();
    telephony.placeCallError = 1003;
    Click("DownLoad");
    EXPECT_EQ(form.statusText(), "The call could not be placed");
    EXPECT_TRUE(world.ui.boxes.empty());
    EXPECT_TRUE(Enabled("DownLoad"));
}

TEST_F(DownloadRunTest, ASuccessfulLoginAndTransferEndTheProgram) {
    Load();
    PlayBbs(true);
    comm.onDownload = [this](const std::string&) {
        double at = 0.1;
        for (int status : {XFER_WAITING, XFER_NEGOTIATING, XFER_FINISHING, XFER_FILE_DONE, XFER_IDLE})
            comm.ReportXferStatusAfter(at += 0.5, status);
    };
    Click("DownLoad");
    Connect();

    EXPECT_EQ(comm.sent(), "n\ralice\r\rsecret\rn\rD\rFILES.ZIP\rZ\r");
    EXPECT_EQ(comm.downloads(), std::vector<std::string>{""});
    EXPECT_EQ(comm.XferProtocol(), XFER_ZMODEM);
    // Each wait of the login is told with its step; transfer statuses 2 and 4 show the
    // same text, as do 7 and 0: each change is told once.
    std::vector<std::string> expected{"Dialtone detected", "Dialing...",
                                      "Connected to ZORV: downloading file FILES.ZIP"};
    for (const char* step : {"Graphics prompt", "First Name", "Last Name", "Password", "Messages", "Main prompt",
                             "Send download", "Protocol"})
        expected.push_back(std::string("Logging in as alice: waiting up to 60 s for ZORV (login step ") + step + ")");
    for (const char* text :
         {"Waiting for ZORV to start Transfer", "Transferring File", "File Transferred successfully"})
        expected.push_back(text);
    EXPECT_EQ(statuses, expected);
    EXPECT_EQ(world.endStatuses.front(), ZORVDialerForm::kExitTransferred);
    EXPECT_EQ(comm.XferStatusDialog(), 0);
}

TEST_F(DownloadRunTest, AWrongPasswordEndsTheProgramWithTheLoginMessage) {
    Load();
    PlayBbs(false);
    Click("DownLoad");
    Connect();
    ASSERT_EQ(world.ui.boxes.size(), 1u);
    EXPECT_EQ(world.ui.boxes[0].text, "Please check your User Name and Password and try again.");
    EXPECT_EQ(world.endStatuses, std::vector<int>{ZORVDialerForm::kExitLoginRejected});
    // While the BBS kept the caller waiting the status line said so, and then why it ended.
    ASSERT_GE(statuses.size(), 2u);
    EXPECT_EQ(statuses[statuses.size() - 2], "Logging in as alice: waiting up to 60 s for ZORV (login step Messages)");
    EXPECT_EQ(statuses.back(), "The BBS did not take the user name and password");
}

// Fields the login script cannot carry end the program as an incomplete command line
// does, before any script is written: a file name with a line break would have added an
// UPLOAD line of its own.
TEST_F(DownloadRunTest, ACommandLineFieldTheScriptCannotCarryIsRefused) {
    for (const char* arguments : {"alice secret X\r\nUPLOAD", "alice sec\"ret FILES.ZIP", "al\tice secret FILES.ZIP"}) {
        SCOPED_TRACE(arguments);
        world.ui.boxes.clear();
        world.endStatuses.clear();
        EXPECT_FALSE(form.Load(arguments));
        EXPECT_EQ(world.endStatuses, std::vector<int>{ZORVDialerForm::kExitUsage});
        ASSERT_EQ(world.ui.boxes.size(), 1u);
        EXPECT_NE(world.ui.boxes[0].text.find("which the login script cannot carry"), std::string::npos);
        EXPECT_FALSE(QFile::exists(folder.filePath("ZORVBBS.SCR")));
    }
}

TEST_F(DownloadRunTest, NoGraphicsPromptTimesOutQuietlyAndGivesTheInputsBack) {
    Load();
    form.findChild<QLineEdit*>("TimeOut")->setText("5");
    Click("DownLoad");
    Connect();  // the BBS says nothing: the wait in line 4 times out
    EXPECT_TRUE(world.ui.boxes.empty());
    EXPECT_FALSE(world.programEnded());
    EXPECT_TRUE(Enabled("DownLoad"));
    EXPECT_EQ(statuses, (std::vector<std::string>{
                            "Dialtone detected", "Dialing...", "Connected to ZORV: downloading file FILES.ZIP",
                            "Logging in as alice: waiting up to 5 s for ZORV (login step Graphics prompt)",
                            "No answer from ZORV in 5 s (login step Graphics prompt): try again"}));
}

// The call ends while its login script still waits: the inputs stay greyed (and the
// test button places no call) until the script has returned.
TEST_F(DownloadRunTest, AnEndedCallGivesTheInputsBackOnlyOnceItsScriptReturned) {
    Load();
    form.findChild<QLineEdit*>("TimeOut")->setText("5");
    Click("DownLoad");
    bool greyedWhileUnwinding = false;
    world.pump.After(1, [&] {
        telephony.RaiseCallState(CALLSTATE_DISCONNECTED);
        greyedWhileUnwinding = !Enabled("DownLoad");
        telephony.calls.clear();
        Click("cmdTest");
    });
    Connect();  // the BBS stays silent: the script's wait runs on to its time-out
    EXPECT_TRUE(greyedWhileUnwinding);
    EXPECT_TRUE(telephony.calls.empty());
    EXPECT_TRUE(Enabled("DownLoad"));
}

// The call ends while the login script waits for a prompt: the line closes, the
// script's wait ends with it and the inputs come back at once, not when the TimeOut
// box's seconds have run out. A run cut short that way, also at the wait after the
// password, is no rejected login.
TEST_F(DownloadRunTest, TheInputsComeBackAsSoonAsTheCallEndsDuringTheLogin) {
    struct Case {
        const char* name;
        std::vector<std::string> prompts;  // the BBS's answers to what the script sends, then silence
        double at;                         // seconds into the call
        std::function<void()> endCall;
    };
    const auto bbsHangsUp = [this] {
        comm.SetPortOpen(false);
        telephony.callUp = false;
        telephony.RaiseCallState(CALLSTATE_DISCONNECTED);
        telephony.RaiseCallState(CALLSTATE_IDLE);
    };
    const auto pressHangup = [this] { Click("Hangup"); };
    // The sender starts on its own while the script still waits for the protocol
    // prompt, and the transfer fails: the window drops the call.
    const auto transferFails = [this] {
        comm.onDownload = [this](const std::string&) { comm.ReportXferStatusAfter(1, XFER_FAILED); };
        comm.RaiseEvent(COMM_EV_ZMODEM_START);
    };
    const std::vector<std::string> toPassword = {"First Name?", "Last Name?", "Password?"};
    const std::vector<std::string> toFileName = {"First Name?", "Last Name?",
                                                 "Password?",   "Scan Message Base Since 'Last read' (Enter)=yes?",
                                                 "Main Menu?",  "File name?"};
    const std::vector<Case> cases = {
        {"the BBS hangs up", {}, 10, bbsHangsUp},
        {"Hangup is pressed", {}, 10, pressHangup},
        // By then the password has gone and the script waits in line 22.
        {"the BBS hangs up after the password", toPassword, 40, bbsHangsUp},
        {"Hangup is pressed after the password", toPassword, 40, pressHangup},
        {"a transfer error", toFileName, 60, transferFails},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load();
        form.findChild<QLineEdit*>("TimeOut")->setText("200");
        comm.DeliverAfter(1, "Do you want ANSI graphics?");
        for (const std::string& prompt : c.prompts) comm.QueueReply(prompt, 0.5);
        Click("DownLoad");
        double endedAt = 0;
        world.pump.After(c.at, [&] {
            endedAt = world.pump.Now();
            c.endCall();
        });
        Connect();
        EXPECT_GT(endedAt, 0);
        EXPECT_LT(world.pump.Now() - endedAt, 5);
        EXPECT_TRUE(world.ui.boxes.empty());
        EXPECT_FALSE(world.programEnded());
        EXPECT_TRUE(Enabled("DownLoad"));
        comm.onDownload = nullptr;
    }
}

TEST_F(DownloadRunTest, TransferNotificationsMoveTheStatusLine) {
    Load();
    comm.SetPortOpen(true);
    const struct {
        int status;
        const char* text;
    } rows[] = {
        {XFER_FAILED, "Transfer Error"},
        {XFER_WAITING, "Waiting for ZORV to start Transfer"},
        {XFER_TRANSFERRING, "Transferring File"},
        {XFER_ABORT, "Aborted file transfer"},
        {XFER_FILE_DONE, "File Transferred successfully"},
        {XFER_CARRIER_LOST, "Lost Carrier, transfer Failed"},
        {XFER_TIMED_OUT, "Timed out - Try again"},
    };
    for (const auto& row : rows) {
        form.SetInputsEnabled(false);
        comm.ReportXferStatus(row.status);
        EXPECT_EQ(form.statusText(), row.text) << row.status;
        const bool inputsBack = row.status == XFER_FAILED || row.status == XFER_CARRIER_LOST;
        EXPECT_EQ(Enabled("DownLoad"), inputsBack) << row.status;
    }
    // A time-out aborts the transfer.
    EXPECT_EQ(comm.writes().back(), "XferStatus=6");
    // An unknown status leaves the line as it was.
    comm.ReportXferStatus(42);
    EXPECT_EQ(form.statusText(), "Timed out - Try again");
    EXPECT_FALSE(world.programEnded());
}

TEST_F(DownloadRunTest, TheSenderStartingOnItsOwnStartsTheReceive) {
    Load();
    comm.SetPortOpen(true);
    comm.RaiseEvent(COMM_EV_ZMODEM_START);
    EXPECT_EQ(form.statusText(), "Receiving file");
    EXPECT_EQ(comm.XferStatusDialog(), 2);
    EXPECT_EQ(comm.XferProtocol(), XFER_ZMODEM);
    EXPECT_EQ(comm.downloads(), std::vector<std::string>{""});
}

TEST_F(DownloadRunTest, CarrierDropClosesTheProgressWindowAndDropsTheCall) {
    Load();
    comm.SetPortOpen(true);
    comm.SetXferStatusDialog(2);
    telephony.callUp = true;
    telephony.calls.clear();
    comm.RaiseEvent(COMM_EV_CARRIER_DROP);
    EXPECT_EQ(comm.XferStatusDialog(), 0);
    EXPECT_EQ(telephony.calls, (std::vector<std::string>{"CallUp", "DropCall"}));
}

TEST_F(DownloadRunTest, CancelDropsTheCallAndEndsTheProgram) {
    Load();
    telephony.callUp = true;
    Click("cmdCancel");
    EXPECT_FALSE(telephony.callUp);
    EXPECT_EQ(world.endStatuses, std::vector<int>{ZORVDialerForm::kExitCancelled});
}

// In service mode each way a run ends the program instead drops the call and hides the
// window, which answers the GetFile call with how the run ended; the next GetFile starts
// afresh.
TEST_F(DownloadRunTest, InServiceModeTheEndsOfARunHideTheWindowForTheNextCall) {
    struct End {
        const char* what;
        std::function<void()> endTheRun;
        int status;
        const char* statusText;
    };
    const std::vector<End> ends{
        {"transferred",
         [this] {
             PlayBbs(true);
             comm.onDownload = [this](const std::string&) { comm.ReportXferStatusAfter(0.5, XFER_IDLE); };
             Click("DownLoad");
             Connect();
         },
         ZORVDialerForm::kExitTransferred, "File Transferred successfully"},
        {"login rejected",
         [this] {
             PlayBbs(false);
             Click("DownLoad");
             Connect();
         },
         ZORVDialerForm::kExitLoginRejected, "The BBS did not take the user name and password"},
        {"cancelled",
         [this] {
             Click("DownLoad");
             telephony.RaiseCallState(CALLSTATE_DIALING);
             Click("cmdCancel");
         },
         ZORVDialerForm::kExitCancelled, "Dialing..."},
        {"window closed",
         [this] {
             Click("DownLoad");
             telephony.RaiseCallState(CALLSTATE_DIALING);
             form.close();
         },
         ZORVDialerForm::kExitClosed, "Dialing..."},
        // The transfer fails, the window stays for another try, and the user gives up: the
        // status tells the caller no file came; the text is the one the user saw last, the
        // end of the call the failed transfer dropped.
        {"transfer failed, then closed",
         [this] {
             PlayBbs(true);
             comm.onDownload = [this](const std::string&) { comm.ReportXferStatusAfter(0.5, XFER_FAILED); };
             Click("DownLoad");
             Connect();
             EXPECT_NE(std::find(statuses.begin(), statuses.end(), "Transfer Error"), statuses.end());
             form.close();
         },
         ZORVDialerForm::kExitClosed, "Not connected"},
    };
    form.LoadForService();
    EXPECT_EQ(form.windowTitle(), "ZORV BBS Download");
    for (const End& end : ends) {
        SCOPED_TRACE(end.what);
        std::optional<ZORVDialerForm::RunOutcome> answered;
        form.BeginGetFile("alice", "secret", end.what,
                          [&answered](const ZORVDialerForm::RunOutcome& outcome) { answered = outcome; });
        EXPECT_EQ(form.windowTitle(), QString("ZORV BBS Download: ") + end.what);
        ASSERT_TRUE(form.isVisible());
        ASSERT_TRUE(Enabled("DownLoad"));
        end.endTheRun();
        ASSERT_TRUE(answered);
        EXPECT_EQ(answered->status, end.status);
        EXPECT_EQ(answered->statusText, end.statusText);
        EXPECT_FALSE(form.isVisible());
        EXPECT_FALSE(telephony.callUp);
        EXPECT_FALSE(world.programEnded());
        EXPECT_EQ(form.statusText(), std::string("Waiting to Download: ") + end.what);
        comm.onDownload = nullptr;
    }
}

TEST_F(DownloadRunTest, TestButtonRewritesTheScriptThenDials) {
    Load();
    Click("cmdTest");
    EXPECT_TRUE(QFile::exists(folder.filePath("ZORVBBS.SCR")));
    EXPECT_EQ(statuses.front(), "Waiting to Download: FILES.ZIP");
    EXPECT_EQ(telephony.calls.back(), "PlaceCall:555-9678");
}

}  // namespace
}  // namespace zorv::test
