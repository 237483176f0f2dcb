// The port table and phone book: read from the shared lines.INI, or from the program's own
// INI file where that still holds the section.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>

#include "config/IniFile.h"
#include "platform/comm/PlatformIni.h"
#include "platform/comm/PortConfig.h"
#include "util/Error.h"

namespace zorv::test {
namespace {

class PortConfigTest : public ::testing::Test {
protected:
    void SetUp() override { SetIniDirectory(dir.path().toStdString()); }
    void TearDown() override { SetIniDirectory(""); }
    QTemporaryDir dir;
};

TEST_F(PortConfigTest, WithoutATableFourSerialPortsAndTheNetworkModem) {
    EXPECT_EQ(ResolvePortFromIni(1).device, "/dev/ttyS0");
    EXPECT_EQ(ResolvePortFromIni(4).device, "/dev/ttyS3");
    EXPECT_EQ(ResolvePortFromIni(kDefaultNetModemPort).kind, PortTarget::Kind::NetModem);
    for (int port : {0, 5, 8, 10}) EXPECT_THROW(ResolvePortFromIni(port), Error) << port;
    const NetModemConfig modem = ResolvePortFromIni(kDefaultNetModemPort).modem;
    ASSERT_EQ(modem.phoneBook.count("5559678"), 1u);
    EXPECT_EQ(modem.phoneBook.at("5559678").host, "127.0.0.1");
    EXPECT_EQ(modem.phoneBook.at("5559678").port, 2323);
    EXPECT_TRUE(modem.phoneBook.at("5559678").telnet);
}

TEST_F(PortConfigTest, TableAndPhoneBookEntriesAreTaken) {
    WriteIniKey(kPortsSection, "1", "/dev/ttyUSB0");
    WriteIniKey(kPortsSection, "3", "NET");
    WriteIniKey(kPhoneBookSection, "555-1234", "bbs.example.org:2300,raw");
    WriteIniKey(kPhoneBookSection, "5559678", "10.0.0.5");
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
    struct Case {
        const char* section;
        const char* key;
        const char* value;
        bool taken;
    };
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
        QTemporaryDir fresh;
        SetIniDirectory(fresh.path().toStdString());
        WriteIniKey(c.section, c.key, c.value);
        // The port table still says where the port leads.
        EXPECT_EQ(ResolvePortKindFromIni(kDefaultNetModemPort).kind, PortTarget::Kind::NetModem);
        if (c.taken) {
            EXPECT_NO_THROW(ResolvePortFromIni(kDefaultNetModemPort));
            continue;
        }
        try {
            ResolvePortFromIni(kDefaultNetModemPort);
            ADD_FAILURE() << "taken";
        } catch (const Error& error) {
            EXPECT_EQ(error.number(), ErrorNumber::InvalidPropertyValue);
            const std::string named = std::string("[") + c.section + "] " + c.key + "=" + c.value;
            EXPECT_NE(error.description().find(named), std::string::npos) << error.description();
        }
    }
}

// Every program reads the platform's sections from lines.INI; a program's own INI file
// that still has one of them (as each had before) keeps it, and that section is taken
// whole from there: an entry the own file lacks is not looked up in the shared file.
TEST_F(PortConfigTest, SectionsComeFromTheSharedFileUnlessTheProgramsOwnHasThem) {
    const std::string shared =
        "[Ports]\r\n1=/dev/shared1\r\n2=net\r\n"
        "[PhoneBook]\r\n5551000=shared.example:23\r\n"
        "[NetModem]\r\nAnswerPort=7001\r\n";
    const std::string own =
        "[Ports]\r\n1=/dev/own1\r\n3=net\r\n"
        "[PhoneBook]\r\n5551000=own.example:23\r\n"
        "[NetModem]\r\nAnswerPort=7002\r\n";
    struct Case {
        const char* what;
        std::string shared;
        std::string own;
        const char* port1;  // "" when port 1 is not in the table
        int netPort;        // where the network modem is
        const char* host;   // of 5551000, "" when the phone book has no such entry
        int answerPort;
    };
    const Case cases[] = {
        {"shared only", shared, "", "/dev/shared1", 2, "shared.example", 7001},
        {"own only", "", own, "/dev/own1", 3, "own.example", 7002},
        {"both: the own file wins", shared, own, "/dev/own1", 3, "own.example", 7002},
        {"both, the own file has the port table only", shared, "[Ports]\r\n3=net\r\n", "", 3, "shared.example", 7001},
        {"both, the own file has the phone book only", shared, "[PhoneBook]\r\n5552000=other:23\r\n", "/dev/shared1", 2,
         "", 7001},
        {"an empty own section still wins", shared, "[Ports]\r\n[NetModem]\r\n", "/dev/ttyS0", kDefaultNetModemPort,
         "shared.example", 6400},
        {"neither", "", "", "/dev/ttyS0", kDefaultNetModemPort, "", 6400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir fresh;
        SetIniDirectory(fresh.path().toStdString());
        if (!c.shared.empty()) std::ofstream(LinesIniPath(), std::ios::binary) << c.shared;
        if (!c.own.empty()) std::ofstream(IniFilePath(), std::ios::binary) << c.own;
        if (*c.port1) {
            EXPECT_EQ(ResolvePortKindFromIni(1).device, c.port1);
        } else {
            EXPECT_THROW(ResolvePortKindFromIni(1), Error);
        }
        const PortTarget net = ResolvePortFromIni(c.netPort);
        ASSERT_EQ(net.kind, PortTarget::Kind::NetModem);
        const auto entry = net.modem.phoneBook.find("5551000");
        EXPECT_EQ(entry == net.modem.phoneBook.end() ? "" : entry->second.host, c.host);
        EXPECT_EQ(net.modem.answerPort, c.answerPort);
    }
}

// A setting that cannot be read names the file it was read from.
TEST_F(PortConfigTest, AnUnreadableSettingNamesItsFile) {
    std::ofstream(LinesIniPath(), std::ios::binary) << "[NetModem]\r\nAnswerMode=fast\r\n";
    for (const bool own : {false, true}) {
        SCOPED_TRACE(own ? "own file" : "shared file");
        if (own) std::ofstream(IniFilePath(), std::ios::binary) << "[NetModem]\r\nAnswerMode=slow\r\n";
        try {
            NetModemConfigFromIni();
            ADD_FAILURE() << "taken";
        } catch (const Error& error) {
            const std::string named = (own ? IniFilePath() : LinesIniPath()) + ": [NetModem] AnswerMode=";
            EXPECT_EQ(error.description().rfind(named, 0), 0u) << error.description();
        }
    }
}

}  // namespace
}  // namespace zorv::test
