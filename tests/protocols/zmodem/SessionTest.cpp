// Our sender and receiver against each other over an in-memory line on virtual time:
// contents, batches, damage, resume, cancel, time-outs, hostile senders.
#include "modem/CommControl.h"
#include "protocols/zmodem/ZmodemReceiver.h"
#include "protocols/zmodem/ZmodemSender.h"
#include "tests/protocols/kit/TransferTestKit.h"

#include <gtest/gtest.h>

namespace zorv::zmodem {
namespace kit = transfertest;
namespace {

using kit::ExpectNoWrongFile;
using kit::ExpectReceived;

using kit::Bytes;
using kit::Faults;
using kit::NamedData;
using kit::TempDir;

// Both ends with their default options.
kit::SessionPair Ends(ReceiveStore& folder, const std::vector<NamedData>& files) {
    return {std::make_unique<ZmodemSender>(kit::MemoryFiles(files)), std::make_unique<ZmodemReceiver>(folder)};
}

std::vector<NamedData> Batch() {
    return {
        {"empty", ""},
        {"one", "x"},
        {"exact.bin", kit::RandomBytes(8192, 1)},
        {"exact1k.bin", kit::RandomBytes(1024, 2)},
        {"every byte", kit::EveryByteValue(64)},
        {"random.bin", kit::RandomBytes(1 << 20, 3)},
        {"name with spaces.txt", "some text\r\n"},
    };
}

TEST(ZmodemSession, BatchArrivesWhole) {
    for (bool escapeAll : {false, true}) {
        for (size_t subpacket : {size_t(1024), size_t(8192)}) {
            TempDir dir;
            DownloadFolder folder(dir.Path());
            ZmodemReceiver receiver(folder);
            SenderOptions so;
            so.escapeControl = escapeAll;
            so.maxSubpacket = subpacket;
            ZmodemSender sender(kit::MemoryFiles(Batch()), so);
            auto r = kit::RunLink(sender, receiver);
            EXPECT_EQ(r.senderStatus, XFER_IDLE);
            EXPECT_EQ(r.receiverStatus, XFER_IDLE);
            ExpectReceived(dir, Batch());
            EXPECT_EQ(receiver.Progress().filesDone, 7);
            EXPECT_EQ(sender.Progress().errorsRecovered, 0);
            EXPECT_EQ(receiver.Progress().errorsRecovered, 0);
        }
    }
}

TEST(ZmodemSession, StatusesFollowTheTransfer) {
    const std::vector<int> expected = {XFER_WAITING,   XFER_NEGOTIATING, XFER_TRANSFERRING, XFER_FINISHING,
                                       XFER_FILE_DONE, XFER_NEGOTIATING, XFER_TRANSFERRING, XFER_FINISHING,
                                       XFER_FILE_DONE, XFER_IDLE};
    kit::ExpectStatusesFollowTheTransfer({{"a", "hello"}, {"b", "world"}}, expected, Ends);
}

// A receiver that asks for a small buffer gets the file in acknowledged windows.
TEST(ZmodemSession, WindowedSending) {
    TempDir dir;
    DownloadFolder folder(dir.Path());
    ZmodemReceiver receiver(folder);
    SenderOptions so;
    so.window = 4096;
    std::vector<NamedData> files = {{"w.bin", kit::RandomBytes(100000, 9)}};
    ZmodemSender sender(kit::MemoryFiles(files), so);
    auto r = kit::RunLink(sender, receiver);
    EXPECT_EQ(r.receiverStatus, XFER_IDLE);
    ExpectReceived(dir, files);
}

// Damage on the line: every run either completes with identical files or fails, and a
// failure never leaves a file that looks complete.
TEST(ZmodemSession, DamagedLine) {
    std::vector<kit::DamagedLine> lines = kit::StandardDamagedLines();
    lines.push_back({"flips 1e-3 both ways", {1e-3, 0, true, -1, 0, -1, 8}, true});
    const std::vector<NamedData> files = {
        {"a.bin", kit::RandomBytes(300000, 21)}, {"b", kit::EveryByteValue(20)}, {"c", "x"}};
    kit::ExpectDamagedLinesEndCleanly(lines, files, [](ReceiveStore& folder, const std::vector<NamedData>& sent) {
        ReceiverOptions ro;
        ro.timeout = 5;
        SenderOptions so;
        so.timeout = 5;
        return kit::SessionPair{std::make_unique<ZmodemSender>(kit::MemoryFiles(sent), so),
                                std::make_unique<ZmodemReceiver>(folder, ro)};
    });
}

// The line drops half way; the next transfer of the same file continues the partial one.
TEST(ZmodemSession, ResumeAfterCarrierLoss) {
    TempDir dir;
    std::vector<NamedData> files = {{"big.bin", kit::RandomBytes(400000, 33)}};
    {
        DownloadFolder folder(dir.Path());
        ZmodemReceiver receiver(folder);
        ZmodemSender sender(kit::MemoryFiles(files));
        Faults f;
        f.cutAfter = 200000;
        auto r = kit::RunLink(sender, receiver, f);
        EXPECT_EQ(r.receiverStatus, XFER_CARRIER_LOST);
        EXPECT_EQ(r.senderStatus, XFER_CARRIER_LOST);
    }
    ASSERT_EQ(dir.Names(), std::vector<std::string>{"big.bin.part"});
    Bytes partial;
    kit::ReadWholeFile(dir.File("big.bin.part"), partial);
    ASSERT_GT(partial.size(), 100000u);
    EXPECT_TRUE(partial == files[0].data.substr(0, partial.size()));

    DownloadFolder folder(dir.Path());
    ZmodemReceiver receiver(folder);
    ZmodemSender sender(kit::MemoryFiles(files));
    auto r = kit::RunLink(sender, receiver);
    EXPECT_EQ(r.receiverStatus, XFER_IDLE);
    EXPECT_EQ(receiver.Progress().resumedFrom, static_cast<int64_t>(partial.size()));
    EXPECT_EQ(sender.Progress().resumedFrom, static_cast<int64_t>(partial.size()));
    ExpectReceived(dir, files);
}

// A partial file of the same name but other contents is left alone.
TEST(ZmodemSession, UnrelatedPartialIsNotContinued) {
    TempDir dir;
    Bytes other = kit::RandomBytes(1000, 44);
    kit::WriteWholeFile(dir.File("f.bin.part"), other);
    std::vector<NamedData> files = {{"f.bin", kit::RandomBytes(5000, 45)}};
    DownloadFolder folder(dir.Path());
    ZmodemReceiver receiver(folder);
    ZmodemSender sender(kit::MemoryFiles(files));
    auto r = kit::RunLink(sender, receiver);
    EXPECT_EQ(r.receiverStatus, XFER_IDLE);
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"f.1.bin", "f.bin.part"}));
    Bytes got;
    kit::ReadWholeFile(dir.File("f.1.bin"), got);
    EXPECT_TRUE(got == files[0].data);
    kit::ReadWholeFile(dir.File("f.bin.part"), got);
    EXPECT_TRUE(got == other);
}

