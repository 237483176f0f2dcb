// Devices and locations in the shared lines.INI, and the dial command a location makes.
#include <gtest/gtest.h>

#include "platform/comm/PlatformIni.h"
#include "platform/telephony/ModemTelephony.h"
#include "platform/telephony/TelephonyConfig.h"
#include "tests/platform/comm/FakeSystemDevices.h"
#include "tests/platform/telephony/TelephonyTestKit.h"

namespace zorv {
namespace {

using test::PrivateIni;

// The dial command is ATDT or ATDP, then the prefix and call-waiting code each followed by one
// comma, then the number. A prefix that already ends in a comma gets no second one. Parentheses
// and spaces are dropped ("(8) 1" gives 81), and letters are upper-cased (9w gives 9W). Over the
// network, only the tone or pulse choice and the number remain.
TEST(DialCommandTest, LocationRulesGoInFrontOfTheNumber) {
    // A network line has neither an outside line nor call waiting: only the number.
    struct Case {
        DialingLocation location;
        const char* expected;
        const char* overNetwork;
    } cases[] = {
        {{"Home", "", false, ""}, "ATDT555-9678", "ATDT555-9678"},
        {{"Office", "9", false, ""}, "ATDT9,555-9678", "ATDT555-9678"},
        {{"Office", "9,", false, ""}, "ATDT9,555-9678", "ATDT555-9678"},
        {{"Old line", "", true, "*70"}, "ATDP*70,555-9678", "ATDP555-9678"},
        {{"Hotel", "9", false, "*70"}, "ATDT9,*70,555-9678", "ATDT555-9678"},
        {{"Written out", "(8) 1", false, "1170"}, "ATDT81,1170,555-9678", "ATDT555-9678"},
        {{"Wait", "9w", false, ""}, "ATDT9W,555-9678", "ATDT555-9678"},
    };
    // Each location is checked twice against the same number: once for a dial-up line and once for
    // the network.
    for (const Case& c : cases) {
        EXPECT_EQ(DialCommand(c.location, "555-9678"), c.expected) << c.location.name;
        EXPECT_EQ(DialCommand(c.location, "555-9678", true), c.overNetwork) << c.location.name;
    }
}

// CheckLocation returns an empty string when it accepts a location and a reason when it refuses
// one. Digits, '-', '*' and '#' pass. A ';', a carriage return, letters and "+++" are refused.
TEST(DialCommandTest, CodesThatCouldSmuggleCommandsAreRefused) {
    struct Case {
        const char* prefix;
        const char* callWaiting;
        bool accepted;
    } cases[] = {
        {"9", "*70", true},     {"1-800", "#31#", true}, {"", "", true},
        {"9;", "", false},      // ends the dial command, back to command mode
        {"9\rATH", "", false},  // a second command line
        {"", "*70;ATZ", false}, {"ABC", "", false},      {"9+++", "", false},
    };
    // The name is fixed; only the prefix and the call-waiting code vary from case to case.
    for (const Case& c : cases) {
        const std::string why = CheckLocation(DialingLocation{"Here", c.prefix, false, c.callWaiting});
        EXPECT_EQ(why.empty(), c.accepted) << c.prefix << " / " << c.callWaiting << ": " << why;
    }
    // CheckNumber refuses a ';' or a carriage return, but it accepts a host:port address made of
    // digits, dots and a colon.
    EXPECT_FALSE(CheckNumber("555;ATZ").empty());
    EXPECT_FALSE(CheckNumber("555\r").empty());
    EXPECT_TRUE(CheckNumber("127.0.0.1:2323").empty());
}

// CheckDevice refuses an empty name, ports 0 and 256, a speed of 12, and an init string that does
// not start with AT. An empty init string passes. The two characters "^M" are accepted where a raw
// carriage return is not.
TEST(DeviceCheckTest, RefusesWhatNoPortOrModemTakes) {
    struct Case {
        ModemDevice device;
        bool accepted;
    } cases[] = {
        {{"Network Modem", 9, 9600, "AT&FE0V1&C1&D2"}, true},
        {{"Fast", 1, 115200, "ATZ^M"}, true},
        {{"No init", 1, 9600, ""}, true},
        {{"", 1, 9600, "ATZ"}, false},
        {{"Port 0", 0, 9600, "ATZ"}, false},
        {{"Port 256", 256, 9600, "ATZ"}, false},
        {{"Odd speed", 1, 12, "ATZ"}, false},
        {{"Not AT", 1, 9600, "XYZ"}, false},
        {{"Raw CR", 1, 9600, "ATZ\rATH"}, false},
    };
    // An empty result from CheckDevice means the device is accepted.
    for (const Case& c : cases) EXPECT_EQ(CheckDevice(c.device).empty(), c.accepted) << c.device.name;
}

// With no Ports section, the built-in table is used, and only ports the system lists are offered
// after the network modem. /dev/ttyS1 becomes port 2, while /dev/ttyUSB7 is left out because the
// built-in table lacks it.
TEST(TelephonyConfigTest, OutOfTheBoxTheNetworkModemComesFirstThenSerialPortsThatExist) {
    PrivateIni ini;
    // No port table: the built-in one (ttyS0-3 and the network modem on 9).
    auto none = [] { return std::vector<std::string>{}; };
    auto devices = LoadDevices(none);
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].name, "Network Modem");
    EXPECT_EQ(devices[0].port, 9);
    EXPECT_EQ(devices[0].init, kDefaultInit);

