// Our host and terminal ends: each against the exchanges of the protocol description
// written out by hand, byte for byte, then against each other over an in-memory line
// on virtual time (damage, abort, silence, hostile names).
#include "platform/comm/TransferFactory.h"
#include "protocols/bplus/BplusSession.h"
#include "protocols/core/TransferCodes.h"
#include "tests/protocols/bplus/WireText.h"
#include "tests/protocols/kit/TransferTestKit.h"
#include "util/Error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorv::bplus {
namespace {

using namespace std::string_literals;
using test::Hex;
namespace kit = transfertest;

// The exchanges below, worked out from the description's packet rules.
const std::string kEnq = "\x05"s;
// Our terminal answers a host's ENQ with these bytes, and our host answers them with kParams1, as
// the exchanges below check from both ends.
const std::string kTerminalHere = "\x10++\x10\x30"s;  // DLE + + DLE 0
// '+' with WS 1, WR 1, BS 8 (1024), CM 1 (CRC), DQ 1, TL 0, Q 14 00 D4 00 00 00 00 00,
// DR 0, UR 0, FI 1: every control quoted, checksum. The host sends it as 1, the terminal as 2.
const std::string kParams1 =
    "\x10\x42\x31\x2b\x10\x41\x10\x41\x10\x48\x10\x41\x10\x41\x10\x40\x10\x54\x10\x40\xd4\x10\x40\x10\x40"
    "\x10\x40\x10\x40\x10\x40\x10\x40\x10\x40\x10\x41\x03\xec"s;
// It shares its body with kParams1, so a change to the agreed parameters must go into both
// strings, each with its check bytes worked out again.
const std::string kParams2 =
    "\x10\x42\x32\x2b\x10\x41\x10\x41\x10\x48\x10\x41\x10\x41\x10\x40\x10\x54\x10\x40\xd4\x10\x40\x10\x40"
    "\x10\x40\x10\x40\x10\x40\x10\x40\x10\x40\x10\x41\x03\xf4"s;
// 3 T "DBHELLO.TXT" (download, binary), CRC.
const std::string kDownloadHello = "\x10\x42\x33\x54\x44\x42\x48\x45\x4c\x4c\x4f\x2e\x54\x58\x54\x03\xa8\xdc"s;
// 3 T "UBUP.DAT" (upload, binary), CRC.
const std::string kUploadUp = "\x10\x42\x33\x54\x55\x42\x55\x50\x2e\x44\x41\x54\x03\x42\xc6"s;
// 4 T "IB" NUL "13 0 0 0 0 0 " 9 "HELLO.TXT": file info, length 13, no dates.
const std::string kInfoNoDates =
    "\x10\x42\x34\x54\x49\x42\x00\x31\x33\x20\x30\x20\x30\x20\x30\x20\x30\x20\x30\x20\x09\x48\x45\x4c\x4c\x4f"
    "\x2e\x54\x58\x54\x03\x08\x50"s;
// The same with the dates of a file last changed 2023-11-14 22:13:20 UTC (80000 s).
const std::string kInfoHello =
    "\x10\x42\x34\x54\x49\x42\x00\x31\x33\x20\x30\x20\x32\x30\x32\x33\x31\x31\x31\x34\x20\x38\x30\x30\x30\x30"
    "\x20\x32\x30\x32\x33\x31\x31\x31\x34\x20\x38\x30\x30\x30\x30\x20\x09\x48\x45\x4c\x4c\x4f\x2e\x54\x58\x54"
    "\x03\x27\xfb"s;
// Our terminal sends this in TerminalAnswersAnUploadRequest, and our host is fed it in
// HostTakesAnUpload, so the same bytes check both ends of an upload.
const std::string kInfoUp =
    "\x10\x42\x34\x54\x49\x42\x00\x31\x33\x20\x30\x20\x32\x30\x32\x33\x31\x31\x31\x34\x20\x38\x30\x30\x30\x30"
    "\x20\x32\x30\x32\x33\x31\x31\x31\x34\x20\x38\x30\x30\x30\x30\x20\x06\x75\x70\x2e\x64\x61\x74\x03\x19\xe5"s;
// 5 N "Hello" ETX DLE DC3 "World": the three quoted as DLE C, DLE P, DLE S.
const std::string kData = "Hello\x03\x10\x13World"s;
// It serves as the one data packet of both directions: the terminal ACKs it in downloads and the
// host sends it, so quoting must match byte for byte either way.
const std::string kData5 =
    "\x10\x42\x35\x4e\x48\x65\x6c\x6c\x6f\x10\x43\x10\x50\x10\x53\x57\x6f\x72\x6c\x64\x03\x23\x58"s;
// It comes right after data packet 5 and ends the file; its ACK is the last thing each exchange
// expects before the session goes idle.
const std::string kClose6 = "\x10\x42\x36\x54\x43\x03\x65\x42"s;  // 6 T "C"
// DLE followed by the sequence digit, so Ack(4) is DLE '4'. The arithmetic gives a digit only for
// 0 to 9, which covers every sequence number used here.
std::string Ack(int seq) { return "\x10"s + static_cast<char>('0' + seq); }

// It empties everything the session has queued by calling TakeOutgoing until WantsToSend turns
// false. An answer longer than one 4096-byte buffer therefore comes back whole, and a step's
// expected output is checked in full.
std::string Drain(TransferSession& session) {
    std::string out;
    uint8_t buffer[4096];
    while (session.WantsToSend()) {
        const size_t n = session.TakeOutgoing(buffer, sizeof buffer);
        out.append(reinterpret_cast<const char*>(buffer), n);
    }
    return out;
}

// Each step is one round: bytes in from the other end, then exactly the bytes ours must put on the
// line, with nothing left queued.
struct Step {
    const char* what;
    std::string in;   // from the other end
    std::string out;  // what ours must answer, exactly
};

// Plays the steps, the other end's bytes whole or one at a time.
void Play(TransferSession& session, const std::vector<Step>& steps, bool byteAtATime = false) {
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (byteAtATime) {
            // Split delivery checks that the packet reader keeps its state between Feed calls, for
            // example a DLE arriving in one call and its following byte in the next.
            for (char c : step.in) session.Feed(std::string(1, c));
        } else {
            session.Feed(step.in);
        }
        // The check comes right after each step's input, so an answer that only appears on a later
        // step fails here. Hex turns a mismatch into readable byte pairs.
        EXPECT_EQ(Hex(Drain(session)), Hex(step.out));
    }
}