TEST(ZmodemSession, HostileNamesStayInTheFolder) {
    kit::ExpectHostileNamesStayInTheFolder({{"../x", "up", "x.1"},
                                            {"/etc/x", "abs", "x.2"},
                                            {"x", "same", "x.3"},
                                            {"bell\x07\x1b[2J", "ctl", "bell__[2J"},
                                            {std::string(10000, 'n'), "long", std::string(kMaxNameLength, 'n')},
                                            {"..", "dots", "__"}},
                                           true, Ends, {{"x", "existing"}});
}

TEST(ZmodemSession, CancelFromEitherSide) {
    kit::ExpectCancelFromEitherSide({"c.bin", kit::RandomBytes(2000000, 55)}, Ends);
}

// Nobody answers: the receiver asks a bounded number of times, then reports the time-out;
// a caller's abort after that ends it as failed.
TEST(ZmodemSession, SilentPeerTimesOut) {
    TempDir dir;
    DownloadFolder folder(dir.Path());
    ReceiverOptions ro;
    ro.timeout = 10;
    ro.maxRetries = 3;
    ZmodemReceiver receiver(folder, ro);
    const kit::Silence silence = kit::ExpectSilentPeerTimesOut(receiver, 0.5, 100);
    const std::string zrinit =
        "**\x18"
        "B01";
    int inits = 0;
    for (size_t at = silence.sent.find(zrinit); at != std::string::npos; at = silence.sent.find(zrinit, at + 1))
        ++inits;
    EXPECT_EQ(inits, 4);
    EXPECT_EQ(silence.statuses, (std::vector<int>{XFER_WAITING, XFER_TIMED_OUT, XFER_FAILED}));
    EXPECT_NE(silence.sent.find(std::string(5, '\x18')), std::string::npos);  // the cancel sequence
    EXPECT_TRUE(dir.Names().empty());
}

}  // namespace
}  // namespace zorv::zmodem

