// The transfer dialog driven offscreen, and the ASCII send in virtual time.
#include "tests/support/CleanLibraryState.h"
#include "transfer/TVXfer.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <fstream>
#include <functional>

#include "modem/LineWait.h"
#include "script/results/LibraryState.h"
#include "script/results/ResultCodes.h"
#include "script/results/StatusText.h"
#include "tests/support/FakeComm.h"
#include "tests/support/ScriptedFileDialog.h"
#include "tests/support/TestWorld.h"
#include "transfer/AsciiSend.h"
#include "util/QtText.h"

namespace zorv::test {
namespace {

// Fixture around one TVXfer dialog reused by every step of a test, so folders and protocol choices
// carry from one call to the next. comm is a line with port and carrier up. Rows needing another
// state build their own FakeComm on the same pump.
class TVXferTest : public ::testing::Test {
protected:
    CleanLibraryState clean;  // constructed first, destroyed last

    // comm is built from world.pump, so world must be declared before comm. TransferFileName lives
    // outside the fixture and is cleared so a value from an earlier test does not leak in.
    TVXferTest() : comm(world.pump) {
        comm.SetPortOpen(true);
        comm.SetCarrier(true);
        TransferFileName.clear();
    }

    // Looks up a child widget by object name and records a non-fatal failure naming it when it is
    // missing.
    template <typename T>
    T* Find(const char* name) {
        T* widget = dialog.findChild<T*>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    // OK and Cancel are one control array, told apart by the index in their object names.
    QPushButton* Ok() { return Find<QPushButton>("CmdOkCancel(0)"); }
    QPushButton* Cancel() { return Find<QPushButton>("CmdOkCancel(1)"); }
    QLineEdit* FileName() { return Find<QLineEdit>("TxtFilename"); }
    QComboBox* Protocols() { return Find<QComboBox>("CmbProtocol"); }
    // LblPath shows the folder that relative file names are joined to.
    std::string Path() { return FromQString(Find<QLabel>("LblPath")->text()); }

    // Runs `act` once the modal dialog is up; a dialog still open afterwards is
    // cancelled, so no test can hang on it.
    void WhenShown(std::function<void()> act) {
        // A zero-delay singleShot queues the callback on the event loop, so it runs only once the
        // modal exec inside Download, Upload or exec has started. With the dialog as context
        // object, Qt drops the callback if the dialog is destroyed first.
        QTimer::singleShot(0, &dialog, [this, act] {
            // A fatal failure here returns from the lambda only, skipping act.
            ASSERT_TRUE(dialog.isVisible());
            act();
            // Recorded before the forced cancel, so a test can tell whether its own clicks closed
            // the dialog, as when OK is refused for a missing filename.
            stillOpenAfterAct = dialog.isVisible();
            if (stillOpenAfterAct) Cancel()->click();
        });
    }

    // Texts of the message boxes the test world collected, in the order shown.
    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> texts;
        for (const auto& box : world.ui.boxes) texts.push_back(box.text);
        return texts;
    }