// It wraps in-memory data as the SendFile an end offers, so no file on disk is needed.
std::unique_ptr<SendFile> File(const std::string& name, const std::string& data) {
    return std::make_unique<kit::MemorySendFile>(name, data);
}

// Our terminal, with a folder and nothing to send, takes a download and goes through a damaged
// packet, a repeated packet and ENQs along the way.
TEST(BplusExchange, TerminalTakesADownload) {
    for (bool byteAtATime : {false, true}) {
        SCOPED_TRACE(byteAtATime ? "one byte at a time" : "whole");
        kit::TempDir dir;
        DownloadFolder folder(dir.Path());
        BplusSession terminal(Role::Terminal, &folder, nullptr);
        terminal.Start(0);
        // Index 6 lies in the packet's body, ahead of the check bytes, so flipping its low bit
        // makes the CRC fail and draws a NAK.
        std::string damaged = kData5;
        damaged[6] ^= 0x01;
        Play(terminal,
             {
                 {"text before the session is ignored", "Start your download\r\n", ""},
                 {"ENQ in terminal mode", kEnq, kTerminalHere},
                 {"the host's parameters: ACK, then ours", kParams1, Ack(1) + kParams2},
                 {"our parameters taken, the download request", Ack(2) + kDownloadHello, Ack(3)},
                 {"file info", kInfoNoDates, Ack(4)},
                 {"a damaged data packet: NAK", damaged, "\x15"},
                 {"another one: no second NAK", damaged, ""},
                 {"ENQ ENQ: where we stand, twice", "\x05\x05", Ack(4) + Ack(4)},
                 {"the data again", kData5, Ack(5)},
                 {"a repeat of it: the same ACK", kData5, Ack(5)},
                 {"the end of the file", kClose6, Ack(6)},
             },
             byteAtATime);
        EXPECT_EQ(terminal.Status(), XFER_IDLE);
        EXPECT_EQ(terminal.Progress().filesDone, 1);
        // The size comes from the file-info packet's length field, 13, which equals kData's
        // length.
        EXPECT_EQ(terminal.Progress().fileSize, 13);
        // The file is stored as HELLO.TXT, the requested name without the direction and type
        // letters in front.
        kit::ExpectReceived(dir, {{"HELLO.TXT", kData}});
        // Finished, it still answers a host whose last ACK got lost.
        Play(terminal, {{"ENQ after the end", kEnq, Ack(6)}, {"T C again", kClose6, Ack(6)}});
    }
}

