// What a port list says of each device, from a made-up sysfs and by-id tree.
#include <gtest/gtest.h>

#include <fstream>

#include "config/IniFile.h"
#include "platform/comm/PlatformIni.h"
#include "platform/comm/PortDescription.h"
#include "tests/platform/comm/FakeSystemDevices.h"

namespace zorv::test {
namespace {

// Each case is checked against what the fake tree in FakeSystemDevices provides. A USB device gets
// its product, serial number and by-id name. The by-id link is described by the device it resolves
// to, then that device's details. ttyS0 and the absent ttyUSB9 both give an empty string.
TEST(PortDescription, SaysWhatTheSystemKnowsOfEachDevice) {
    FakeSystemDevices system;
    const std::string byId = system.dev + "/serial/by-id/" + FakeSystemDevices::kById;
    struct Case {
        std::string device;
        std::string said;
    } cases[] = {
        {system.dev + "/ttyUSB0", std::string("FTDI FT232R USB UART, serial A9XK3, by-id ") + FakeSystemDevices::kById},
        // A stable name is followed to the device it leads to.
        {byId, system.dev + "/ttyUSB0, FTDI FT232R USB UART, serial A9XK3"},
        {system.dev + "/ttyACM0", "Acme V.92?[2J"},
        {system.dev + "/ttyS0", ""},
        {system.dev + "/ttyUSB9", ""},  // not there
    };
    // Streaming the device path into the failure message names the case that failed.
    for (const Case& c : cases) EXPECT_EQ(DescribeSerialDevice(c.device), c.said) << c.device;
}

TEST(PortDescription, TheListingNamesItsFileAndEachPortsDevice) {
    FakeSystemDevices system;
    QTemporaryDir config;
    // LinesIniPath now points into the empty temporary folder, so no file exists yet and the
    // built-in table is listed.
    SetIniDirectory(config.path().toStdString());
    const std::string builtIn = "The built-in port table (no [Ports] entries in " + LinesIniPath() + "):\n";
    // `rfind` from position 0 only matches at the start, so this checks that the listing begins
    // with the built-in header.
    EXPECT_EQ(PortTableListing().rfind(builtIn, 0), 0u);

    // The entries are written out of order and include the key x. The expected listing sorts them
    // 1, 2, 3 and leaves x out. Port 2 shows as a network modem, and the by-id entry gets its
    // target in parentheses. ttyS0 gets no parentheses because its description is empty.
    std::ofstream(LinesIniPath()) << "[Ports]\n2=net\n1=" << system.dev << "/serial/by-id/" << FakeSystemDevices::kById
                                  << "\n3=" << system.dev << "/ttyS0\nx=/dev/ttyS1\n";
    EXPECT_EQ(PortTableListing(), "The port table of " + LinesIniPath() + ":\n  1 " + system.dev + "/serial/by-id/" +
                                      FakeSystemDevices::kById + " (" + system.dev +
                                      "/ttyUSB0, FTDI FT232R USB UART, serial A9XK3)\n  2 net (network modem)\n  3 " +
                                      system.dev + "/ttyS0\n");
    // Resetting the folder keeps later tests from reading this test's file.
    SetIniDirectory("");
}

}  // namespace
}  // namespace zorv::test
