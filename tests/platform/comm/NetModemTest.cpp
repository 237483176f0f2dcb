// The network modem behind the comm control, against TCP peers on 127.0.0.1.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "platform/comm/NetModem.h"
#include "protocols/kermit/KermitParams.h"
#include "tests/platform/comm/CommTestSupport.h"

namespace zorv::test {
namespace {

// Strips telnet commands from what the modem sent, undoing IAC doubling.
std::string TelnetData(const std::string& wire) {
    std::string data;
    for (size_t i = 0; i < wire.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(wire[i]);
        if (c != 255) {
            data += wire[i];
        } else if (i + 1 < wire.size() && static_cast<unsigned char>(wire[i + 1]) == 255) {
            data += wire[++i];
        } else if (i + 1 < wire.size() && static_cast<unsigned char>(wire[i + 1]) >= 251) {
            i += 2;
        } else {
            ++i;
        }
    }
    return data;
}

// A host the modem calls: takes one connection and records what arrives.
struct Host {
    QTcpServer server;
    std::unique_ptr<QTcpSocket> socket;
    std::string got;
    std::string greeting;  // written as soon as the call arrives

    Host() {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            socket.reset(server.nextPendingConnection());
            socket->setParent(nullptr);
            QObject::connect(socket.get(), &QTcpSocket::readyRead, socket.get(),
                             [this] { got += socket->readAll().toStdString(); });
            if (!greeting.empty()) Send(greeting);
        });
    }
    int Port() const { return server.serverPort(); }
    void Send(const std::string& data) { socket->write(data.data(), static_cast<qint64>(data.size())); }
    bool Gone() const { return !socket || socket->state() != QAbstractSocket::ConnectedState; }
};

// A host on a plain socket, for a reader in a thread of its own (SlowReader) that keeps
// reading while the modem blocks to deliver at a hang-up. `receiveBuffer` > 0 makes the
// host's side of the connection take little before it stops the sender.
struct PlainHost {
    explicit PlainHost(int receiveBuffer = 0) {
        listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receiveBuffer > 0) setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener, 1);
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~PlainHost() {
        if (call >= 0) close(call);
        close(listener);
    }
    // The call the modem made (it is waiting once the modem said CONNECT).
    int Take() {
        call = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        return call;
    }
    int listener = -1;
    int call = -1;
    int port = 0;
};

class NetModemTest : public ::testing::Test {
protected:
    void SetUp() override {
        config.phoneBook["5551000"] = NetTarget{"127.0.0.1", host.Port(), false};
        config.phoneBook["5552000"] = NetTarget{"127.0.0.1", host.Port(), true};
        config.answerPort = 0;
        config.answerTelnet = false;
        config.ringIntervalMs = 200;
        comm = std::make_unique<PortComm>(Ports("", config));
        comm->SetEventHandler([this] { events.push_back(comm->EventCode()); });
        comm->SetCommPort(2);
        comm->SetPortOpen(true);
    }

    // Sends a command line and waits for `answer` in what comes back.
    bool Command(const std::string& line, const std::string& answer, double seconds = 5) {
        comm->SetOutput(line + "\r");
        return Hear(answer, seconds);
    }
    bool Hear(const std::string& text, double seconds = 5) {
        const bool found = WaitFor([&] { return (heard += comm->Input()).find(text) != std::string::npos; }, seconds);
        if (found) heard.erase(0, heard.find(text) + text.size());
        return found;
    }
    void Connect(const std::string& number = "5551000") {
        ASSERT_TRUE(Command("ATE0S12=10", "OK"));
        ASSERT_TRUE(Command("ATDT" + number, "CONNECT 9600"));
        ASSERT_TRUE(WaitFor([&] { return host.socket != nullptr; }));
    }

    // Reopens the control with a phone book entry 5553000 for `far` and calls it.
    void CallPlainHost(PlainHost& far) {
        config.phoneBook["5553000"] = NetTarget{"127.0.0.1", far.port, false};
        comm = std::make_unique<PortComm>(Ports("", config));
        comm->SetCommPort(2);
        comm->SetPortOpen(true);
        heard.clear();
        ASSERT_TRUE(Command("ATE0S12=10", "OK"));
        ASSERT_TRUE(Command("ATDT5553000", "CONNECT 9600"));
        ASSERT_GE(far.Take(), 0);
    }