    auto ttyS1 = [] { return std::vector<std::string>{"/dev/ttyS1", "/dev/ttyUSB7"}; };
    devices = LoadDevices(ttyS1);
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[1].name, "Serial Modem on /dev/ttyS1");
    EXPECT_EQ(devices[1].port, 2);

    // A table of its own: only its ports count, the network modem wherever it is.
    WriteIniKey("Ports", "3", "/dev/ttyUSB7");
    WriteIniKey("Ports", "5", "net");
    WriteIniKey("Ports", "6", "/dev/ttyS1");
    // With a table of its own, only the listed ports that exist are offered. They come in the
    // order 5 ("net"), 3, 6: the network modem first, then the rest by port number.
    devices = LoadDevices(ttyS1);
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[0].port, 5);
    EXPECT_EQ(devices[1].port, 3);
    EXPECT_EQ(devices[2].port, 6);
}

// An offered serial modem is named with what the system says of its device, so the
// main window's list tells one adapter from another.
TEST(TelephonyConfigTest, OfferedSerialModemsSayWhatTheDeviceIs) {
    // The fake system devices describe the USB adapter but not the built-in port, so only the USB
    // entry gets the parenthesised details.
    PrivateIni ini;
    test::FakeSystemDevices system;
    const std::string usb = system.dev + "/ttyUSB0";
    const std::string builtIn = system.dev + "/ttyS0";
    // This port table is written to the shared lines file, not the program's own.
    WriteIniKeyIn(LinesIniPath(), "Ports", "1", usb);
    WriteIniKeyIn(LinesIniPath(), "Ports", "2", builtIn);
    // CheckDevice accepts the long descriptive name as a device name.
    const auto devices = LoadDevices([&] { return std::vector<std::string>{usb, builtIn}; });
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].name, "Serial Modem on " + usb + " (FTDI FT232R USB UART, serial A9XK3, by-id " +
                                   test::FakeSystemDevices::kById + ")");
    EXPECT_EQ(devices[1].name, "Serial Modem on " + builtIn);
    EXPECT_EQ(CheckDevice(devices[0]), "");
}

// The lists live in the shared file; a program's own INI file that still has a list
// keeps it: it is read and saved there, and the shared list is not mixed in.
TEST(TelephonyConfigTest, ListsLiveInTheSharedFileUnlessTheProgramsOwnHasOne) {
    auto none = [] { return std::vector<std::string>{}; };
    auto names = [&] {
        std::vector<std::string> list;
        for (const ModemDevice& device : LoadDevices(none)) list.push_back(device.name);
        return list;
    };
    // Each pass gets its own PrivateIni, so the two scenarios start from empty folders. With a
    // list in the program's own file, only "Own" is read, the save goes there, and the shared list
    // keeps "Shared A". Without one, the save replaces the shared list, and the own file gains
    // nothing.
    for (const bool ownList : {false, true}) {
        SCOPED_TRACE(ownList ? "own list" : "shared list only");
        PrivateIni ini;
        WriteIniKeyIn(LinesIniPath(), "Device1", "Name", "Shared A");
        WriteIniKeyIn(LinesIniPath(), "Device2", "Name", "Shared B");
        if (ownList) WriteIniKey("Device1", "Name", "Own");
        const std::vector<std::string> before =
            ownList ? std::vector<std::string>{"Own"} : std::vector<std::string>{"Shared A", "Shared B"};
        EXPECT_EQ(names(), before);

        ASSERT_TRUE(SaveDevices({{"Saved", 2, 9600, "ATZ"}}));
        EXPECT_EQ(names(), std::vector<std::string>{"Saved"});
        const std::string savedIn = ownList ? IniFilePath() : LinesIniPath();
        const std::string otherFile = ownList ? LinesIniPath() : IniFilePath();
        EXPECT_EQ(ReadIniKeyIn(savedIn, "Device1", "Name", 255), "Saved");
        EXPECT_EQ(ReadIniKeyIn(otherFile, "Device1", "Name", 255), ownList ? "Shared A" : "");
    }
}

