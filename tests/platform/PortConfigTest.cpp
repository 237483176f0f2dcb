// The port table and phone book read from the INI file.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "config/IniFile.h"
#include "platform/comm/PortConfig.h"
#include "util/Error.h"

namespace zorv::test {
namespace {

// Each test gets a temporary folder of its own as the INI directory, so it starts with no INI file
// at all; TearDown points the directory back to "" before the folder is removed with the fixture.
class PortConfigTest : public ::testing::Test {
protected:
    void SetUp() override { SetIniDirectory(dir.path().toStdString()); }
    void TearDown() override { SetIniDirectory(""); }
    QTemporaryDir dir;
};

// With no port table in the INI, ports 1 to 4 map to /dev/ttyS0 to /dev/ttyS3 (port n to
// ttyS(n-1)), kDefaultNetModemPort leads to the network modem, and every other number tried
// throws.
TEST_F(PortConfigTest, WithoutATableFourSerialPortsAndTheNetworkModem) {
    EXPECT_EQ(ResolvePortFromIni(1).device, "/dev/ttyS0");
    EXPECT_EQ(ResolvePortFromIni(4).device, "/dev/ttyS3");
    EXPECT_EQ(ResolvePortFromIni(kDefaultNetModemPort).kind, PortTarget::Kind::NetModem);
    // Streaming the port into the failure message shows which of the refused numbers got through.
    for (int port : {0, 5, 8, 10}) EXPECT_THROW(ResolvePortFromIni(port), Error) << port;
    const NetModemConfig modem = ResolvePortFromIni(kDefaultNetModemPort).modem;
    // ASSERT comes first because at() below would throw on a missing entry.
    ASSERT_EQ(modem.phoneBook.count("5559678"), 1u);
    EXPECT_EQ(modem.phoneBook.at("5559678").host, "127.0.0.1");
    EXPECT_EQ(modem.phoneBook.at("5559678").port, 2323);
    EXPECT_TRUE(modem.phoneBook.at("5559678").telnet);
}

// Writing any key into kPortsSection replaces the whole default table, so unlisted port 2 is
// refused.
TEST_F(PortConfigTest, TableAndPhoneBookEntriesAreTaken) {
    WriteIniKey(kPortsSection, "1", "/dev/ttyUSB0");
    WriteIniKey(kPortsSection, "3", "NET");
    // The number is stored as "5551234" because its punctuation is dropped; ",raw" turns telnet
    // off and ":2300" sets the port.
    WriteIniKey(kPhoneBookSection, "555-1234", "bbs.example.org:2300,raw");
    // A bare host with no port or mode gets port 23.
    WriteIniKey(kPhoneBookSection, "5559678", "10.0.0.5");
    // -1 is accepted for AnswerPort and comes back unchanged.
    WriteIniKey(kNetModemSection, "AnswerPort", "-1");
    WriteIniKey(kNetModemSection, "AnswerMode", "raw");

    EXPECT_EQ(ResolvePortFromIni(1).device, "/dev/ttyUSB0");
    EXPECT_THROW(ResolvePortFromIni(2), Error);  // a table replaces the defaults
    const PortTarget net = ResolvePortFromIni(3);
    ASSERT_EQ(net.kind, PortTarget::Kind::NetModem);
    const auto& book = net.modem.phoneBook;
    ASSERT_EQ(book.count("5551234"), 1u);
    EXPECT_EQ(book.at("5551234").host, "bbs.example.org");
    EXPECT_EQ(book.at("5551234").port, 2300);
    EXPECT_FALSE(book.at("5551234").telnet);
    EXPECT_EQ(book.at("5559678").host, "10.0.0.5");
    EXPECT_EQ(book.at("5559678").port, 23);
    EXPECT_EQ(net.modem.answerPort, -1);
    EXPECT_FALSE(net.modem.answerTelnet);
    EXPECT_EQ(net.modem.answerAddress, "127.0.0.1");  // loopback unless an address is given
}

// A value that is there but cannot be read (a comment after it, a slip) is refused with
// the key named; it never becomes the default, least of all the answering address.
TEST_F(PortConfigTest, UnreadableNetworkModemSettingsAreRefusedNamingTheKey) {
    // A taken case must resolve without throwing; any other case must throw InvalidPropertyValue
    // naming the written line.
    struct Case {
        const char* section;
        const char* key;
        const char* value;
        bool taken;
    };
    // Trailing "; ..." comments make a value unreadable, while a key that itself starts with ";"
    // is skipped as a comment line. AnswerAddress takes only numeric IPv4 or IPv6, not "localhost"
    // or a partial address. AnswerPort above 65535 is refused, RingSeconds must be above 0, and
    // phone-book keys must be a number, so "BBS" is refused.
    const Case cases[] = {
        {kNetModemSection, "AnswerAddress", "127.0.0.1   ; loopback only", false},
        {kNetModemSection, "AnswerAddress", "localhost", false},
        {kNetModemSection, "AnswerAddress", "127.0.0", false},
        {kNetModemSection, "AnswerAddress", "::1", true},
        {kNetModemSection, "AnswerAddress", "0.0.0.0", true},
        {kNetModemSection, "AnswerPort", "6417      ; TCP port", false},
        {kNetModemSection, "AnswerPort", "70000", false},
        {kNetModemSection, "AnswerPort", "6417", true},
        {kNetModemSection, "AnswerMode", "telnet ; or raw", false},
        {kNetModemSection, "RingSeconds", "0", false},
        {kNetModemSection, "RingSeconds", "2", true},
        {kPhoneBookSection, "5559678", "127.0.0.1:2323,telnet ; the demo BBS", false},
        {kPhoneBookSection, "5550000", "bad host:23", false},
        {kPhoneBookSection, "5550001", "host:0", false},
        {kPhoneBookSection, "BBS", "host:23", false},
        {kPhoneBookSection, "555-0002", "host:23,raw", true},
        {kPhoneBookSection, "; 555-0003", "a comment, not an entry", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        // A fresh folder per case keeps an earlier case's key out of this one.
        QTemporaryDir fresh;
        SetIniDirectory(fresh.path().toStdString());
        WriteIniKey(c.section, c.key, c.value);
        // The port table still says where the port leads.
        EXPECT_EQ(ResolvePortKindFromIni(kDefaultNetModemPort).kind, PortTarget::Kind::NetModem);
        if (c.taken) {
            EXPECT_NO_THROW(ResolvePortFromIni(kDefaultNetModemPort));
            continue;
        }
        // try/catch instead of EXPECT_THROW, so the error number and text can be checked.
        try {
            ResolvePortFromIni(kDefaultNetModemPort);
            ADD_FAILURE() << "taken";
        } catch (const Error& error) {
            EXPECT_EQ(error.number(), ErrorNumber::InvalidPropertyValue);
            // For the port case, the text must contain "[" followed by kNetModemSection, then "]
            // AnswerPort=70000".
            const std::string named = std::string("[") + c.section + "] " + c.key + "=" + c.value;
            EXPECT_NE(error.description().find(named), std::string::npos) << error.description();
        }
    }
}

}  // namespace
}  // namespace zorv::test