    Host host;
    NetModemConfig config;
    std::unique_ptr<PortComm> comm;
    std::string heard;
    std::vector<int> events;
};

TEST_F(NetModemTest, DialConnectsDataFlowsAndRemoteCloseDropsTheCarrier) {
    EXPECT_FALSE(comm->CDHolding());
    Connect();
    EXPECT_TRUE(comm->CDHolding());
    comm->SetOutput("hello");
    EXPECT_TRUE(WaitFor([&] { return host.got == "hello"; }));
    host.Send("world");
    EXPECT_TRUE(Hear("world"));
    host.Send("last words");
    host.socket->disconnectFromHost();
    EXPECT_TRUE(Hear("last words\r\nNO CARRIER\r\n"));
    EXPECT_FALSE(comm->CDHolding());
    EXPECT_EQ(events, std::vector<int>{COMM_EV_CARRIER_DROP});
    EXPECT_TRUE(Command("AT", "OK"));  // back in command mode
}

// The far end hangs up while an upload waits for its receiver. The modem's own "NO CARRIER"
// reaches the transfer (its "C" starts an XMODEM-CRC send), whose first block goes out as
// the lost carrier is noticed; the handler that closes the port on that news runs inside
// the write, and the transfer must not touch the port or the session it has just lost.
TEST_F(NetModemTest, AHandlerMayCloseThePortWhenTheCallDropsUnderATransfer) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("UP.BIN").toStdString();
    {
        QFile file(QString::fromStdString(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(20000, 'x'));
    }
    Connect();
    comm->SetEventHandler([this] {
        if (comm->EventCode() == COMM_EV_XFER_STATUS && comm->XferStatus() == XFER_CARRIER_LOST)
            comm->SetPortOpen(false);
    });
    comm->SetXferProtocol(XFER_XMODEM_CRC);
    comm->SetUpload(path);
    host.socket->disconnectFromHost();
    EXPECT_TRUE(WaitFor([&] { return !comm->PortOpen(); }));
}

// A call is a TCP connection, which loses nothing: a Kermit transfer over it is told so
// and offers to stream in its Send-Init (WHATAMI), where a serial line's does not.
TEST_F(NetModemTest, AKermitTransferOverACallOffersToStream) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("UP.BIN").toStdString();
    {
        QFile file(QString::fromStdString(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(2000, 'k'));
    }
    Connect();
    comm->SetXferProtocol(XFER_KERMIT);
    comm->SetUpload(path);
    size_t start = std::string::npos;
    ASSERT_TRUE(WaitFor([&] {
        start = host.got.find('\x01');
        return start != std::string::npos && host.got.size() > start + 1 &&
               host.got.size() >= start + 2 + kermit::UnChar(host.got[start + 1]);
    }));
    ASSERT_EQ(host.got[start + 3], 'S');
    // LEN counts SEQ, TYPE, the data and the one-character check of a Send-Init.
    const size_t dataLength = kermit::UnChar(host.got[start + 1]) - 3;
    const kermit::Params offered = kermit::DecodeParams(host.got.substr(start + 4, dataLength));
    EXPECT_TRUE(offered.whatAmI & kermit::kWhatValid);
    EXPECT_TRUE(offered.whatAmI & kermit::kWhatStream);
    comm->SetXferStatus(XFER_ABORT);
}

