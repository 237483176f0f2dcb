// Our sender and receiver against each other over an in-memory line on virtual time:
// contents under every negotiated form, statuses, damage, cancel, silence, a lost line.
#include "modem/CommControl.h"
#include "platform/comm/TransferFactory.h"
#include "protocols/core/Crc.h"
#include "protocols/kermit/KermitPacket.h"
#include "protocols/kermit/KermitParams.h"
#include "protocols/kermit/KermitReceiver.h"
#include "protocols/kermit/KermitSender.h"
#include "tests/protocols/kit/TransferTestKit.h"

#include <gtest/gtest.h>
#include <algorithm>

namespace zorv::kermit {
namespace {

using transfertest::ExpectNoWrongFile;
using transfertest::ExpectReceived;

using transfertest::Bytes;
using transfertest::Faults;
using transfertest::NamedData;
using transfertest::TempDir;
namespace kit = transfertest;

// Both ends with their default options.
kit::SessionPair Ends(ReceiveStore& folder, const std::vector<NamedData>& files) {
    return {std::make_unique<KermitSender>(kit::MemoryFiles(files)), std::make_unique<KermitReceiver>(folder)};
}

std::vector<NamedData> Batch() {
    return {
        {"empty", ""},
        {"one", "x"},
        {"every byte", kit::EveryByteValue(64)},
        {"runs.bin", std::string(5000, '\0') + std::string(300, '~') + std::string(300, '#')},
        {"random.bin", kit::RandomBytes(1 << 20, 3)},
    };
}

TEST(KermitSession, BatchArrivesWholeUnderEveryNegotiation) {
    struct Case {
        const char* what;
        KermitOptions sender, receiver;
    } cases[] = {
        {"defaults", {}, {}},
        {"check 1, short packets, no repeats",
         {10, 10, 30, 1, 4000, false, false},
         {10, 10, 30, 1, 4000, false, false}},
        {"check 2", {10, 10, 30, 2}, {10, 10, 30, 2}},
        {"they disagree on the check", {10, 10, 30, 2}, {10, 10, 30, 3}},
        {"receiver asks for the 8th-bit prefix", {}, {10, 10, 30, 3, 9024, true, true, true}},
        {"long packets of 9024", {10, 10, 30, 3, 9024}, {10, 10, 30, 3, 9024}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        DownloadFolder folder(dir.Path());
        KermitReceiver receiver(folder, c.receiver);
        KermitSender sender(kit::MemoryFiles(Batch()), c.sender);
        auto r = kit::RunLink(sender, receiver);
        EXPECT_EQ(r.senderStatus, XFER_IDLE);
        EXPECT_EQ(r.receiverStatus, XFER_IDLE);
        ExpectReceived(dir, Batch());
        EXPECT_EQ(receiver.Progress().filesDone, 5);
        EXPECT_EQ(sender.Progress().filesDone, 5);
        EXPECT_EQ(sender.Progress().errorsRecovered, 0);
        EXPECT_EQ(receiver.Progress().errorsRecovered, 0);
    }
}

// What arrives a byte at a time works out exactly as what arrives in one piece: the same
// answers go back, the same files land.
TEST(KermitSession, ByteAtATimeEqualsOnePiece) {
    const std::vector<NamedData> files = {{"a.bin", kit::RandomBytes(30000, 8)}, {"b", kit::EveryByteValue(3)}};
    std::string lines[2][2];  // [byte at a time][towards receiver, towards sender]
    for (int bytewise = 0; bytewise < 2; ++bytewise) {
        TempDir dir;
        DownloadFolder folder(dir.Path());
        KermitReceiver receiver(folder);
        KermitSender sender(kit::MemoryFiles(files));
        sender.Start(0);
        receiver.Start(0);
        auto carry = [&](TransferSession& from, TransferSession& to, std::string& line) {
            uint8_t buf[65536];
            while (from.WantsToSend()) {
                size_t n = from.TakeOutgoing(buf, sizeof buf);
                line.append(reinterpret_cast<char*>(buf), n);
                if (bytewise) {
                    for (size_t i = 0; i < n; ++i) to.Feed(buf + i, 1);
                } else {
                    to.Feed(buf, n);
                }
            }
        };
        for (int step = 0; step < 10000 && !(sender.Finished() && receiver.Finished()); ++step) {
            carry(sender, receiver, lines[bytewise][0]);
            carry(receiver, sender, lines[bytewise][1]);
        }
        EXPECT_EQ(sender.Status(), XFER_IDLE);
        EXPECT_EQ(receiver.Status(), XFER_IDLE);
        ExpectReceived(dir, files);
    }
    EXPECT_TRUE(lines[0][0] == lines[1][0]);
    EXPECT_TRUE(lines[0][1] == lines[1][1]);
}

TEST(KermitSession, StatusesFollowTheTransfer) {
    // Waiting, per file: its header, data (none for an empty file), its end, done; then all good.
    kit::ExpectStatusesFollowTheTransfer({{"a", "abc"}, {"b", ""}}, {1, 2, 3, 4, 7, 2, 4, 7, 0}, Ends);
}

// A damaged line either delivers every file whole or fails; a failure never leaves a
// file that looks complete.
TEST(KermitSession, DamagedLine) {
    std::vector<kit::DamagedLine> lines = kit::StandardDamagedLines();
    // With a window (the default) the receiver asks for a missing packet at every
    // damaged one after it, and packets too long for the line never get through.
    lines.push_back({"flips, windows", {1e-4, 0, true, -1, 0, -1, 8}, true});
    lines.push_back({"many drops, windows", {0, 1e-3, true, -1, 0, -1, 9}, true});
    const std::vector<NamedData> files = {
        {"a.bin", kit::RandomBytes(300000, 21)}, {"b", kit::EveryByteValue(20)}, {"c", "x"}};
    kit::ExpectDamagedLinesEndCleanly(lines, files, [](ReceiveStore& folder, const std::vector<NamedData>& sent) {
        KermitOptions options;
        options.timeout = 5;
        return kit::SessionPair{std::make_unique<KermitSender>(kit::MemoryFiles(sent), options),
                                std::make_unique<KermitReceiver>(folder, options)};
    });
}

// Either end cancels: the other stops on the error packet at once, and the file stays partial.
TEST(KermitSession, CancelFromEitherSide) {
    kit::ExpectCancelFromEitherSide({"c.bin", kit::RandomBytes(2000000, 55)}, Ends);
}

// Nobody answers: a bounded number of asks, then 9; an abort after that still tells the
// other end and ends as failed.
TEST(KermitSession, SilentPeerTimesOut) {
    for (bool silentSender : {true, false}) {
        TempDir dir;
        DownloadFolder folder(dir.Path());
        KermitOptions options;
        options.timeout = 10;
        options.maxRetries = 3;
        std::unique_ptr<TransferSession> session;
        if (silentSender) session = std::make_unique<KermitReceiver>(folder, options);
        else session = std::make_unique<KermitSender>(kit::MemoryFiles({{"a", "a"}}), options);
        SCOPED_TRACE(silentSender ? "receiver waits" : "sender waits");
        const kit::Silence silence = kit::ExpectSilentPeerTimesOut(*session, 1, 100);
        // The sender's first packet and its three repeats, or the receiver's three NAKs,
        // and the error packet; then the abort's.
        EXPECT_EQ(std::count(silence.sent.begin(), silence.sent.end(), '\x01'), silentSender ? 5 : 6);
    }
}

// The line drops part way: both ends stop with 8, nothing looks complete.
TEST(KermitSession, CarrierLossKeepsThePartialFile) {
    std::vector<NamedData> files = {{"big.bin", kit::RandomBytes(600000, 9)}};
    TempDir dir;
    DownloadFolder folder(dir.Path());
    KermitReceiver receiver(folder);
    KermitSender sender(kit::MemoryFiles(files));
    Faults f;
    f.cutAfter = 200000;
    auto r = kit::RunLink(sender, receiver, f);
    EXPECT_EQ(r.senderStatus, XFER_CARRIER_LOST);
    EXPECT_EQ(r.receiverStatus, XFER_CARRIER_LOST);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"big.bin.part"});
}

// A file that ends short of the length its sender announced is not passed off as whole.
TEST(KermitSession, FileShorterThanAnnouncedStaysPartial) {
    class ShrinkingFile : public kit::MemorySendFile {
    public:
        using MemorySendFile::MemorySendFile;
        int64_t Size() const override { return MemorySendFile::Size() + 10; }
    };
    std::vector<std::unique_ptr<SendFile>> files;
    files.push_back(std::make_unique<ShrinkingFile>("short.bin", kit::RandomBytes(5000, 4)));
    files.push_back(std::make_unique<kit::MemorySendFile>("fine", "ok"));
    TempDir dir;
    DownloadFolder folder(dir.Path());
    KermitReceiver receiver(folder);
    KermitSender sender(std::move(files));
    auto r = kit::RunLink(sender, receiver);
    EXPECT_EQ(r.receiverStatus, XFER_FAILED);
    EXPECT_EQ(receiver.Progress().filesFailed, 1);
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"fine", "short.bin.part"}));
}