TEST(BplusExchange, HostSendsADownload) {
    // Our host has no folder and one file to send, so it can only offer a download.
    BplusSession host(Role::Host, nullptr, File("HELLO.TXT", kData));
    host.Start(0);
    // Start alone makes the host send its ENQ, before anything has come in.
    EXPECT_EQ(Hex(Drain(host)), Hex(kEnq));
    // The host waits for the terminal's "DLE + +" before sending parameters, and only ACKs the
    // terminal's parameters once its own have been ACKed.
    Play(host, {
                   {"the terminal is there: our parameters", kTerminalHere, kParams1},
                   {"ours taken, the terminal's: ACK and the request", Ack(1) + kParams2, Ack(2) + kDownloadHello},
                   // The window is two packets: file info and the data go at once.
                   {"request taken", Ack(3), kInfoHello + kData5},
                   {"a NAK: ENQ ENQ", "\x15", "\x05\x05"},
                   {"the terminal has 4: 5 again, and T C into the window", Ack(4) + Ack(4), kData5 + kClose6},
                   {"all taken", Ack(5) + Ack(6), ""},
               });
    EXPECT_EQ(host.Status(), XFER_IDLE);
    EXPECT_EQ(host.Progress().filesDone, 1);
    // bytesDone counts file data only, 13 bytes here, not the packet bytes on the line.
    EXPECT_EQ(host.Progress().bytesDone, 13);
}

TEST(BplusExchange, TerminalAnswersAnUploadRequest) {
    // A terminal built with a file and no folder can answer an upload request but cannot store a
    // download.
    BplusSession terminal(Role::Terminal, nullptr, File("up.dat", kData));
    terminal.Start(0);
    Play(terminal, {
                       {"ENQ", kEnq, kTerminalHere},
                       {"parameters", kParams1, Ack(1) + kParams2},
                       {"upload request: ACK, file info and data", Ack(2) + kUploadUp, Ack(3) + kInfoUp + kData5},
                       {"info taken: the end of the file", Ack(4), kClose6},
                       {"all taken", Ack(5) + Ack(6), ""},
                   });
    EXPECT_EQ(terminal.Status(), XFER_IDLE);
    EXPECT_EQ(terminal.Progress().filesDone, 1);
}

// The last constructor argument is the name the host asks the terminal to upload, and the file is
// stored under it.
TEST(BplusExchange, HostTakesAnUpload) {
    kit::TempDir dir;
    DownloadFolder folder(dir.Path());
    BplusSession host(Role::Host, &folder, nullptr, {}, "UP.DAT");
    host.Start(0);
    // This discards the opening ENQ, already checked in HostSendsADownload.
    Drain(host);
    Play(host, {
                   {"terminal there", kTerminalHere, kParams1},
                   {"parameters: the upload request", Ack(1) + kParams2, Ack(2) + kUploadUp},
                   {"the file", Ack(3) + kInfoUp + kData5 + kClose6, Ack(4) + Ack(5) + Ack(6)},
               });
    EXPECT_EQ(host.Status(), XFER_IDLE);
    kit::ExpectReceived(dir, {{"UP.DAT", kData}});
}

