// Finding a port that opens, and one with a modem behind it, over a table of ports.
#include "modem/PortSearch.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "modem/LineWait.h"
#include "modem/ModemProfiles.h"
#include "script/results/ResultCodes.h"
#include "tests/support/CleanLibraryState.h"
#include "tests/support/FakeComm.h"
#include "tests/support/TestWorld.h"
#include "util/Error.h"

namespace zorv::test {
namespace {

// Only the ports in `present` open; the modems on the ports in `modems` answer "AT".
class PortRack : public FakeComm {
public:
    using FakeComm::FakeComm;
    // Opening a port not listed in present throws DeviceUnavailable before the fake's state
    // changes; closing always goes through.
    void SetPortOpen(bool open) override {
        if (open && present.count(CommPort()) == 0) throw Error(ErrorNumber::DeviceUnavailable, "Device unavailable");
        FakeComm::SetPortOpen(open);
    }
    void SetOutput(const std::string& data) override {
        FakeComm::SetOutput(data);
        // Only the exact probe 'AT\r' is counted per port. A port listed in modems answers 0.1
        // seconds later with the echo followed by OK.
        if (data == "AT\r") {
            ++probes[CommPort()];
            if (modems.count(CommPort()) != 0) DeliverAfter(0.1, "AT\r\r\nOK\r\n");
        }
    }
    std::set<int> present;
    std::set<int> modems;
    std::map<int, int> probes;
};

class PortSearchTest : public ::testing::Test {
protected:
    CleanLibraryState clean;  // constructed first, destroyed last