namespace zorv::zmodem {
namespace {

// The receiver's ZRINIT decides the escaping: with ESCCTL no control character travels
// raw in the file data, without it they do (and cost nothing).
TEST(ZmodemSession, SenderEscapesWhatTheReceiverAsks) {
    for (bool ask : {false, true}) {
        ZmodemSender sender(kit::MemoryFiles({{"ctl", kit::EveryByteValue(8)}}));
        sender.Start(0);
        FrameEncoder enc;
        ByteQueue answers;
        enc.HexHeader(answers, Header::WithFlags(ZRINIT, CANFDX | CANOVIO | CANFC32 | (ask ? ESCCTL : 0)));
        sender.Feed(answers.Front(), answers.Size());
        uint8_t buf[65536];
        sender.TakeOutgoing(buf, sizeof buf);  // up to the ZFILE
        ByteQueue pos;
        enc.HexHeader(pos, Header::WithPosition(ZRPOS, 0));
        sender.Feed(pos.Front(), pos.Size());
        size_t n = sender.TakeOutgoing(buf, sizeof buf);
        size_t controls = 0;
        for (size_t i = 0; i < n; ++i)
            if ((buf[i] & 0x60) == 0 && buf[i] != ZDLE) ++controls;
        SCOPED_TRACE(ask ? "ESCCTL asked" : "not asked");
        if (ask) {
            EXPECT_EQ(controls, 0u);
        } else {
            EXPECT_GT(controls, 0u);
        }
        EXPECT_GT(n, 8u * 256u);
    }
}

}  // namespace
}  // namespace zorv::zmodem

namespace zorv::zmodem {
namespace {

Bytes Taken(TransferSession& s) {
    Bytes out;
    uint8_t buf[65536];
    while (size_t n = s.TakeOutgoing(buf, sizeof buf)) out.append(reinterpret_cast<char*>(buf), n);
    return out;
}

Bytes HexText(const Header& h) {
    FrameEncoder enc;
    ByteQueue q;
    enc.HexHeader(q, h);
    return Bytes(reinterpret_cast<const char*>(q.Front()), q.Size());
}

// The same header with one hex digit of its check value changed.
Bytes Garbled(const Header& h) {
    Bytes text = HexText(h);
    text[16] = text[16] == '0' ? '1' : '0';
    return text;
}

// A header that arrives broken while an end waits for it is asked for again at once with
// ZNAK, and ZNAK makes the other end repeat its last header.
TEST(ZmodemSession, GarbledHeadersAreAskedForAgain) {
    const Bytes znak = HexText(Header::WithPosition(ZNAK, 0));
    const Header init = Header::WithFlags(ZRINIT, CANFDX | CANOVIO | CANFC32);

    ZmodemSender sender(kit::MemoryFiles({{"f", "0123456789"}}));
    sender.Start(0);
    Taken(sender);
    sender.Feed(Garbled(init));
    EXPECT_EQ(Taken(sender), znak) << "the receiver's ZRINIT broke";
    sender.Feed(HexText(init));
    Bytes fileHeader = Taken(sender);
    EXPECT_NE(fileHeader.find("f"), Bytes::npos);
    sender.Feed(Garbled(Header::WithPosition(ZRPOS, 0)));
    EXPECT_EQ(Taken(sender), znak) << "the answer to ZFILE broke";
    sender.Feed(znak);
    EXPECT_EQ(Taken(sender), fileHeader) << "ZNAK repeats the ZFILE";
    EXPECT_EQ(sender.Progress().errorsRecovered, 2);

    TempDir dir;
    DownloadFolder folder(dir.Path());
    ZmodemReceiver receiver(folder);
    receiver.Start(0);
    EXPECT_EQ(Taken(receiver), HexText(init));
    receiver.Feed(Garbled(Header::WithPosition(ZRQINIT, 0)));
    EXPECT_EQ(Taken(receiver), znak);
    receiver.Feed(znak);
    EXPECT_EQ(Taken(receiver), HexText(init)) << "ZNAK repeats the ZRINIT";
    receiver.Feed(fileHeader);
    EXPECT_EQ(Taken(receiver), HexText(Header::WithPosition(ZRPOS, 0)));
    EXPECT_EQ(receiver.Status(), XFER_NEGOTIATING);
}

}  // namespace
}  // namespace zorv::zmodem