// The comm control's way in: protocol 6 from the factory, the first file under the name
// the caller chose, the next under its own.
TEST(KermitSession, FactoryMakesBothEnds) {
    TempDir src, dst;
    kit::WriteWholeFile(src.File("a.bin"), kit::RandomBytes(70000, 5));
    kit::WriteWholeFile(src.File("b.txt"), "bee");
    TransferRequest send;
    send.protocol = XFER_KERMIT;
    send.direction = TransferDirection::Send;
    send.files = {src.File("a.bin"), src.File("b.txt")};
    TransferRequest receive;
    receive.protocol = XFER_KERMIT;
    receive.files = {"mine.bin"};
    receive.folder = dst.Path();
    auto sender = MakeTransferSession(send);
    auto receiver = MakeTransferSession(receive);
    auto r = kit::RunLink(*sender, *receiver);
    EXPECT_EQ(r.senderStatus, XFER_IDLE);
    EXPECT_EQ(r.receiverStatus, XFER_IDLE);
    EXPECT_EQ(dst.Names(), (std::vector<std::string>{"b.txt", "mine.bin"}));
    Bytes got;
    EXPECT_TRUE(kit::ReadWholeFile(dst.File("mine.bin"), got) && got == kit::RandomBytes(70000, 5));
}

// A sender that breaks the rules is told so with an error packet and the receiver stops;
// nothing lands under a final name.
TEST(KermitSession, SenderBreakingTheRulesIsStopped) {
    const std::string init = EncodePacket({0, 'S', EncodeParams(Params{})}, 1, {});
    auto packet = [](int seq, char type, const std::string& data) { return EncodePacket({seq, type, data}, 1, {}); };
    struct Case {
        const char* what;
        std::string stream;
    } cases[] = {
        {"data before any file", init + packet(1, 'D', "abc")},
        {"a file without a name", init + packet(1, 'F', "")},
        {"data ending inside a prefix", init + packet(1, 'F', "x") + packet(2, 'D', "ab#")},
        {"a packet type nobody sends", init + packet(1, 'Q', "")},
        {"a transfer that does not start with S", packet(0, 'F', "x")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        DownloadFolder folder(dir.Path());
        KermitReceiver receiver(folder);
        receiver.Start(0);
        receiver.Feed(c.stream);
        EXPECT_EQ(receiver.Status(), XFER_FAILED);
        std::string out(4096, '\0');
        out.resize(receiver.TakeOutgoing(reinterpret_cast<uint8_t*>(out.data()), out.size()));
        PacketDecoder decoder;
        Packet last;
        for (char ch : out) {
            if (decoder.Put(static_cast<uint8_t>(ch)) && !decoder.Verify(1, last)) decoder.Verify(3, last);
        }
        EXPECT_EQ(last.type, 'E');
        for (const auto& name : dir.Names()) EXPECT_NE(name, "x");
    }
}

// A receiver may answer a data packet with X (skip this file) or Z (skip the rest): the
// sender discards the file with Z "D" and goes on with the next file, or says goodbye.
TEST(KermitSession, ReceiverSkipsAFileOrTheRest) {
    struct Case {
        const char* answer;
        char afterDiscard;
        int filesFailed;
    } cases[] = {{"X", 'F', 1}, {"Z", 'B', 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        KermitSender sender(kit::MemoryFiles({{"a", kit::RandomBytes(20000, 1)}, {"b", "b"}}));
        sender.Start(0);
        PacketDecoder decoder;
        auto take = [&](int checkType) {
            std::string out(65536, '\0');
            out.resize(sender.TakeOutgoing(reinterpret_cast<uint8_t*>(out.data()), out.size()));
            Packet p;
            for (char ch : out)
                if (decoder.Put(static_cast<uint8_t>(ch))) decoder.Verify(checkType, p);
            return p;
        };
        auto answer = [&](int seq, const std::string& data, int checkType) {
            sender.Feed(EncodePacket({seq, 'Y', data}, checkType, {}));
        };
        EXPECT_EQ(take(1).type, 'S');
        answer(0, EncodeParams(Params{}), 1);  // plain defaults: block check 1 from here on
        EXPECT_EQ(take(1).type, 'F');
        answer(1, "", 1);
        EXPECT_EQ(take(1).type, 'D');
        answer(2, c.answer, 1);
        Packet eof = take(1);
        EXPECT_EQ(eof.type, 'Z');
        EXPECT_EQ(eof.data, "D");
        answer(3, "", 1);
        EXPECT_EQ(take(1).type, c.afterDiscard);
        EXPECT_EQ(sender.Progress().filesFailed, c.filesFailed);
        EXPECT_EQ(sender.Progress().filesDone, 0);
    }
}

// What `sender` has to send now, as the packets `decoder` finds in it (single-byte checks).
std::vector<Packet> TakePackets(TransferSession& sender, PacketDecoder& decoder) {
    std::string out(65536, '\0');
    out.resize(sender.TakeOutgoing(reinterpret_cast<uint8_t*>(out.data()), out.size()));
    std::vector<Packet> packets;
    for (char ch : out) {
        Packet p;
        if (decoder.Put(static_cast<uint8_t>(ch)) && decoder.Verify(1, p)) packets.push_back(p);
    }
    return packets;
}

// Some receivers answer a damaged packet by repeating their ACK of the one before: the
// sender repeats at once. An ACK that answers a copy the sender itself repeated for
// silence is no such sign, or every packet after one time-out would go twice.
TEST(KermitSession, RepeatedAckOfThePreviousPacketAsksAgain) {
    KermitSender sender(kit::MemoryFiles({{"a", kit::RandomBytes(20000, 1)}}));
    sender.Start(0);
    PacketDecoder decoder;
    auto take = [&] { return TakePackets(sender, decoder); };
    auto answer = [&](int seq) { sender.Feed(EncodePacket({seq, 'Y', ""}, 1, {})); };
    auto seqs = [](const std::vector<Packet>& packets) {
        std::vector<int> s;
        for (const auto& p : packets) s.push_back(p.seq);
        return s;
    };
    ASSERT_EQ(take().size(), 1u);                                        // S 0
    sender.Feed(EncodePacket({0, 'Y', EncodeParams(Params{})}, 1, {}));  // block check 1 from here on
    EXPECT_EQ(seqs(take()), std::vector<int>{1});                        // F 1
    answer(1);
    EXPECT_EQ(seqs(take()), std::vector<int>{2});  // D 2
    answer(1);                                     // D 2 arrived damaged
    EXPECT_EQ(seqs(take()), std::vector<int>{2});
    answer(2);
    EXPECT_EQ(seqs(take()), std::vector<int>{3});
    answer(2);                                     // so did D 3: a repeat after damage
    EXPECT_EQ(seqs(take()), std::vector<int>{3});  // earns no extra ACK to wait for
    answer(3);
    EXPECT_EQ(seqs(take()), std::vector<int>{4});
    sender.Tick(30);  // silence: D 4 goes twice ...
    EXPECT_EQ(seqs(take()), std::vector<int>{4});
    answer(4);  // ... and each copy is answered
    EXPECT_EQ(seqs(take()), std::vector<int>{5});
    answer(4);
    EXPECT_TRUE(take().empty());
    answer(4);  // only a third answer means D 5 broke
    EXPECT_EQ(seqs(take()), std::vector<int>{5});
    EXPECT_EQ(sender.Progress().errorsRecovered, 4);
}

// Without waiting for an answer the sender puts out as many data packets as the window
// agreed holds; streaming, the whole file in packets of the longest length and its Z.
TEST(KermitSession, SenderFillsTheAgreedWindow) {
    const Bytes data = kit::RandomBytes(200000, 6);
    struct Case {
        const char* what;
        int theirWindow;
        bool theyStream, weAreReliable;
        int dataPackets;
        bool eofSent;
    } cases[] = {
        {"one at a time", 1, false, false, 1, false},
        {"window of 5", 5, false, false, 5, false},
        {"window of 31", 31, true, false, 31, false},
        {"streaming", 31, true, true, -1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KermitOptions options;
        options.reliableLine = c.weAreReliable;
        options.maxPacket = kMaxLongLength;
        KermitSender sender(kit::MemoryFiles({{"a", data}}), options);
        sender.Start(0);
        PacketDecoder decoder;
        std::vector<Packet> packets;
        auto take = [&] {
            uint8_t buf[4096];
            while (sender.WantsToSend()) {
                size_t n = sender.TakeOutgoing(buf, sizeof buf);
                for (size_t i = 0; i < n; ++i) {
                    Packet p;
                    if (decoder.Put(buf[i]) && (decoder.Verify(1, p) || decoder.Verify(3, p))) packets.push_back(p);
                }
            }
        };
        Params theirs;
        theirs.checkType = 3;
        theirs.capabilities = kCapaWindows | kCapaLongPackets;
        theirs.maxLongLength = 9024;
        theirs.window = c.theirWindow;
        theirs.whatAmI = kWhatValid | (c.theyStream ? kWhatStream : 0);
        take();
        sender.Feed(EncodePacket({0, 'Y', EncodeParams(theirs)}, 1, {}));
        take();
        ASSERT_EQ(packets.back().type, 'F');
        sender.Feed(EncodePacket({1, 'Y', ""}, 3, {}));
        packets.clear();
        take();
        int dataPackets = static_cast<int>(
            std::count_if(packets.begin(), packets.end(), [](const Packet& p) { return p.type == 'D'; }));
        if (c.dataPackets >= 0) EXPECT_EQ(dataPackets, c.dataPackets);
        else EXPECT_LE(dataPackets, static_cast<int>(data.size() * 3 / 2 / (kMaxLongLength - 20) + 1));
        EXPECT_EQ(packets.back().type == 'Z', c.eofSent);
    }
}

// A receiver with a window takes packets out of order: the one ahead is kept and ACKed at
// once, the missing one is NAKed, and the file is written in order once it arrives.
TEST(KermitSession, ReceiverPutsAWindowBackInOrder) {
    TempDir dir;
    DownloadFolder folder(dir.Path());
    KermitReceiver receiver(folder);
    receiver.Start(0);
    Params theirs;
    theirs.capabilities = kCapaWindows;
    theirs.window = 8;
    auto packet = [](int seq, char type, const std::string& data) { return EncodePacket({seq, type, data}, 1, {}); };
    std::string answers;
    auto feed = [&](const std::string& wire) {
        receiver.Feed(wire);
        std::string out(4096, '\0');
        out.resize(receiver.TakeOutgoing(reinterpret_cast<uint8_t*>(out.data()), out.size()));
        PacketDecoder decoder;
        std::string seen;
        for (char ch : out) {
            Packet p;
            if (decoder.Put(static_cast<uint8_t>(ch)) && decoder.Verify(1, p))
                seen += std::string(1, p.type) + std::to_string(p.seq) + " ";
        }
        return seen;
    };
    feed(packet(0, 'S', EncodeParams(theirs)));
    EXPECT_EQ(feed(packet(1, 'F', "w")), "Y1 ");
    EXPECT_EQ(feed(packet(2, 'D', "one ")), "Y2 ");
    EXPECT_EQ(feed(packet(5, 'D', "four ")), "Y5 N3 N4 ");  // 3 and 4 went missing
    EXPECT_EQ(feed(packet(4, 'D', "three ")), "Y4 ");
    EXPECT_EQ(feed(packet(6, 'Z', "")), "");  // kept until the gap is filled
    EXPECT_EQ(feed(packet(3, 'D', "two ")), "Y3 Y6 ");
    EXPECT_EQ(feed(packet(2, 'D', "one ")), "Y2 ");  // a late copy of the window before
    EXPECT_EQ(feed(packet(7, 'B', "")), "Y7 ");
    EXPECT_EQ(receiver.Status(), XFER_IDLE);
    Bytes got;
    EXPECT_TRUE(kit::ReadWholeFile(dir.File("w"), got));
    EXPECT_EQ(got, "one two three four ");
}

// Streaming between our ends: a clean line delivers, a damaged one fails at once and
// cleanly (nothing is kept to send again); never a wrong file.
TEST(KermitSession, StreamingWhenBothEndsAreReliable) {
    const std::vector<NamedData> files = {{"s.bin", kit::RandomBytes(500000, 12)}, {"t", "x"}};
    struct Case {
        const char* what;
        double flipRate;
    } cases[] = {{"clean line", 0}, {"bit errors", 1e-4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        DownloadFolder folder(dir.Path());
        KermitOptions options;
        options.reliableLine = true;
        options.maxPacket = kMaxLongLength;
        options.timeout = 5;
        KermitReceiver receiver(folder, options);
        KermitSender sender(kit::MemoryFiles(files), options);
        Faults f;
        f.flipRate = c.flipRate;
        f.seed = 3;
        auto r = kit::RunLink(sender, receiver, f, 600);
        if (c.flipRate == 0) {
            EXPECT_EQ(r.senderStatus, XFER_IDLE);
            EXPECT_EQ(r.receiverStatus, XFER_IDLE);
            ExpectReceived(dir, files);
        } else {
            EXPECT_EQ(r.senderStatus, XFER_FAILED);
            EXPECT_LT(r.seconds, 20.0);
            ExpectNoWrongFile(dir, files);
        }
    }
}

// A partial copy from an earlier try is continued only when the sender proves it a prefix
// of its file; otherwise it stays as it is and the file arrives whole under a name of
// its own. Another Kermit, which cannot prove, is never offered the partial copy.
TEST(KermitSession, ResumesOnlyAProvenPrefix) {
    const Bytes data = kit::RandomBytes(300000, 17);
    Bytes other = data.substr(0, 100000);
    other[5000] ^= 1;
    struct Case {
        const char* what;
        Bytes partial;
        bool receiverAllows;
        int64_t resumedFrom;
        std::vector<std::string> names;
    } cases[] = {
        {"a true prefix", data.substr(0, 100000), true, 100000, {"r.bin"}},
        {"a different file", other, true, 0, {"r.1.bin", "r.bin.part"}},
        {"longer than the file", data + "x", true, 0, {"r.1.bin", "r.bin.part"}},
        {"resume not allowed", data.substr(0, 100000), false, 0, {"r.1.bin", "r.bin.part"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        kit::WriteWholeFile(dir.File("r.bin.part"), c.partial);
        DownloadFolder folder(dir.Path());
        KermitOptions receiving;
        receiving.allowResume = c.receiverAllows;
        KermitReceiver receiver(folder, receiving);
        KermitSender sender(kit::MemoryFiles({{"r.bin", data}}));
        auto r = kit::RunLink(sender, receiver);
        EXPECT_EQ(r.senderStatus, XFER_IDLE);
        EXPECT_EQ(r.receiverStatus, XFER_IDLE);
        EXPECT_EQ(receiver.Progress().resumedFrom, c.resumedFrom);
        EXPECT_EQ(sender.Progress().resumedFrom, c.resumedFrom);
        EXPECT_EQ(dir.Names(), c.names);
        Bytes got;
        EXPECT_TRUE(kit::ReadWholeFile(dir.File(c.names[0]), got) && got == data);
        if (c.names.size() > 1) {
            EXPECT_TRUE(kit::ReadWholeFile(dir.File("r.bin.part"), got) && got == c.partial);
        }
        // What went on the line shows where the data started.
        EXPECT_LT(r.carried, static_cast<int64_t>(data.size() * 2 - c.resumedFrom * 2 + 20000));
    }

    // An attribute packet without the promise of a proof gets a plain "Y".
    TempDir dir;
    kit::WriteWholeFile(dir.File("r.bin.part"), data.substr(0, 1000));
    DownloadFolder folder(dir.Path());
    KermitReceiver receiver(folder);
    receiver.Start(0);
    auto packet = [](int seq, char type, const std::string& d) { return EncodePacket({seq, type, d}, 1, {}); };
    Params theirs;
    theirs.capabilities = kCapaAttributes;
    FileAttributes a;
    a.size = 300000;
    receiver.Feed(packet(0, 'S', EncodeParams(theirs)) + packet(1, 'F', "r.bin") + packet(2, 'A', EncodeAttributes(a)));
    std::string out(4096, '\0');
    out.resize(receiver.TakeOutgoing(reinterpret_cast<uint8_t*>(out.data()), out.size()));
    PacketDecoder decoder;
    Packet last;
    for (char ch : out)
        if (decoder.Put(static_cast<uint8_t>(ch))) decoder.Verify(1, last);
    EXPECT_EQ(last.seq, 2);
    EXPECT_EQ(last.data, "Y");
}

// The answers that say where the data start are never guessed: a NAK for the next packet
// while one is awaited repeats the packet that asked, so a lost "continue at 1000" does
// not turn into data from 0 (or the other way round).
TEST(KermitSession, SenderWaitsForTheAnswerWhereDataStart) {
    const Bytes data = kit::RandomBytes(5000, 2);
    KermitSender sender(kit::MemoryFiles({{"a", data}}));
    sender.Start(0);
    PacketDecoder decoder;
    auto take = [&] { return TakePackets(sender, decoder); };
    auto answer = [&](int seq, char type, const std::string& d) { sender.Feed(EncodePacket({seq, type, d}, 1, {})); };
    Params theirs;
    theirs.capabilities = kCapaAttributes;
    take();
    answer(0, 'Y', EncodeParams(theirs));
    ASSERT_EQ(take().back().type, 'F');
    answer(1, 'Y', "");
    auto attributes = take();
    ASSERT_EQ(attributes.back().type, 'A');
    EXPECT_TRUE(DecodeAttributes(attributes.back().data).canProve);
    answer(3, 'N', "");  // the answer to A 2 was lost
    EXPECT_EQ(take().back().type, 'A');
    answer(2, 'Y', RecoveryAnswer(1000));
    auto proof = take();
    ASSERT_EQ(proof.back().type, 'A');
    EXPECT_EQ(DecodeAttributes(proof.back().data).proofLength, 1000);
    EXPECT_EQ(DecodeAttributes(proof.back().data).proofCrc, Crc32(reinterpret_cast<const uint8_t*>(data.data()), 1000));
    answer(4, 'N', "");  // the answer to the proof was lost
    auto again = take();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again.back().type, 'A');
    answer(3, 'Y', RecoveryAnswer(1000));
    auto first = take();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.front().type, 'D');
    EXPECT_EQ(sender.Progress().resumedFrom, 1000);
}

// Names from the other end stay plain names inside the folder.
TEST(KermitSession, HostileNamesStayInTheFolder) {
    kit::ExpectHostileNamesStayInTheFolder({{"../../escape", "1", ""}, {"/etc/passwd", "2", ""}, {"a\r\nb", "3", ""}},
                                           true, Ends);
}

}  // namespace
}  // namespace zorv::kermit

namespace zorv::kermit {
namespace {

// Kermit senders commonly send names in capitals: a name without lower-case letters is
// stored in lower case, any other as sent; told names are literal, every one as sent.
TEST(KermitSession, NamesInCapitalsAreStoredInLowerCase) {
    struct Case {
        const char* sent;
        const char* stored;
        const char* literal;
    } cases[] = {
        {"F.BIN", "f.bin", "F.BIN"},
        {"README", "readme", "README"},
        {"Mixed.Bin", "Mixed.Bin", "Mixed.Bin"},
        {"DATA.tar", "DATA.tar", "DATA.tar"},
        {"1999.TXT", "1999.txt", "1999.TXT"},
        {"1234", "1234", "1234"},
        {"\xC3\x84RGER.TXT", "\xC3\x84rger.txt", "\xC3\x84RGER.TXT"},  // only A to Z change
    };
    for (bool literal : {false, true}) {
        SCOPED_TRACE(literal ? "literal names" : "default");
        std::vector<NamedData> sent, expected;
        for (const auto& c : cases) {
            sent.push_back({c.sent, c.sent});
            expected.push_back({literal ? c.literal : c.stored, c.sent});
        }
        TempDir dir;
        DownloadFolder folder(dir.Path());
        KermitOptions options;
        options.literalNames = literal;
        KermitReceiver receiver(folder, options);
        KermitSender sender(kit::MemoryFiles(sent));
        auto r = kit::RunLink(sender, receiver);
        EXPECT_EQ(r.receiverStatus, XFER_IDLE);
        ExpectReceived(dir, expected);
    }
}

}  // namespace
}  // namespace zorv::kermit