TEST_F(NetModemTest, RefusedIsBusySilentIsNoAnswerUnknownNameFailsQuickly) {
    // A port nobody listens on refuses the call.
    int closedPort;
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        closedPort = probe.serverPort();
    }
    // The terminal hears the modem's result code alone; the program can show the reason
    // beside it, also once the port is closed.
    ASSERT_TRUE(Command("ATE0S7=1", "OK"));
    EXPECT_TRUE(Command("ATDT127.0.0.1:" + std::to_string(closedPort), "\r\nBUSY\r\n"));
    EXPECT_EQ(comm->LastCallFailure(), "connection refused by 127.0.0.1:" + std::to_string(closedPort));
    comm->SetPortOpen(false);
    EXPECT_EQ(comm->LastCallFailure(), "connection refused by 127.0.0.1:" + std::to_string(closedPort));
    comm->SetPortOpen(true);
    EXPECT_EQ(comm->LastCallFailure(), "");

    // A number the phone book does not hold: NO CARRIER at once.
    ASSERT_TRUE(Command("ATE0S7=1", "OK"));
    EXPECT_TRUE(Command("ATDT9,555-3000", "\r\nNO CARRIER\r\n"));
    EXPECT_EQ(comm->LastCallFailure(), "no phone-book entry for 95553000");

    // A host whose queue of calls is full never answers.
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 0), 0);
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    std::vector<std::unique_ptr<QTcpSocket>> fillers;
    for (int i = 0; i < 3; ++i) {
        fillers.push_back(std::make_unique<QTcpSocket>());
        fillers.back()->connectToHost(QHostAddress::LocalHost, ntohs(address.sin_port));
    }
    Settle(0.2);
    EXPECT_TRUE(Command("ATDT127.0.0.1:" + std::to_string(ntohs(address.sin_port)), "\r\nNO ANSWER\r\n", 4));
    EXPECT_EQ(comm->LastCallFailure(), "");  // each dial starts without the last one's reason
    fillers.clear();
    close(listener);

    ASSERT_TRUE(Command("ATS7=3", "OK"));
    comm->SetOutput("ATDTno-such-host.invalid\r");
    EXPECT_TRUE(WaitFor(
        [&] {
            heard += comm->Input();
            return heard.find("NO CARRIER") != std::string::npos || heard.find("NO ANSWER") != std::string::npos;
        },
        5))
        << heard;
    EXPECT_FALSE(comm->CDHolding());
    if (heard.find("NO CARRIER") != std::string::npos) {
        EXPECT_EQ(comm->LastCallFailure(), "host not found: no-such-host.invalid:23");
    }
}

TEST_F(NetModemTest, EscapeThenHangUpAndDtrDropBothEndTheCall) {
    for (bool byDtr : {false, true}) {
        SCOPED_TRACE(byDtr ? "DTR" : "+++ ATH");
        host.socket.reset();
        Connect();
        if (byDtr) {
            comm->SetDTREnable(false);
            comm->SetDTREnable(true);
        } else {
            Settle(0.3);
            comm->SetOutput("+++");
            ASSERT_TRUE(Hear("OK"));
            EXPECT_TRUE(comm->CDHolding());  // in command mode, the call still stands
            ASSERT_TRUE(Command("ATH", "OK"));
        }
        EXPECT_FALSE(comm->CDHolding());
        EXPECT_TRUE(WaitFor([&] { return host.Gone(); }));
        EXPECT_TRUE(Command("AT", "OK"));
    }
}

TEST_F(NetModemTest, IncomingCallRingsTwiceThenIsAnswered) {
    auto* modem = dynamic_cast<NetModem*>(comm->Line());
    ASSERT_NE(modem, nullptr);
    ASSERT_TRUE(Command("ATE0", "OK"));
    EXPECT_EQ(modem->AnswerPort(), 0);  // S0=0 takes no calls
    ASSERT_TRUE(Command("ATS0=2", "OK"));
    ASSERT_NE(modem->AnswerPort(), 0);
    QTcpSocket caller;
    caller.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(modem->AnswerPort()));
    ASSERT_TRUE(Hear("RING"));
    EXPECT_FALSE(comm->CDHolding());
    ASSERT_TRUE(Hear("RING"));
    ASSERT_TRUE(Hear("CONNECT 9600"));
    EXPECT_EQ(heard.find("RING"), std::string::npos);
    EXPECT_TRUE(comm->CDHolding());
    caller.write("from caller");
    EXPECT_TRUE(Hear("from caller"));
    comm->SetOutput("to caller");
    std::string got;
    EXPECT_TRUE(WaitFor([&] { return (got += caller.readAll().toStdString()) == "to caller"; }));
}

// Calls are taken on the given address only; one that is not an address (a comment
// written after it) takes none rather than every interface.
TEST_F(NetModemTest, AnAnswerAddressThatIsNotOneTakesNoCalls) {
    struct Case {
        const char* address;
        bool listens;
    };
    for (const Case& c : {Case{"127.0.0.1", true}, Case{"127.0.0.1 ; loopback", false}, Case{"", false}}) {
        SCOPED_TRACE(c.address);
        config.answerAddress = c.address;
        comm = std::make_unique<PortComm>(Ports("", config));
        comm->SetCommPort(2);
        comm->SetPortOpen(true);
        heard.clear();
        ASSERT_TRUE(Command("ATE0S0=1", "OK"));
        auto* modem = dynamic_cast<NetModem*>(comm->Line());
        ASSERT_NE(modem, nullptr);
        EXPECT_EQ(modem->AnswerPort() != 0, c.listens);
    }
}