namespace zorv::zmodem {
namespace {

struct Subpackets {
    std::vector<size_t> lengths;
    std::vector<uint8_t> ends;
};

// Decodes what the sender put on the line: the subpackets' lengths and frame ends.
Subpackets Decode(FrameDecoder& decoder, const Bytes& line) {
    Subpackets s;
    size_t at = 0;
    while (at < line.size()) {
        size_t used = 0;
        auto event = decoder.Feed(reinterpret_cast<const uint8_t*>(line.data()) + at, line.size() - at, used);
        at += used;
        if (event == FrameDecoder::Event::Header && decoder.LastHeader().type == ZDATA) decoder.ExpectData();
        if (event == FrameDecoder::Event::Subpacket) {
            s.lengths.push_back(decoder.DataLength());
            s.ends.push_back(decoder.FrameEnd());
        }
    }
    return s;
}

// Subpackets halve when the receiver asks for data again; while smaller, every 4th asks
// for an ack, no more than 8 go out past the last ack, and they grow back only once the
// receiver has confirmed 32 of them whole (a sender far ahead of the line has not heard
// of the errors yet when it has merely sent them).
TEST(ZmodemSession, SubpacketsGrowBackOnlyOnConfirmedData) {
    ZmodemSender sender(kit::MemoryFiles({{"big", kit::RandomBytes(2 << 20, 9)}}));
    sender.Start(0);
    Taken(sender);
    sender.Feed(HexText(Header::WithFlags(ZRINIT, CANFDX | CANOVIO | CANFC32)));
    Taken(sender);
    // The line takes 64 KB at a time.
    std::vector<uint8_t> chunk(65536);
    auto lineTakes = [&] {
        size_t n = sender.TakeOutgoing(chunk.data(), chunk.size());
        return Bytes(reinterpret_cast<const char*>(chunk.data()), n);
    };
    sender.Feed(HexText(Header::WithPosition(ZRPOS, 0)));
    FrameDecoder decoder;
    Subpackets clean = Decode(decoder, lineTakes());
    ASSERT_FALSE(clean.lengths.empty());
    EXPECT_EQ(clean.lengths[0], 8192u);

    sender.Feed(HexText(Header::WithPosition(ZRPOS, 100000)));
    decoder.Hunt();
    uint32_t acked = 100000;
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("after " + std::to_string(8 * round) + " confirmed");
        Subpackets sent = Decode(decoder, lineTakes());
        EXPECT_TRUE(lineTakes().empty());
        ASSERT_EQ(sent.lengths.size(), 8u);
        for (size_t i = 0; i < sent.lengths.size(); ++i) {
            EXPECT_EQ(sent.lengths[i], 4096u) << "subpacket " << i;
            EXPECT_EQ(sent.ends[i], (i % 4 == 3) ? ZCRCQ : ZCRCG) << "subpacket " << i;
        }
        acked += 8 * 4096;
        sender.Feed(HexText(Header::WithPosition(ZACK, acked)));
    }
    // 32 confirmed: the clean-line size, streaming freely again.
    Subpackets grown = Decode(decoder, lineTakes() + lineTakes() + lineTakes());
    ASSERT_GE(grown.lengths.size(), 9u);
    for (size_t i = 0; i < grown.lengths.size(); ++i) {
        EXPECT_EQ(grown.lengths[i], 8192u) << "subpacket " << i;
        EXPECT_EQ(grown.ends[i], ZCRCG) << "subpacket " << i;
    }
}

}  // namespace
}  // namespace zorv::zmodem