// With no '+' exchange, both ends fall back to the checksum, one packet in flight, and sequence
// numbers starting at 1.
TEST(BplusExchange, ClassicBHostWithoutParameters) {
    // No '+' exchange: checksum, one packet at a time, from sequence 1.
    const std::string download = "\x10\x42\x31\x54\x44\x42\x4f\x4c\x44\x2e\x54\x58\x54\x03\x7b"s;  // 1 T DBOLD.TXT
    const std::string data =
        "\x10\x42\x32\x4e\x48\x65\x6c\x6c\x6f\x10\x43\x10\x50\x10\x53\x57\x6f\x72\x6c\x64\x03\xc2"s;
    const std::string close = "\x10\x42\x33\x54\x43\x03\x74"s;
    kit::TempDir dir;
    DownloadFolder folder(dir.Path());
    BplusSession terminal(Role::Terminal, &folder, nullptr);
    terminal.Start(0);
    // The terminal still answers ENQ with "DLE + +", but when a request arrives instead of
    // parameters it drops to the classic rules.
    Play(terminal,
         {{"ENQ", kEnq, kTerminalHere}, {"request", download, Ack(1)}, {"data", data, Ack(2)}, {"end", close, Ack(3)}});
    EXPECT_EQ(terminal.Status(), XFER_IDLE);
    // As with HELLO.TXT, the stored name drops the two letters before the file name.
    kit::ExpectReceived(dir, {{"OLD.TXT", kData}});

    // And our host facing a terminal that answers ENQ without "DLE + +".
    BplusSession host(Role::Host, nullptr, File("OLD.TXT", kData));
    host.Start(0);
    Drain(host);
    // A plain ACK 0 in answer to ENQ, with no "DLE + +", means no parameters are offered, so the
    // host skips kParams1 and sends the request with a checksum.
    Play(host,
         {{"plain ACK 0", Ack(0), download}, {"taken", Ack(1), data}, {"taken", Ack(2), close}, {"taken", Ack(3), ""}});
    EXPECT_EQ(host.Status(), XFER_IDLE);
}

TEST(BplusExchange, FailurePacketsBothWays) {
    // The shared opening brings the terminal up to an accepted download request, before file info
    // or data.
    const std::vector<Step> start = {{"ENQ", kEnq, kTerminalHere},
                                     {"parameters", kParams1, Ack(1) + kParams2},
                                     {"request", Ack(2) + kDownloadHello, Ack(3)}};
    {
        SCOPED_TRACE("the host gives up: ACK, -1, the file stays partial");
        kit::TempDir dir;
        DownloadFolder folder(dir.Path());
        BplusSession terminal(Role::Terminal, &folder, nullptr);
        terminal.Start(0);
        Play(terminal, start);
        // 4 F "AUser gave up", CRC.
        const std::string failure = "\x10\x42\x34\x46\x41\x55\x73\x65\x72\x20\x67\x61\x76\x65\x20\x75\x70\x03\xe0\x08"s;
        // A failure packet from the host is ACKed like any other. The session then ends as failed,
        // keeps the host's text in lastMessage, and leaves the data as a .part file.
        Play(terminal, {{"failure packet", failure, Ack(4)}});
        EXPECT_EQ(terminal.Status(), XFER_FAILED);
        EXPECT_NE(terminal.Progress().lastMessage.find("User gave up"), std::string::npos);
        EXPECT_EQ(dir.Names(), std::vector<std::string>{"HELLO.TXT.part"});
    }
    {
        SCOPED_TRACE("we abort: a failure packet and the panic abort");
        kit::TempDir dir;
        DownloadFolder folder(dir.Path());
        BplusSession terminal(Role::Terminal, &folder, nullptr);
        std::vector<int> statuses;
        terminal.SetStatusHandler([&](int s) { statuses.push_back(s); });
        terminal.Start(0);
        Play(terminal, start);
        // Abort queues the failure packet and the DLE run for the next Drain and leaves the part
        // file in place.
        terminal.Abort();
        // 4 F "Atransfer aborted", CRC, then DLE DLE DLE DLE.
        const std::string abort =
            "\x10\x42\x34\x46\x41\x74\x72\x61\x6e\x73\x66\x65\x72\x20\x61\x62\x6f\x72\x74\x65\x64\x03\x4e\x29"
            "\x10\x10\x10\x10"s;
        EXPECT_EQ(Hex(Drain(terminal)), Hex(abort));
        // Every status change goes through the handler in order; abort shows as XFER_ABORT before
        // the final XFER_FAILED.
        EXPECT_EQ(statuses, (std::vector<int>{XFER_WAITING, XFER_NEGOTIATING, XFER_ABORT, XFER_FAILED}));
        EXPECT_EQ(dir.Names(), std::vector<std::string>{"HELLO.TXT.part"});
    }
}