// Saving one device after three leaves only "C" loaded, so the old Device2 and Device3 entries are
// no longer read.
TEST(TelephonyConfigTest, ConfiguredListsRoundTripAndAShorterListEndsTheOldOne) {
    PrivateIni ini;
    const std::vector<ModemDevice> three{{"A", 1, 9600, "ATZ"}, {"B", 2, 19200, "AT&F"}, {"C", 9, 2400, ""}};
    ASSERT_TRUE(SaveDevices(three));
    auto none = [] { return std::vector<std::string>{}; };
    auto loaded = LoadDevices(none);
    ASSERT_EQ(loaded.size(), 3u);
    EXPECT_EQ(loaded[1].name, "B");
    EXPECT_EQ(loaded[1].port, 2);
    EXPECT_EQ(loaded[1].speed, 19200);
    EXPECT_EQ(loaded[1].init, "AT&F");

    ASSERT_TRUE(SaveDevices({three[2]}));
    loaded = LoadDevices(none);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].name, "C");

    // Locations round-trip with their pulse flag, prefix and call-waiting code.
    ASSERT_TRUE(SaveLocations({{"Home", "", false, ""}, {"Office", "9", true, "*70"}}));
    const auto locations = LoadLocations();
    ASSERT_EQ(locations.size(), 2u);
    EXPECT_EQ(locations[1].outsidePrefix, "9");
    EXPECT_TRUE(locations[1].pulse);
    EXPECT_EQ(locations[1].callWaiting, "*70");
    EXPECT_FALSE(locations[0].pulse);
}

// The inner scope ends the first ModemTelephony before a second one reads the files. The choices
// of "Office" and "B" are kept there, while the unknown names "Nowhere" and "Z" change neither
// choice nor the device list.
TEST(TelephonyConfigTest, ChoicesAreRememberedAndUnknownNamesChangeNothing) {
    PrivateIni ini;
    ASSERT_TRUE(SaveLocations({{"Home", "", false, ""}, {"Office", "9", false, ""}}));
    ASSERT_TRUE(SaveDevices({{"A", 1, 9600, "ATZ"}, {"B", 2, 9600, "ATZ"}}));
    {
        ModemTelephony telephony;
        int current = -1;
        EXPECT_EQ(telephony.ListLocations(current), (std::vector<std::string>{"Home", "Office"}));
        EXPECT_EQ(current, 0);
        EXPECT_EQ(telephony.CurrentDevice(), 0);
        telephony.ChooseLocation("Office");
        telephony.ChooseDevice("B");
        telephony.ChooseLocation("Nowhere");
        telephony.ChooseDevice("Z");
    }
    ModemTelephony later;
    int current = -1;
    later.ListLocations(current);
    EXPECT_EQ(current, 1);
    EXPECT_EQ(later.CurrentDevice(), 1);
    EXPECT_EQ(later.ListDevices(), (std::vector<std::string>{"A", "B"}));
}

// With empty files and no system ports, there is one default location, which is current, and the
// network modem.
TEST(TelephonyConfigTest, WithoutAnyConfigurationThereIsTheDefaultLocation) {
    PrivateIni ini;
    ModemTelephony telephony([] { return std::vector<std::string>{}; });
    int current = -1;
    EXPECT_EQ(telephony.ListLocations(current), (std::vector<std::string>{"Default Location"}));
    EXPECT_EQ(current, 0);
    EXPECT_EQ(telephony.ListDevices(), (std::vector<std::string>{"Network Modem"}));
}

}  // namespace
}  // namespace zorv