namespace zorv::zmodem {
namespace {

// Runs `end` alone on virtual time from `from`, taking whatever it sends, until it sends
// a header of `type`: the time it did, or -1 by `until`.
double SendsNext(TransferSession& end, double from, double until, uint8_t type) {
    FrameDecoder decoder;
    uint8_t buf[65536];
    for (double t = from; t < until; t += 0.01) {
        end.Tick(t);
        size_t n = end.TakeOutgoing(buf, sizeof buf);
        for (size_t at = 0; at < n;) {
            size_t used = 0;
            if (decoder.Feed(buf + at, n - at, used) == FrameDecoder::Event::Header &&
                decoder.LastHeader().type == type)
                return t;
            at += used;
        }
    }
    return -1;
}

// A binary header, with one subpacket for ZFILE and ZDATA (ZCRCW, or `end`).
Bytes Frame(const Header& h, const Bytes& data = {}, bool damaged = false, uint8_t end = ZCRCG) {
    FrameEncoder enc;
    ByteQueue q;
    enc.BinaryHeader(q, h, true);
    if (h.type == ZFILE || h.type == ZDATA) {
        size_t start = q.Size();
        enc.Subpacket(q, reinterpret_cast<const uint8_t*>(data.data()), data.size(), h.type == ZFILE ? ZCRCW : end,
                      true);
        if (damaged) const_cast<uint8_t*>(q.Front())[start + 1] ^= 0x01;
    }
    return Bytes(reinterpret_cast<const char*>(q.Front()), q.Size());
}

// An end asks again after a wait that follows the round trip it measured on the line
// (three times the first measurement, at least a second), doubling it while nothing
// answers, never past the configured time-out (10 s): a fast line does not pay 10 s per
// lost answer, a slow one is not flooded with repeats.
TEST(ZmodemSession, AnswerWaitFollowsTheMeasuredRoundTrip) {
    struct Case {
        double roundTrip, firstRepeat, secondRepeat;
    } cases[] = {{0.05, 1.0, 2.0}, {0.5, 1.5, 3.0}, {2.0, 6.0, 10.0}, {5.0, 10.0, 10.0}};
    const Header init = Header::WithFlags(ZRINIT, CANFDX | CANOVIO | CANFC32);
    for (const auto& c : cases) {
        SCOPED_TRACE("round trip " + std::to_string(c.roundTrip));
        const double r = c.roundTrip;
        {
            // The receiver times ZRPOS to the ZDATA that answers it; then a subpacket
            // breaks and its next ZRPOS goes unanswered.
            TempDir dir;
            DownloadFolder folder(dir.Path());
            ZmodemReceiver receiver(folder);
            receiver.Start(0);
            receiver.Tick(0);
            receiver.Feed(Frame(Header::WithFlags(ZFILE, ZCBIN), Bytes("f\0"
                                                                       "5000",
                                                                       7)));
            Taken(receiver);
            receiver.Tick(r);
            receiver.Feed(Frame(Header::WithPosition(ZDATA, 0), Bytes(100, 'a'), true));
            ASSERT_EQ(receiver.Status(), XFER_TRANSFERRING);
            ASSERT_EQ(Taken(receiver), HexText(Header::WithPosition(ZRPOS, 0)));
            double first = SendsNext(receiver, r, 100, ZRPOS);
            double second = SendsNext(receiver, first + 0.01, 100, ZRPOS);
            EXPECT_NEAR(first - r, c.firstRepeat, 0.03) << "receiver";
            EXPECT_NEAR(second - first, c.secondRepeat, 0.03) << "receiver";
        }
        {
            // The sender times ZFILE to the ZRPOS that answers it; then its ZEOF goes
            // unanswered.
            ZmodemSender sender(kit::MemoryFiles({{"f", Bytes(1000, 'x')}}));
            sender.Start(0);
            sender.Tick(0);
            sender.Feed(HexText(init));
            Taken(sender);
            sender.Tick(r);
            sender.Feed(HexText(Header::WithPosition(ZRPOS, 0)));
            Taken(sender);
            ASSERT_EQ(sender.Status(), XFER_FINISHING);
            double first = SendsNext(sender, r, 100, ZEOF);
            double second = SendsNext(sender, first + 0.01, 100, ZEOF);
            EXPECT_NEAR(first - r, c.firstRepeat, 0.03) << "sender";
            EXPECT_NEAR(second - first, c.secondRepeat, 0.03) << "sender";
        }
    }
}

// A partial copy is continued only once the sender proved it (ZCRC). A sender that
// cannot (it answers ZCRC with a header we do not know, with ZNAK, or not at all within
// the round trip and a second) gets the file asked for from its start at once, and it
// arrives whole under a name of its own; the partial copy stays as it was.
TEST(ZmodemSession, UnprovablePartialCopyStartsAfresh) {
    const Bytes partial(5000, 'p');
    const Bytes whole = kit::RandomBytes(10000, 61);
    const Bytes zrposZero = HexText(Header::WithPosition(ZRPOS, 0));
    struct Case {
        const char* what;
        Bytes answer;  // what the sender says to ZCRC ("": nothing)
    } cases[] = {
        {"a header we do not know", HexText(Header::WithPosition(ZSTDERR + 6, 0))},
        {"ZNAK", HexText(Header::WithPosition(ZNAK, 0))},
        {"silence", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        kit::WriteWholeFile(dir.File("b.bin.part"), partial);
        DownloadFolder folder(dir.Path());
        ZmodemReceiver receiver(folder);
        receiver.Start(0);
        receiver.Tick(0);
        Taken(receiver);
        receiver.Feed(HexText(Header::WithPosition(ZRQINIT, 0)));
        Taken(receiver);
        receiver.Tick(0.05);  // a round trip of 50 ms
        receiver.Feed(Frame(Header::WithFlags(ZFILE, ZCBIN), Bytes("b.bin\0"
                                                                   "10000",
                                                                   11)));
        ASSERT_EQ(Taken(receiver), HexText(Header::WithPosition(ZCRC, 5000)));
        if (c.answer.empty()) {
            EXPECT_NEAR(SendsNext(receiver, 0.05, 100, ZRPOS), 2.05, 0.03);
        } else {
            receiver.Feed(c.answer);
            EXPECT_EQ(Taken(receiver), zrposZero);
        }
        receiver.Feed(Frame(Header::WithPosition(ZDATA, 0), whole, false, ZCRCE) +
                      Frame(Header::WithPosition(ZEOF, 10000)));
        EXPECT_EQ(receiver.Progress().filesDone, 1);
        EXPECT_EQ(receiver.Progress().filesFailed, 0);
        EXPECT_EQ(receiver.Progress().resumedFrom, 0);
        ExpectReceived(dir, {{"b.1.bin", whole}, {"b.bin.part", partial}});
    }
}

// The receiver as a program that ends when the session does: once it has finished, what
// it still sends (its answer to ZFIN) is lost.
class GoneOnceFinished : public TransferSession {
public:
    explicit GoneOnceFinished(TransferSession& inner) : inner_(inner) {}
    void Start(double now) override { inner_.Start(now); }
    void Tick(double now) override { inner_.Tick(now); }
    void Feed(const uint8_t* data, size_t length) override { inner_.Feed(data, length); }
    bool WantsToSend() override { return inner_.WantsToSend(); }
    size_t TakeOutgoing(uint8_t* buffer, size_t max) override {
        size_t n = inner_.TakeOutgoing(buffer, max);
        return inner_.Finished() ? 0 : n;
    }
    void Abort() override { inner_.Abort(); }
    void CarrierLost() override { inner_.CarrierLost(); }
    int Status() const override { return inner_.Status(); }
    bool Finished() const override { return inner_.Finished(); }
    TransferProgress Progress() const override { return inner_.Progress(); }

private:
    TransferSession& inner_;
};

// Every byte was confirmed (the ZRINIT after each ZEOF): when the answer to our ZFIN is
// lost the sender still reports success, after a short wait however long the
// configured time-out.
TEST(ZmodemSession, LostAnswerToZfinEndsSoonAsSuccess) {
    std::vector<NamedData> files = {{"a", kit::RandomBytes(50000, 4)}, {"b", "b"}};
    for (double timeout : {10.0, 60.0}) {
        SCOPED_TRACE("time-out " + std::to_string(timeout));
        TempDir dir;
        DownloadFolder folder(dir.Path());
        ZmodemReceiver receiver(folder);
        GoneOnceFinished gone(receiver);
        SenderOptions so;
        so.timeout = timeout;
        ZmodemSender sender(kit::MemoryFiles(files), so);
        auto r = kit::RunLink(sender, gone, {}, 1000);
        EXPECT_EQ(receiver.Status(), XFER_IDLE);
        ExpectReceived(dir, files);
        EXPECT_EQ(r.senderStatus, XFER_IDLE);
        EXPECT_EQ(sender.Progress().filesDone, 2);
        EXPECT_LT(r.seconds, 8.0);
    }
}

}  // namespace
}  // namespace zorv::zmodem

namespace zorv::zmodem {
namespace {

// After errors the sender keeps what the receiver has not confirmed within two ack
// requests (8 subpackets), so the next error wastes that much of the line and not all
// its buffers hold. With no ack in the answer wait it starts again at the last ack (the
// receiver may have missed the ZDATA header and be hunting for one), and an ack lets the
// stream go on.
TEST(ZmodemSession, AfterErrorsUnconfirmedDataIsHeldBack) {
    SenderOptions so;
    so.readyOutput = 4096;  // less than 8 subpackets ready at a time
    ZmodemSender sender(kit::MemoryFiles({{"big", kit::RandomBytes(2 << 20, 9)}}), so);
    sender.Start(0);
    sender.Tick(0);
    Taken(sender);
    sender.Feed(HexText(Header::WithFlags(ZRINIT, CANFDX | CANOVIO | CANFC32)));
    Taken(sender);
    sender.Tick(0.1);
    sender.Feed(HexText(Header::WithPosition(ZRPOS, 0)));
    Taken(sender);
    sender.Feed(HexText(Header::WithPosition(ZRPOS, 100000)));
    FrameDecoder decoder;
    Subpackets held = Decode(decoder, Taken(sender));
    ASSERT_EQ(held.lengths.size(), 8u);
    EXPECT_EQ(held.lengths.back(), 4096u);
    EXPECT_EQ(held.ends.back(), ZCRCQ);
    EXPECT_TRUE(Taken(sender).empty()) << "nothing more until an ack";

    // No ack: after the wait (a second here, as the round trip was short) the same
    // again from the last ack, and then nothing again.
    Bytes again;
    double t = 0.1;
    for (; t < 5 && again.empty(); t += 0.01) {
        sender.Tick(t);
        again = Taken(sender);
    }
    EXPECT_NEAR(t, 1.1, 0.05);
    decoder.Hunt();
    FrameDecoder headers;
    size_t used = 0;
    ASSERT_EQ(headers.Feed(reinterpret_cast<const uint8_t*>(again.data()), again.size(), used),
              FrameDecoder::Event::Header);
    EXPECT_EQ(headers.LastHeader().type, ZDATA);
    EXPECT_EQ(headers.LastHeader().Position(), 100000u);
    EXPECT_EQ(Decode(decoder, again).lengths, held.lengths);
    EXPECT_EQ(sender.Status(), XFER_TRANSFERRING);

    sender.Feed(HexText(Header::WithPosition(ZACK, 100000 + 8 * 4096)));
    Subpackets more = Decode(decoder, Taken(sender));
    EXPECT_EQ(more.lengths.size(), 8u);

    // Then the receiver says nothing more: a bounded number of starts again, then the
    // time-out.
    for (; t < 1000 && !sender.Finished(); t += 0.05) {
        sender.Tick(t);
        Taken(sender);
    }
    EXPECT_EQ(sender.Status(), XFER_TIMED_OUT);
    EXPECT_LT(t, 150.0);
}

}  // namespace
}  // namespace zorv::zmodem
