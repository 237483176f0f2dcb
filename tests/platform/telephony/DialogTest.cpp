// The device and location dialogs, driven offscreen; each is grabbed to a PNG in the
// screenshots folder beside the build's bin folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <cstdlib>

#include "config/IniFile.h"
#include "platform/comm/PlatformIni.h"
#include "platform/telephony/DeviceDialog.h"
#include "platform/telephony/LocationDialog.h"
#include "platform/telephony/ModemTelephony.h"
#include "tests/platform/telephony/TelephonyTestKit.h"

namespace zorv {
namespace {

// Does nothing unless ZORV_BIN_DIR is set. Otherwise the image goes to the bin folder's sibling
// screenshots folder, which mkpath creates along with any missing parents; with ZORV_BIN_DIR=/b
// and name "x" the file is /b/../screenshots/x.png.
void Grab(QWidget& window, const QString& name) {
    const char* bin = std::getenv("ZORV_BIN_DIR");
    if (!bin) return;
    const QString folder = QString(bin) + "/../screenshots";
    QDir().mkpath(folder);
    window.grab().save(folder + "/" + name + ".png");
}

// A missing child is recorded as a non-fatal failure that names the object, and the test carries
// on; the pointer is returned as findChild gave it.
template <typename Widget>
Widget* Find(QWidget& window, const char* name) {
    Widget* widget = window.findChild<Widget*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

// Clears the field with real key events rather than setText, so the dialog's editing handlers run
// as they would for a user; an empty text leaves the field empty.
void Retype(QLineEdit* edit, const QString& text) {
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

// The dialog starts from the network modem on port 9, and the port label shows it in lower case.
// The cases run in order on the same open dialog. Each refused press must leave it visible with
// the reason in LblDeviceError, and only the last case is accepted.
TEST(DeviceDialogTest, WrongEntriesKeepTheDialogOpenWithTheReason) {
    DeviceDialog dialog({"Network Modem", 9, 9600, "AT&FE0V1&C1&D2"});
    dialog.show();
    EXPECT_EQ(Find<QLabel>(dialog, "LblPortTarget")->text(), "network modem");
    Grab(dialog, "telephony-device-dialog");

    struct Case {
        const char* name;
        const char* speed;
        const char* init;
        // The reason only has to appear somewhere in the error label's text.
        const char* reason;  // nullptr: accepted
    } cases[] = {
        {"", "9600", "ATZ", "needs a name"},
        {"Office modem", "nine", "ATZ", "speed"},
        {"Office modem", "19200", "Z", "must start with AT"},
        {"Office modem", "19200", "ATZ^M", nullptr},
    };
    // Every case sets all three fields, so a value left over from an earlier case never decides
    // the outcome.
    for (const Case& c : cases) {
        Retype(Find<QLineEdit>(dialog, "TxtDeviceName"), c.name);
        Find<QComboBox>(dialog, "CmbDeviceSpeed")->setCurrentText(c.speed);
        Retype(Find<QLineEdit>(dialog, "TxtInitCommand"), c.init);
        QTest::mouseClick(Find<QPushButton>(dialog, "CmdOK"), Qt::LeftButton);
        QLabel* error = Find<QLabel>(dialog, "LblDeviceError");
        if (c.reason) {
            EXPECT_TRUE(dialog.isVisible()) << c.reason;
            EXPECT_TRUE(error->text().contains(c.reason)) << error->text().toStdString();
        } else {
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
        }
    }
    // After acceptance, Device() returns the last values typed, and the port is the one passed in
    // because nothing here edits it.
    const ModemDevice device = dialog.Device();
    EXPECT_EQ(device.name, "Office modem");
    EXPECT_EQ(device.speed, 19200);
    EXPECT_EQ(device.init, "ATZ^M");
    EXPECT_EQ(device.port, 9);
}

// One location, "Default Location", with no prefix, tone dialling and no call-waiting code, is
// current at index 0, so the preview is just ATDT and the number.
TEST(LocationDialogTest, ShowsTheNumberAsDialledAndRefusesOddCodes) {
    LocationDialog dialog({{"Default Location", "", false, ""}}, 0, "555-9678");
    dialog.show();
    QLabel* dialString = Find<QLabel>(dialog, "LblDialString");
    EXPECT_EQ(dialString->text(), "ATDT555-9678");

    // A new location is added and selected, so the typed name shows in the location combo box.
    QTest::mouseClick(Find<QPushButton>(dialog, "CmdNewLocation"), Qt::LeftButton);
    Retype(Find<QLineEdit>(dialog, "TxtLocationName"), "Office");
    QTest::keyClicks(Find<QLineEdit>(dialog, "TxtOutsidePrefix"), "9");
    QTest::keyClicks(Find<QLineEdit>(dialog, "TxtCallWaiting"), "*70");
    Find<QRadioButton>(dialog, "OptPulse")->click();
    // Pulse turns ATDT into ATDP, and the prefix and the call-waiting code are each followed by a
    // comma: ATDP + "9," + "*70," + "555-9678".
    EXPECT_EQ(dialString->text(), "ATDP9,*70,555-9678");
    EXPECT_EQ(Find<QComboBox>(dialog, "CmbLocation")->currentText(), "Office");
    Grab(dialog, "telephony-location-dialog");

    // keyClicks appends, so the prefix becomes "9;ATZ". The preview then shows a placeholder, and
    // OK is refused with the reason in LblLocationError.
    QTest::keyClicks(Find<QLineEdit>(dialog, "TxtOutsidePrefix"), ";ATZ");
    EXPECT_EQ(dialString->text(), "(cannot be dialled)");
    QTest::mouseClick(Find<QPushButton>(dialog, "CmdOK"), Qt::LeftButton);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(Find<QLabel>(dialog, "LblLocationError")->text().contains("outside-line prefix"));

    // With the prefix back to "9", OK accepts, and the new location becomes the second entry and
    // the current one.
    Retype(Find<QLineEdit>(dialog, "TxtOutsidePrefix"), "9");
    QTest::mouseClick(Find<QPushButton>(dialog, "CmdOK"), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    ASSERT_EQ(dialog.Locations().size(), 2u);
    EXPECT_EQ(dialog.CurrentIndex(), 1);
    const DialingLocation& office = dialog.Locations()[1];
    EXPECT_EQ(office.outsidePrefix, "9");
    EXPECT_EQ(office.callWaiting, "*70");
    EXPECT_TRUE(office.pulse);
}

// The telephony layer's own entry points store what the dialogs accept, in the file every
// program shares; the program's own INI file is left alone.
TEST(TelephonyDialogsTest, AcceptedDialogsAreStoredAndCancelledOnesAreNot) {
    // PrivateIni sends all INI reads and writes to a temporary folder for this test. shared reads
    // a key from the shared lines file, allowing up to 255 characters.
    test::PrivateIni ini;
    auto shared = [](const char* section, const char* key) { return ReadIniKeyIn(LinesIniPath(), section, key, 255); };
    // With no system ports, the only device offered is the built-in network modem.
    ModemTelephony telephony([] { return std::vector<std::string>{}; });
    // ShowDeviceDialog and ShowLocationDialog block until their dialog closes. The zero-delay
    // timer therefore runs fill from inside the dialog's own event loop, where activeModalWidget
    // is that dialog. The ASSERT only leaves the lambda, not the test.
    auto answer = [](std::function<void(QWidget&)> fill) {
        QTimer::singleShot(0, [fill] {
            QWidget* dialog = QApplication::activeModalWidget();
            ASSERT_NE(dialog, nullptr);
            fill(*dialog);
        });
    };

    // Cancelling must write nothing, so Device1 has no name in the shared file.
    answer([](QWidget& dialog) { QTest::mouseClick(Find<QPushButton>(dialog, "CmdCancel"), Qt::LeftButton); });
    telephony.ShowDeviceDialog();
    EXPECT_TRUE(shared("Device1", "Name").empty());

    // The default device is renamed and accepted. It keeps port 9 and becomes the stored current
    // device, by name.
    answer([](QWidget& dialog) {
        Retype(Find<QLineEdit>(dialog, "TxtDeviceName"), "Demo line");
        QTest::mouseClick(Find<QPushButton>(dialog, "CmdOK"), Qt::LeftButton);
    });
    telephony.ShowDeviceDialog();
    EXPECT_EQ(telephony.ListDevices(), (std::vector<std::string>{"Demo line"}));
    EXPECT_EQ(telephony.CurrentDevice(), 0);
    EXPECT_EQ(shared("Device1", "Port"), "9");
    EXPECT_EQ(shared("Telephony", "CurrentDevice"), "Demo line");

    answer([](QWidget& dialog) {
        QTest::mouseClick(Find<QPushButton>(dialog, "CmdNewLocation"), Qt::LeftButton);
        Retype(Find<QLineEdit>(dialog, "TxtLocationName"), "Office");
        QTest::keyClicks(Find<QLineEdit>(dialog, "TxtOutsidePrefix"), "9");
        QTest::mouseClick(Find<QPushButton>(dialog, "CmdOK"), Qt::LeftButton);
    });
    // The number is only used for the dialog's preview.
    telephony.ShowLocationDialog("555-9678");
    int current = -1;
    EXPECT_EQ(telephony.ListLocations(current), (std::vector<std::string>{"Default Location", "Office"}));
    EXPECT_EQ(current, 1);
    EXPECT_EQ(shared("Location2", "OutsidePrefix"), "9");
    EXPECT_EQ(shared("Telephony", "CurrentLocation"), "Office");
    // Every write went to the shared file, so the program's own INI file was never created.
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(IniFilePath())));
}

}  // namespace
}  // namespace zorv