TEST(BplusExchange, AFloodOfRequestsLeavesTheQueueBounded) {
    // ENQs, NAKs, ACKs and the terminal's wake-up, never read back: what waits for the
    // line stays under a fixed bound, whichever end gets them.
    // ACKs of every number also take back packets still waiting in the queue.
    const std::string flood =
        "\x05\x05\x15\x10\x31\x10\x30\x05\x10\x32\x10\x33\x10\x34\x10\x35\x10\x36\x10\x37"
        "\x10\x38\x10\x39"s;
    for (Role role : {Role::Host, Role::Terminal}) {
        kit::TempDir dir;
        DownloadFolder folder(dir.Path());
        // Only the host gets a file, 1000000 bytes, so it has plenty it could queue. The bound
        // checked below shows the flood does not make it pile up packets.
        BplusSession session(role, &folder, role == Role::Host ? File("f", kit::RandomBytes(1000000, 4)) : nullptr);
        session.Start(0);
        // Each role is brought past the parameters into the transfer, where ENQ, NAK and ACK have
        // meaning.
        session.Feed(role == Role::Host ? kTerminalHere + Ack(1) + kParams2
                                        : kEnq + kParams1 + Ack(2) + kDownloadHello);
        Drain(session);
        // The 24-byte flood fed 100000 times makes 2.4 million input bytes, yet the output is
        // drained only once, afterwards.
        for (int i = 0; i < 100000; ++i) session.Feed(flood);
        // 80000 bytes is far below the host's file size, so a queue that grew with each request,
        // or that resent the whole file, would fail here.
        EXPECT_LT(Drain(session).size(), 80000u);
    }
}

// Ours against ours.

std::unique_ptr<BplusSession> Host(const kit::NamedData& file, BplusOptions options = {}) {
    return std::make_unique<BplusSession>(Role::Host, nullptr, File(file.name, file.data), options);
}
std::unique_ptr<BplusSession> Terminal(ReceiveStore& folder, BplusOptions options = {}) {
    return std::make_unique<BplusSession>(Role::Terminal, &folder, nullptr, options);
}

TEST(BplusLink, DownloadsAndUploadsArriveWholeUnderEveryAgreement) {
    // This is the narrowest agreement: checksum, one packet at a time, and 128-byte blocks.
    BplusOptions checksumOneAtATime;
    checksumOneAtATime.crc = false;
    checksumOneAtATime.sendAhead = 0;
    checksumOneAtATime.blockSize = 128;
    // The widest agreement: four packets ahead, every control byte quoted, and 2048-byte blocks.
    // In one case only the host asks for it, which tests that the two ends settle on what both
    // accept.
    BplusOptions wide;
    wide.sendAhead = 4;
    wide.quoteAll = true;
    wide.blockSize = 2048;
    BplusOptions noInfo;
    noInfo.fileInfo = false;
    struct Case {
        const char* what;
        BplusOptions host, terminal;
    } cases[] = {
        {"defaults", {}, {}},
        {"checksum, one at a time, 128 bytes", checksumOneAtATime, checksumOneAtATime},
        {"host wide, terminal plain", wide, {}},
        {"both wide, every control quoted", wide, wide},
        {"terminal without file info", {}, noInfo},
    };
    // The files cover no data, a single byte, exactly one 1024-byte block, every byte value, and
    // 300000 bytes spanning many blocks of each size.
    const std::vector<kit::NamedData> files = {{"empty", ""},
                                               {"one", "x"},
                                               {"block.bin", kit::RandomBytes(1024, 1)},
                                               {"every byte", kit::EveryByteValue(40)},
                                               {"random.bin", kit::RandomBytes(300000, 2)}};
    for (const Case& c : cases) {
        for (const kit::NamedData& file : files) {
            SCOPED_TRACE(std::string(c.what) + ", " + file.name);
            {
                kit::TempDir dir;
                DownloadFolder folder(dir.Path());
                auto host = Host(file, c.host);
                auto terminal = Terminal(folder, c.terminal);
                const auto r = kit::RunLink(*host, *terminal);
                EXPECT_EQ(r.senderStatus, XFER_IDLE);
                EXPECT_EQ(r.receiverStatus, XFER_IDLE);
                // On a clean in-memory line, any recovered error would mean the two ends disagree
                // about the protocol itself.
                EXPECT_EQ(host->Progress().errorsRecovered, 0);
                kit::ExpectReceived(dir, {file});
            }
            {
                kit::TempDir dir;
                DownloadFolder folder(dir.Path());
                // The same agreement is tested in the other direction: the host asks for an upload
                // and stores it under a prefixed name.
                BplusSession host(Role::Host, &folder, nullptr, c.host, "UP-" + file.name);
                BplusSession terminal(Role::Terminal, nullptr, File(file.name, file.data), c.terminal);
                const auto r = kit::RunLink(host, terminal);
                EXPECT_EQ(r.senderStatus, XFER_IDLE);
                EXPECT_EQ(r.receiverStatus, XFER_IDLE);
                kit::ExpectReceived(dir, {{"UP-" + file.name, file.data}});
            }
        }
    }
}