TEST_F(NetModemTest, EveryByteValuePassesBothWaysThroughTelnet) {
    const std::string iac = "\xff", will = "\xfb", doo = "\xfd";
    // The host agrees binary both ways, then says "!" so we know it was heard.
    host.greeting = iac + will + '\0' + iac + doo + '\0' + iac + will + '\x01' + iac + will + '\x03' + "!";
    Connect("5552000");
    ASSERT_TRUE(Hear("!"));
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    all += "\r\n\r\xff";
    comm->SetOutput(all);
    EXPECT_TRUE(WaitFor([&] { return TelnetData(host.got).size() >= all.size(); }));
    EXPECT_EQ(TelnetData(host.got), all);

    std::string escaped;
    for (char c : all) {
        escaped += c;
        if (c == '\xff') escaped += c;
    }
    host.Send(escaped);
    std::string got;
    EXPECT_TRUE(WaitFor([&] { return (got += comm->Input()).size() >= all.size(); }));
    EXPECT_EQ(got, all);
}

TEST_F(NetModemTest, FloodingHostWaitsAtTheBufferLimitAndNothingIsLost) {
    Connect();
    std::string sent;
    for (size_t i = 0; sent.size() < 3 * PortComm::kInputLimit; ++i) sent += static_cast<char>(i % 253);
    host.Send(sent);
    WaitFor([&] { return comm->InBufferCount() >= static_cast<int>(PortComm::kInputLimit); });
    Settle(0.3);
    EXPECT_LE(comm->InBufferCount(), static_cast<int>(PortComm::kInputLimit));
    std::string got;
    ASSERT_TRUE(WaitFor([&] { return (got += comm->Input()).size() >= sent.size(); }, 20));
    EXPECT_TRUE(got == sent);
}

// A call ended from this side delivers what the terminal sent before, however much is
// still queued in the modem and its socket when the call ends.
TEST_F(NetModemTest, WhatWasSentReachesTheRemoteEndWhenTheCallEnds) {
    struct Case {
        const char* name;
        std::string alsoSent;  // what the ending itself puts on the line
        std::function<void(SlowReader&)> end;
    };
    const Case cases[] = {
        {"port closed", "",
         [&](SlowReader& reader) {
             reader.Start();
             comm->SetPortOpen(false);
         }},
        {"DTR dropped", "",
         [&](SlowReader& reader) {
             reader.Start();
             comm->SetDTREnable(false);
         }},
        {"escape, then ATH", "+++",
         [&](SlowReader& reader) {
             Settle(0.3);
             comm->SetOutput("+++");
             ASSERT_TRUE(Hear("OK"));
             reader.Start();
             EXPECT_TRUE(Command("ATH", "OK"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlainHost far;
        CallPlainHost(far);
        // More than the system's socket buffers hold while the remote end does not read.
        const std::string sent = Pattern(8 * 1024 * 1024);
        SlowReader reader(far.call, sent.size() + c.alsoSent.size(), 64 * 1024);
        comm->SetOutput(sent);
        c.end(reader);
        const std::string& got = reader.Finish();
        EXPECT_EQ(got.size(), sent.size() + c.alsoSent.size());
        EXPECT_TRUE(got == sent + c.alsoSent);
        EXPECT_FALSE(comm->CDHolding());
        comm->SetPortOpen(false);
    }
}

// A remote end that stopped reading holds the hang-up only for the time the line's rate
// needs for what is queued, plus a margin; what it did not take is said on standard error.
TEST_F(NetModemTest, ARemoteEndThatReadsNothingHoldsTheHangUpOnlyForTheLineRate) {
    PlainHost far(4096);
    CallPlainHost(far);
    comm->SetSettings("230400,N,8,1");
    comm->SetOutput(Pattern(30000));
    ::testing::internal::CaptureStderr();
    const double start = SystemTimeOfDay();
    comm->SetPortOpen(false);
    const double took = SystemTimeOfDay() - start;
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_LT(took, 30000 * 10.0 / 230400 * 1.1 + 0.5 + 2);
    EXPECT_NE(said.find("network modem: "), std::string::npos) << said;
    EXPECT_NE(said.find(" of 30000 bytes not yet sent were dropped"), std::string::npos) << said;
}

}  // namespace
}  // namespace zorv::test