    PortSearchTest() { ResetCommSlots(); }
    ~PortSearchTest() override { ResetCommSlots(); }
    TestWorld world;
};

// port is what the search returns, 0 when nothing was found; probes counts the 'AT' probes
// FINDMODEM sends to each port.
struct SearchCase {
    const char* name;
    std::set<int> present;
    std::set<int> modems;
    int firstPort;
    int port;  // returned
    ResultCode code;
    std::map<int, int> probes;  // FINDMODEM's "AT" per port
};

// OPENPORT takes the first port at or above firstPort that opens, treating 0 as 1 and never going
// back below the start. FINDMODEM runs the same search on a second rack. Both set the settings to
// the baud rate and the settings string joined by a comma, even when no port opens.
TEST_F(PortSearchTest, OpenPortAndFindModem) {
    const std::vector<SearchCase> cases = {
        {"first port 0 starts at 1", {1, 2}, {1}, 0, 1, RC_PORT_OPENED, {{1, 1}}},
        {"a port that does not open is passed over", {3, 5}, {3}, 1, 3, RC_PORT_OPENED, {{3, 1}}},
        {"search starts at the first port given", {2, 6}, {2, 6}, 3, 6, RC_PORT_OPENED, {{6, 1}}},
        {"no port at all", {}, {}, 1, 0, RC_NO_PORTS, {}},
        {"first port beyond the last number", {2}, {2}, 10, 0, RC_NO_PORTS, {}},
    };
    for (const SearchCase& c : cases) {
        SCOPED_TRACE(c.name);
        PortRack open(world.pump);
        open.present = c.present;
        EXPECT_EQ(OPENPORT(open, c.firstPort, 9600, "N,8,1"), c.port);
        EXPECT_EQ(GETRESULT(), c.code);
        EXPECT_EQ(open.Settings(), "9600,N,8,1");
        EXPECT_EQ(open.PortOpen(), c.port != 0);

        PortRack find(world.pump);
        find.present = c.present;
        find.modems = c.modems;
        EXPECT_EQ(FINDMODEM(find, c.firstPort, 9600, "N,8,1"), c.port);
        EXPECT_EQ(GETRESULT(), c.code);
        EXPECT_EQ(find.probes, c.probes);
        EXPECT_EQ(find.PortOpen(), c.port != 0);
        if (c.port != 0) {
            EXPECT_EQ(find.CommPort(), c.port);
        }
    }
}

// A port that opens but stays silent is closed, and the search starts again one number above the
// previous start rather than past the silent port. With only port 3 present, starts 1, 2 and 3
// each reach it (three probes) and start 4 finds nothing. With ports 2 and 4, starts 1 and 2 probe
// port 2, and start 3 reaches the modem on 4.
TEST_F(PortSearchTest, FindModemClosesSilentPortsAndTriesThemAgain) {
    const std::vector<SearchCase> cases = {
        // Each new start number finds the silent port 3 again until no port is left.
        {"only a silent port", {3}, {}, 1, 0, RC_NO_PORTS, {{3, 3}}},
        {"a silent port before the modem", {2, 4}, {4}, 1, 4, RC_PORT_OPENED, {{2, 2}, {4, 1}}},
    };
    for (const SearchCase& c : cases) {
        SCOPED_TRACE(c.name);
        PortRack find(world.pump);
        find.present = c.present;
        find.modems = c.modems;
        EXPECT_EQ(FINDMODEM(find, c.firstPort, 2400, "E,7,1"), c.port);
        EXPECT_EQ(GETRESULT(), c.code);
        EXPECT_EQ(find.probes, c.probes);
        EXPECT_EQ(find.PortOpen(), c.port != 0);
    }
}

// The fake refuses the joined settings '9600,X,8,1'. Both searches then return 0 with
// RC_SETTINGS_INVALID, and the only writes made are settings writes, so no port was chosen or
// opened.
TEST_F(PortSearchTest, RejectedSettingsTouchNoPort) {
    PortRack comm(world.pump);
    comm.present = {1};
    comm.RefuseSettings([](const std::string& settings) { return settings == "9600,X,8,1"; });
    for (auto search : {OPENPORT, FINDMODEM}) {
        EXPECT_EQ(search(comm, 1, 9600, "X,8,1"), 0);
        EXPECT_EQ(GETRESULT(), RC_SETTINGS_INVALID);
    }
    // rfind from position 0 can only match at the very start, so this checks a prefix.
    for (const std::string& write : comm.writes()) EXPECT_EQ(write.rfind("Settings=", 0), 0u) << write;
    EXPECT_FALSE(comm.PortOpen());
}

TEST_F(PortSearchTest, ACancelRequestStopsTheSearchBetweenPorts) {
    // A handler run by the search's own event processing asks it to stop before it
    // reaches the port that would open.
    for (auto search : {OPENPORT, FINDMODEM}) {
        PortRack comm(world.pump);
        comm.present = {2};
        comm.modems = {2};
        bool asked = false;
        // The asked flag shows the handler did run, so the cancel comes from it during the search.
        world.pump.After(0, [&] {
            CancelRequested = -1;
            asked = true;
        });
        // The previous round left the request at -1, so it is cleared before each search.
        CancelRequested = 0;
        EXPECT_EQ(search(comm, 1, 9600, "N,8,1"), 0);
        EXPECT_TRUE(asked);
        EXPECT_EQ(GETRESULT(), RC_CANCELED);
        EXPECT_EQ(CancelRequested, -1) << "the request stays for whoever looks next";
        EXPECT_FALSE(comm.PortOpen());
    }
}

// The cancel at 1 second falls inside the wait for port 2's answer, so port 4 is never probed and
// the search ends with no port open.
TEST_F(PortSearchTest, ACancelWhileAModemIsAskedEndsTheSearch) {
    PortRack comm(world.pump);
    comm.present = {2, 4};
    comm.modems = {4};
    world.pump.After(1, [] { CancelRequested = -1; });  // during the silent port's probe
    EXPECT_EQ(FINDMODEM(comm, 1, 9600, "N,8,1"), 0);
    EXPECT_EQ(GETRESULT(), RC_CANCELED);
    EXPECT_EQ(comm.probes, (std::map<int, int>{{2, 1}}));
    EXPECT_FALSE(comm.PortOpen());
}

}  // namespace
}  // namespace zorv::test