TEST(BplusLink, ARequestTheOtherEndCannotMeetFailsBothWithoutLeavingAFile) {
    struct Case {
        const char* what;
        bool upload;
    } cases[] = {{"the host asks for an upload from a terminal that has no file", true},
                 {"the host sends a download to a terminal that only uploads", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kit::TempDir dir;
        DownloadFolder folder(dir.Path());
        std::unique_ptr<BplusSession> host, terminal;
        if (c.upload) {
            // The terminal has a folder but no send file, so it has nothing to give for the upload
            // request.
            host = std::make_unique<BplusSession>(Role::Host, &folder, nullptr, BplusOptions{}, "UP.DAT");
            terminal = std::make_unique<BplusSession>(Role::Terminal, &folder, nullptr);
        } else {
            host = Host({"f", "data"});
            // The terminal has a send file but no folder, so it cannot accept the host's download.
            terminal = std::make_unique<BplusSession>(Role::Terminal, nullptr, File("mine", "x"));
        }
        const auto r = kit::RunLink(*host, *terminal);
        EXPECT_EQ(r.senderStatus, XFER_FAILED);
        EXPECT_EQ(r.receiverStatus, XFER_FAILED);
        // Under a second on virtual time shows the refusal travels as packets; a timeout would
        // take far longer.
        EXPECT_LT(r.seconds, 1);
        EXPECT_TRUE(dir.Names().empty());
        // The host's message is checked in both cases, including the one where the host is the
        // receiving end.
        EXPECT_NE(host->Progress().lastMessage.find("the other end gave up"), std::string::npos);
    }
}

// What a comm control and zorvxfer get for protocol 7: the terminal end. Its Send
// answers a host's upload request with the file; a file it cannot read is error 53.
TEST(BplusLink, TheFactorysProtocolSevenIsTheTerminalEnd) {
    // Starting from -1 makes a lookup that leaves code untouched fail the next check.
    int code = -1;
    ASSERT_TRUE(TransferProtocolByName("bplus", code));
    EXPECT_EQ(code, XFER_CSERVE_BPLUS);
    kit::TempDir src, dst;
    const std::string data = kit::RandomBytes(5000, 8);
    kit::WriteWholeFile(src.File("up.bin"), data);
    TransferRequest send;
    send.protocol = XFER_CSERVE_BPLUS;
    send.direction = TransferDirection::Send;
    send.files = {src.File("up.bin")};
    // The factory builds the terminal end from a request. The host below asks for the upload by
    // name, and the terminal answers with this file.
    auto terminal = MakeTransferSession(send);
    DownloadFolder folder(dst.Path());
    BplusSession host(Role::Host, &folder, nullptr, {}, "UP.BIN");
    const auto r = kit::RunLink(host, *terminal);
    EXPECT_EQ(r.senderStatus, XFER_IDLE);
    EXPECT_EQ(r.receiverStatus, XFER_IDLE);
    kit::ExpectReceived(dst, {{"UP.BIN", data}});

    send.files = {src.File("missing")};
    // A send request for a file that cannot be opened throws when the session is built, not during
    // the transfer.
    try {
        MakeTransferSession(send);
        ADD_FAILURE() << "a file that cannot be read was taken";
    } catch (const Error& error) {
        EXPECT_EQ(error.number(), ErrorNumber::FileNotFound);
    }
}

TEST(BplusLink, DamagedLineGivesTheWholeFileOrACleanFailure) {
    const std::vector<kit::DamagedLine> lines = kit::StandardDamagedLines();
    const std::vector<kit::NamedData> file = {{"a.bin", kit::RandomBytes(300000, 21)}};
    // Each send-ahead setting, including zero, is run over the kit's standard damaged lines.
    for (int ahead : {0, 1, 4}) {
        SCOPED_TRACE("send-ahead " + std::to_string(ahead));
        kit::ExpectDamagedLinesEndCleanly(
            lines, file, [&](ReceiveStore& folder, const std::vector<kit::NamedData>& sent) {
                BplusOptions options;
                // A 5-second timeout keeps recovery from lost packets short in virtual time.
                options.timeout = 5;
                options.sendAhead = ahead;
                return kit::SessionPair{Host(sent[0], options), Terminal(folder, options)};
            });
    }
}

TEST(BplusLink, EitherEndAbortsAndBothStop) {
    kit::CancelOptions cancel;
    cancel.when = [](double, TransferSession&, TransferSession& terminal) {
        // The cancel comes partway in: after 500000 of the 2000000 bytes have reached the
        // terminal.
        return terminal.Progress().bytesDone > 500000;
    };
    kit::ExpectCancelFromEitherSide(
        {"big.bin", kit::RandomBytes(2000000, 9)},
        [](ReceiveStore& folder, const std::vector<kit::NamedData>& files) {
            return kit::SessionPair{Host(files[0]), Terminal(folder)};
        },
        cancel);
}

TEST(BplusLink, SilenceEndsInATimeOutWithinItsLimit) {
    // The host talks to nobody; the terminal hears nobody.
    BplusOptions options;
    // With a 3-second timeout and 4 retries, there are 5 silent waits: 5 × 3 = 15 seconds, checked
    // to within half a second.
    options.timeout = 3;
    options.maxRetries = 4;
    for (bool terminalSide : {false, true}) {
        SCOPED_TRACE(terminalSide ? "terminal" : "host");
        kit::TempDir dir;
        DownloadFolder folder(dir.Path());
        std::unique_ptr<BplusSession> session = terminalSide ? Terminal(folder, options) : Host({"f", "data"}, options);
        const kit::Silence silence = kit::ExpectSilentPeerTimesOut(*session, 0.25, 100);
        // Five silences of 3 s: the first four asked again, the fifth gave up.
        EXPECT_NEAR(silence.seconds, 15, 0.5);
    }
}

TEST(BplusLink, HostileNamesStayInTheFolder) {
    struct Case {
        std::string offered;
        std::string stored;
    } cases[] = {
        {"../../escape", "escape"}, {"/etc/passwd", "passwd"},  {"a\r\nb\x1b[2J", "a__b_[2J"},
        {".hidden", "_hidden"},     {"name.part", "name.par_"}, {"", ""},
    };
    std::vector<kit::HostileName> names;
    for (const Case& c : cases) {
        // The terminal stores what SafeFileName makes of the name, which is the one expected.
        if (!c.stored.empty()) {
            EXPECT_EQ(SafeFileName(c.offered), c.stored);
        }
        names.push_back({c.offered, "1", ""});
    }
    // Every offered name goes through a real host-to-terminal transfer, and the check is that
    // whatever is stored lands inside the folder.
    kit::ExpectHostileNamesStayInTheFolder(names, false,
                                           [](ReceiveStore& folder, const std::vector<kit::NamedData>& files) {
                                               return kit::SessionPair{Host(files[0]), Terminal(folder)};
                                           });
}

}  // namespace
}  // namespace zorv::bplus