    TestWorld world;
    FakeComm comm;
    TVXfer dialog;
    ScriptedFileDialog files;
    QTemporaryDir dir;
    bool stillOpenAfterAct = false;
};

// Each row opens the download dialog on a fresh line with a given protocol. Zmodem disables the
// filename and downloads with an empty name. Xmodem-CRC without a name shows a box and leaves the
// dialog open for WhenShown to cancel. Picking entry 8, ASCII, starts no download, asks for
// capture and closes the dialog.
TEST_F(TVXferTest, DownloadCases) {
    struct Case {
        const char* name;
        int protocol;  // the control's XferProtocol before
        int choose;    // entry picked in the dialog, -1 keeps it
        std::string typed;
        bool fileControlsEnabled;
        std::vector<std::string> downloads;
        std::vector<std::string> boxes;
        bool stillOpen;
    };
    const std::vector<Case> cases = {
        {"Zmodem needs no name", XFER_ZMODEM, -1, "", false, {""}, {}, false},
        {"Xmodem-CRC without a name is refused",
         XFER_XMODEM_CRC,
         -1,
         "",
         true,
         {},
         {"You must enter a filename!"},
         true},
        {"Xmodem-CRC with a name", XFER_XMODEM_CRC, -1, "NEWS.TXT", true, {"NEWS.TXT"}, {}, false},
        {"ASCII asks for capture",
         XFER_XMODEM_CRC,
         8,
         "NEWS.TXT",
         true,
         {},
         {"To download an ASCII file, turn capture on"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeComm line(world.pump);
        line.SetPortOpen(true);
        line.SetXferProtocol(c.protocol);
        // Boxes from the previous row are cleared, so each row sees only its own.
        world.ui.boxes.clear();
        bool enabled = false;
        // enabled is read before anything is typed, so it reflects the protocol set on entry or
        // picked by c.choose.
        WhenShown([&] {
            if (c.choose >= 0) Protocols()->setCurrentIndex(c.choose);
            enabled = FileName()->isEnabled();
            FileName()->setText(ToQString(c.typed));
            Ok()->click();
        });
        // Download blocks in exec until the queued callback closes the dialog.
        dialog.Download(line);
        EXPECT_EQ(dialog.windowTitle(), "Receive File");
        EXPECT_EQ(enabled, c.fileControlsEnabled);
        EXPECT_EQ(line.downloads(), c.downloads);
        EXPECT_EQ(BoxTexts(), c.boxes);
        EXPECT_EQ(stillOpenAfterAct, c.stillOpen);
        if (!c.downloads.empty()) {
            EXPECT_EQ(line.XferStatusDialog(), 1);
        }
    }
}

// TVSetTransferDirs takes the folders by reference and appends a trailing slash. The dialog shows
// the upload folder without it. Blank-separated names are each joined to that folder, and an
// absolute name is kept as typed.
TEST_F(TVXferTest, UploadPrefixesTheFolderShown) {
    std::string down = dir.filePath("DL").toStdString();
    std::string up = dir.filePath("UP").toStdString();
    QDir().mkdir(dir.filePath("DL"));
    QDir().mkdir(dir.filePath("UP"));
    // Both folders already exist, so no message box is expected.
    dialog.TVSetTransferDirs(down, up);
    EXPECT_EQ(up, dir.filePath("UP").toStdString() + "/");
    EXPECT_TRUE(world.ui.boxes.empty());

    struct Case {
        std::string typed;
        std::vector<std::string> uploads;
    };
    const std::string folder = dir.filePath("UP").toStdString();
    const std::vector<Case> cases = {
        {"A.ZIP B.ZIP", {folder + "/A.ZIP", folder + "/B.ZIP"}},
        {"/abs/X.ZIP", {"/abs/X.ZIP"}},
    };
    for (const Case& c : cases) {
        FakeComm line(world.pump);
        line.SetPortOpen(true);
        std::string shown;
        WhenShown([&] {
            shown = Path();
            // The list index equals the transfer constant: picking index XFER_YMODEM_BATCH leaves
            // that value in the line's XferProtocol.
            Protocols()->setCurrentIndex(XFER_YMODEM_BATCH);
            FileName()->setText(ToQString(c.typed));
            Ok()->click();
        });
        dialog.Upload(line);
        EXPECT_EQ(shown, folder);
        EXPECT_EQ(line.uploads(), c.uploads) << c.typed;
        EXPECT_EQ(line.XferProtocol(), XFER_YMODEM_BATCH);
    }

    // A later download shows the download folder.
    std::string shown;
    // Same dialog object: a download replaces the shown folder with the download folder.
    WhenShown([&] { shown = Path(); });
    dialog.Download(comm);
    EXPECT_EQ(shown, dir.filePath("DL").toStdString());
}

// Browse asks the scripted file dialog once, with the dialog's title, a Zip filter and a start in
// the upload folder. The request's flags are expected to equal the number scripted with the
// answer. The picked files' folder becomes currentFolder and their full paths are uploaded.
TEST_F(TVXferTest, BrowseTakesFolderAndNames) {
    std::string down = dir.path().toStdString();
    std::string up = down;
    dialog.TVSetTransferDirs(down, up);
    files.answers.push_back(FileDialogAnswer{{"/data/up/A.ZIP", "/data/up/B.ZIP"}, 4096 + 512});
    WhenShown([&] {
        Protocols()->setCurrentIndex(XFER_ZMODEM);
        Find<QPushButton>("CmdBrowse")->click();
        Ok()->click();
    });
    dialog.Upload(comm);
    ASSERT_EQ(files.requests.size(), 1u);
    const FileDialogRequest& asked = files.requests[0];
    EXPECT_EQ(asked.title, "Send File");
    EXPECT_EQ(asked.filter, "PKWare Zip Files|*.ZIP|All Files|*.*||");
    EXPECT_EQ(asked.flags, 4096 + 512);
    EXPECT_EQ(asked.initialFolder, up);
    EXPECT_EQ(comm.uploads(), (std::vector<std::string>{"/data/up/A.ZIP", "/data/up/B.ZIP"}));
    EXPECT_EQ(dialog.currentFolder(), "/data/up");

    // One file in the root folder, the ".*" of an "All Files" pick dropped.
    files.answers.push_back(FileDialogAnswer{{"/NEWS.TXT.*"}, 0});
    WhenShown([&] {
        Protocols()->setCurrentIndex(XFER_XMODEM_CRC);
        Find<QPushButton>("CmdBrowse")->click();
        Ok()->click();
    });
    dialog.Download(comm);
    EXPECT_EQ(files.requests.back().title, "Receive File");
    EXPECT_EQ(files.requests.back().flags, 0);
    EXPECT_EQ(comm.downloads(), std::vector<std::string>{"NEWS.TXT"});
    EXPECT_EQ(dialog.currentFolder(), "/");
}

// After Browse, LblPath holds the first file's folder and TxtFilename the names joined by blanks.
// The browsed paths are still uploaded whole, even with blanks in names or folders. A file from
// another folder keeps its full path in the text.
TEST_F(TVXferTest, BrowsedFilesWithBlanksAreSentWhole) {
    struct Case {
        const char* name;
        int protocol;
        std::vector<std::string> chosen;
        std::string shown, typed;  // LblPath and TxtFilename after Browse
        std::vector<std::string> uploads;
    };
    const std::vector<Case> cases = {
        {"one file in a folder with a blank",
         XFER_XMODEM_CRC,
         {"/data/up dir/A.ZIP"},
         "/data/up dir",
         "A.ZIP",
         {"/data/up dir/A.ZIP"}},
        {"one file with blanks in its name",
         XFER_XMODEM_CRC,
         {"/data/up/A B C.ZIP"},
         "/data/up",
         "A B C.ZIP",
         {"/data/up/A B C.ZIP"}},
        {"several, one with a blank",
         XFER_ZMODEM,
         {"/data/my up/A B.ZIP", "/data/my up/C.ZIP"},
         "/data/my up",
         "A B.ZIP C.ZIP",
         {"/data/my up/A B.ZIP", "/data/my up/C.ZIP"}},
        {"one from another folder keeps its path",
         XFER_ZMODEM,
         {"/data/up/A.ZIP", "/other dir/B.ZIP"},
         "/data/up",
         "A.ZIP /other dir/B.ZIP",
         {"/data/up/A.ZIP", "/other dir/B.ZIP"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeComm line(world.pump);
        line.SetPortOpen(true);
        files.answers.push_back(FileDialogAnswer{c.chosen, 0});
        std::string shown, typed;
        WhenShown([&] {
            Protocols()->setCurrentIndex(c.protocol);
            Find<QPushButton>("CmdBrowse")->click();
            shown = Path();
            typed = FromQString(FileName()->text());
            Ok()->click();
        });
        dialog.Upload(line);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(typed, c.typed);
        EXPECT_EQ(line.uploads(), c.uploads);
    }

    // A name changed after Browse is read as typed: names separated by blanks.
    files.answers.push_back(FileDialogAnswer{{"/data/up/A B.ZIP"}, 0});
    WhenShown([&] {
        Protocols()->setCurrentIndex(XFER_ZMODEM);
        Find<QPushButton>("CmdBrowse")->click();
        FileName()->setText("A.ZIP B.ZIP");
        Ok()->click();
    });
    dialog.Upload(comm);
    EXPECT_EQ(comm.uploads(), (std::vector<std::string>{"/data/up/A.ZIP", "/data/up/B.ZIP"}));
}

// One file gives its full path; several give the folder followed by the blank-separated names. A
// cancelled dialog (nullopt) gives an empty string.
TEST_F(TVXferTest, GetFileNameGivesSeveralFilesAsFolderAndNames) {
    const struct {
        std::optional<FileDialogAnswer> answer;
        std::string name;
    } cases[] = {
        {FileDialogAnswer{{"/data/up dir/A.ZIP"}, 0}, "/data/up dir/A.ZIP"},
        {FileDialogAnswer{{"/data/up/A.ZIP", "/data/up/B.ZIP"}, 512}, "/data/up A.ZIP B.ZIP"},
        {std::nullopt, ""},
    };
    for (const auto& c : cases) {
        files.answers.push_back(c.answer);
        EXPECT_EQ(dialog.GetFileName("", "", "", "Pick", 512), c.name);
    }
}

// exec is called directly here, with the globals TV_TransferType and CurrentCommControl set first.
// Type 0 opens the dialog titled Unknown Transfer Type, with only Cancel enabled and a box naming
// the setting.
TEST_F(TVXferTest, UnknownTransferTypeLeavesOnlyCancel) {
    TV_TransferType = 0;
    CurrentCommControl = &comm;
    // Each flag starts at the opposite of its expected value, so a callback that never ran fails
    // the checks.
    bool okEnabled = true, cancelEnabled = false, nameEnabled = true, listEnabled = true;
    WhenShown([&] {
        okEnabled = Ok()->isEnabled();
        cancelEnabled = Cancel()->isEnabled();
        nameEnabled = FileName()->isEnabled();
        listEnabled = Protocols()->isEnabled();
        Cancel()->click();
    });
    dialog.exec();
    EXPECT_EQ(dialog.windowTitle(), "Unknown Transfer Type");
    EXPECT_FALSE(okEnabled);
    EXPECT_TRUE(cancelEnabled);
    EXPECT_FALSE(nameEnabled);
    EXPECT_FALSE(listEnabled);
    EXPECT_FALSE(DialogAccepted);
    EXPECT_EQ(BoxTexts(),
              std::vector<std::string>{"Error! You must set TV_TransferType\r\nto a valid value before loading "
                                       "this\r\nform! (See 'File transfer constants'\r\nin TELVANE.)"});
}

// Picking entry 8 (ASCII in DownloadCases) makes TVSetProtocol return true and leave XferProtocol
// unchanged. Another pick is stored and returns false. Cancel stores nothing even after the
// selection changed.
TEST_F(TVXferTest, SetProtocolOnly) {
    comm.SetXferProtocol(XFER_ZMODEM);
    WhenShown([&] {
        Protocols()->setCurrentIndex(8);
        Ok()->click();
    });
    EXPECT_TRUE(dialog.TVSetProtocol(comm));
    EXPECT_EQ(comm.XferProtocol(), XFER_ZMODEM);
    EXPECT_EQ(dialog.windowTitle(), "Set Protocol");

    WhenShown([&] {
        Protocols()->setCurrentIndex(XFER_KERMIT);
        Ok()->click();
    });
    EXPECT_FALSE(dialog.TVSetProtocol(comm));
    EXPECT_EQ(comm.XferProtocol(), XFER_KERMIT);

    WhenShown([&] {
        Protocols()->setCurrentIndex(XFER_XMODEM_1K);
        Cancel()->click();
    });
    EXPECT_FALSE(dialog.TVSetProtocol(comm));
    EXPECT_EQ(comm.XferProtocol(), XFER_KERMIT);
}

// Each folder argument is checked on its own. A missing folder one level below an existing one is
// created after a warning box and gets its trailing slash. A path two levels deep is refused, and
// so is an existing file. An existing folder ending in a slash gives no box.
TEST_F(TVXferTest, TransferFoldersAreCheckedAndMade) {
    const std::string base = dir.path().toStdString();
    std::ofstream(base + "/AFILE") << "x";
    std::string missing = base + "/NEW";
    std::string tooDeep = base + "/NO/DEEPER";
    dialog.TVSetTransferDirs(missing, tooDeep);
    EXPECT_EQ(missing, base + "/NEW/");
    EXPECT_TRUE(QDir(QString::fromStdString(base + "/NEW")).exists());
    std::string file = base + "/AFILE";
    std::string existing = base + "/NEW/";
    dialog.TVSetTransferDirs(file, existing);
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{
                              base + "/NEW/\nwill be created",
                              "Path not found! Can only create a directory one level deep.",
                              base + "/AFILE\r\n\r\nA file by this name exists. Cannot use it as a transfer directory.",
                          }));
    // Only the first box's icon is checked: the creation notice is a warning.
    EXPECT_EQ(world.ui.boxes[0].icon, MsgIcon::Warning);
}

// Lines go out ending in CR LF whatever the file uses, the last line gets one even without it, and
// a trailing empty line is dropped. A failure sends nothing and leaves its code for GETRESULT.
// Only the carrier row passes cdFlag as true.
TEST_F(TVXferTest, AsciiSendOutcomes) {
    const std::string base = dir.path().toStdString();
    std::ofstream(base + "/three.txt", std::ios::binary) << "one\r\ntwo\nthree";
    std::ofstream(base + "/blank-end.txt", std::ios::binary) << "one\r\n\r\n";
    struct Case {
        const char* name;
        std::string file;
        std::function<void(FakeComm&)> setup;
        bool cdFlag;
        int result;
        std::string sent;
    };
    const std::vector<Case> cases = {
        {"three lines", base + "/three.txt", [](FakeComm&) {}, false, RC_FILE_SENT, "one\r\ntwo\r\nthree\r\n"},
        {"an empty last line is not sent", base + "/blank-end.txt", [](FakeComm&) {}, false, RC_FILE_SENT, "one\r\n"},
        {"missing file", base + "/none.txt", [](FakeComm&) {}, false, RC_FILE_NOT_FOUND, ""},
        {"a folder is no file", base, [](FakeComm&) {}, false, RC_FILE_NOT_FOUND, ""},
        {"port closed", base + "/three.txt", [](FakeComm& c) { c.SetPortOpen(false); }, false, RC_PORT_NOT_OPEN, ""},
        {"carrier gone", base + "/three.txt", [](FakeComm& c) { c.SetCarrier(false); }, true, RC_CARRIER_LOST, ""},
        {"cancelled", base + "/three.txt", [](FakeComm&) { CancelRequested = 1; }, false, RC_CANCELED, ""},
    };
    std::vector<std::string> statuses;
    // Messages are captured through the hook. It is cleared after the loop so it cannot outlive
    // statuses, which it holds by reference.
    SetStatusHook([&](const std::string& message) { statuses.push_back(message); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeComm line(world.pump);
        line.SetPortOpen(true);
        line.SetCarrier(true);
        // setup runs before the send. The cancel row sets the global CancelRequested, which the
        // send is expected to reset to 0.
        c.setup(line);
        statuses.clear();
        dialog.AsciiSend(line, c.file, c.cdFlag);
        EXPECT_EQ(GETRESULT(), c.result);
        EXPECT_EQ(line.sent(), c.sent);
        EXPECT_EQ(CancelRequested, 0);
        if (c.result == RC_CANCELED) {
            EXPECT_EQ(statuses, std::vector<std::string>{"Ascii Send Aborted"});
        }
    }
    SetStatusHook(nullptr);
}

}  // namespace
}  // namespace zorv::test
