// Our XMODEM and YMODEM ends against each other over an in-memory line on virtual time,
// and the receiver against hand-made blocks: contents, padding, damage, cancel, time-outs,
// senders that break the rules.
#include "modem/CommControl.h"
#include "protocols/core/Crc.h"
#include "protocols/xymodem/XymodemReceiver.h"
#include "protocols/xymodem/XymodemSender.h"
#include "tests/protocols/kit/TransferTestKit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <algorithm>
#include <map>

namespace zorv::xymodem {
namespace {

using transfertest::ExpectNoWrongFile;

using transfertest::Bytes;
using transfertest::Faults;
using transfertest::NamedData;
using transfertest::TempDir;
namespace kit = transfertest;

const Variant kAll[] = {Variant::XmodemChecksum, Variant::XmodemCrc, Variant::Xmodem1K, Variant::Ymodem,
                        Variant::YmodemG};

std::string NameOf(Variant v) {
    static const char* names[] = {"xmodem", "xmodem-crc", "xmodem-1k", "ymodem", "ymodem-g"};
    return names[static_cast<int>(v)];
}

struct Ends {
    std::unique_ptr<XymodemSender> sender;
    std::unique_ptr<XymodemReceiver> receiver;
};

Ends Make(Variant v, const TempDir& dir, const std::vector<NamedData>& files, const std::string& as = "") {
    Options options;
    options.variant = v;
    return {std::make_unique<XymodemSender>(kit::MemoryFiles(files), options),
            std::make_unique<XymodemReceiver>(std::make_unique<DownloadFolder>(dir.Path(), as), options)};
}

Bytes Read(const TempDir& dir, const std::string& name) {
    Bytes got;
    EXPECT_TRUE(kit::ReadWholeFile(dir.File(name), got)) << name;
    return got;
}

// The files every variant carries; XMODEM takes them one transfer each.
std::vector<NamedData> Files() {
    return {
        {"empty", ""},
        {"one", "x"},
        {"every-byte.bin", kit::EveryByteValue(17)},  // 4352: 1K blocks and a short tail
        {"exact1k.bin", kit::RandomBytes(1024, 2)},
        {"odd.bin", kit::RandomBytes(70001, 3)},
        {"ends-in-sub.txt", std::string("text\r\n\x1a\x1a", 8)},
    };
}

TEST(XymodemSession, EveryVariantCarriesEveryFile) {
    for (Variant v : kAll) {
        const auto files = Files();
        if (IsBatch(v)) {
            TempDir dir;
            Ends e = Make(v, dir, files);
            auto r = kit::RunLink(*e.sender, *e.receiver);
            EXPECT_EQ(r.senderStatus, 0) << NameOf(v);
            EXPECT_EQ(r.receiverStatus, 0) << NameOf(v);
            for (const auto& f : files) EXPECT_TRUE(Read(dir, f.name) == f.data) << NameOf(v) << " " << f.name;
            EXPECT_EQ(dir.Names().size(), files.size());
            EXPECT_EQ(e.receiver->Progress().filesDone, int(files.size()));
            // Waiting, then per file the header, the data and its end, then done.
            EXPECT_EQ(r.receiverStatuses.front(), XFER_WAITING);
            EXPECT_EQ(std::count(r.receiverStatuses.begin(), r.receiverStatuses.end(), XFER_FILE_DONE),
                      int(files.size()));
            continue;
        }
        for (const auto& f : files) {
            TempDir dir;
            Ends e = Make(v, dir, {f});
            auto r = kit::RunLink(*e.sender, *e.receiver);
            EXPECT_EQ(r.senderStatus, 0) << NameOf(v) << " " << f.name;
            EXPECT_EQ(r.receiverStatus, 0) << NameOf(v) << " " << f.name;
            // No length travels: the SUB bytes that end the last block are taken for its
            // padding, whether they were or not.
            Bytes expected = f.data;
            while (!expected.empty() && expected.back() == '\x1a') expected.pop_back();
            EXPECT_TRUE(Read(dir, kUnnamedDownload) == expected) << NameOf(v) << " " << f.name;
            EXPECT_EQ(dir.Names(), std::vector<std::string>{kUnnamedDownload});
        }
    }
}

TEST(XymodemSession, GivenNameAndTakenNames) {
    TempDir dir;
    kit::WriteWholeFile(dir.File("given.bin"), "");       // made ready by the caller: replaced
    kit::WriteWholeFile(dir.File("one"), "older, kept");  // never replaced: a number is added
    {
        Ends e = Make(Variant::Xmodem1K, dir, {{"ignored", "first"}}, "given.bin");
        EXPECT_EQ(kit::RunLink(*e.sender, *e.receiver).receiverStatus, 0);
    }
    {
        Ends e = Make(Variant::Ymodem, dir, {{"one", "1"}, {"two", "2"}}, "");
        EXPECT_EQ(kit::RunLink(*e.sender, *e.receiver).receiverStatus, 0);
    }
    EXPECT_EQ(Read(dir, "given.bin"), "first");
    EXPECT_EQ(Read(dir, "one"), "older, kept");
    EXPECT_EQ(Read(dir, "one.1"), "1");
    EXPECT_EQ(Read(dir, "two"), "2");
}

// An interrupted transfer leaves NAME.part. Nothing can prove it a prefix of what the next
// transfer of that name sends, so that transfer starts it again from nothing: the file
// arrives under the name and no stale partial copy stays. A complete file is still kept.
TEST(XymodemSession, RunAgainStartsTheInterruptedCopyAgain) {
    const Bytes data = kit::RandomBytes(300000, 7);
    struct Case {
        Variant variant;
        std::string as;
        bool completeBefore;  // a complete data.bin is there from before
        std::string stored;
    } cases[] = {
        {Variant::Ymodem, "", false, "data.bin"},        {Variant::Ymodem, "", true, "data.1.bin"},
        {Variant::YmodemG, "", false, "data.bin"},       {Variant::Xmodem1K, "data.bin", false, "data.bin"},
        {Variant::XmodemCrc, "", false, "download.dat"},
    };
    for (const auto& c : cases) {
        const std::string what = NameOf(c.variant) + " " + c.stored;
        TempDir dir;
        std::vector<std::string> names = {c.stored};
        if (c.completeBefore) {
            kit::WriteWholeFile(dir.File("data.bin"), "older, kept");
            names.push_back("data.bin");
            std::sort(names.begin(), names.end());
        }
        {
            Ends e = Make(c.variant, dir, {{"data.bin", data}}, c.as);
            Faults f;
            f.cutAfter = 100000;
            EXPECT_EQ(kit::RunLink(*e.sender, *e.receiver, f).receiverStatus, XFER_CARRIER_LOST) << what;
        }
        ASSERT_TRUE(kit::Exists(dir.File(c.stored + ".part"))) << what;
        Ends e = Make(c.variant, dir, {{"data.bin", data}}, c.as);
        EXPECT_EQ(kit::RunLink(*e.sender, *e.receiver).receiverStatus, 0) << what;
        EXPECT_EQ(dir.Names(), names) << what;
        EXPECT_TRUE(Read(dir, c.stored) == data) << what;
        if (c.completeBefore) {
            EXPECT_EQ(Read(dir, "data.bin"), "older, kept") << what;
        }
    }
}

// A damaged line: the transfer recovers (NAKs, repeats, re-ACKed duplicates) and the file
// is whole, or it fails and nothing wrong carries a final name.
TEST(XymodemSession, DamagedLineRecoversOrFailsCleanly) {
    const Bytes data = kit::RandomBytes(60000, 11);
    struct Case {
        double flip, drop;
        bool mustComplete;
    } cases[] = {{1e-4, 0, true}, {0, 1e-4, true}, {1e-3, 1e-4, false}};
    for (Variant v : {Variant::XmodemChecksum, Variant::XmodemCrc, Variant::Xmodem1K, Variant::Ymodem}) {
        for (const auto& c : cases) {
            for (uint32_t seed : {1u, 2u, 3u}) {
                TempDir dir;
                Ends e = Make(v, dir, {{"data.bin", data}}, "data.bin");
                Faults f;
                f.flipRate = c.flip;
                f.dropRate = c.drop;
                f.seed = seed;
                auto r = kit::RunLink(*e.sender, *e.receiver, f);
                const std::string what =
                    NameOf(v) + " flip " + std::to_string(c.flip) + " seed " + std::to_string(seed);
                if (c.mustComplete) {
                    EXPECT_EQ(r.receiverStatus, 0) << what;
                    EXPECT_GT(e.receiver->Progress().errorsRecovered, 0) << what;
                }
                ExpectNoWrongFile(dir, {{"data.bin", data}});
                if (r.receiverStatus == 0) {
                    EXPECT_TRUE(Read(dir, "data.bin") == data) << what;
                }
            }
        }
    }
}

TEST(XymodemSession, StreamingFailsOnTheFirstDamage) {
    TempDir dir;
    const Bytes data = kit::RandomBytes(200000, 5);
    Ends e = Make(Variant::YmodemG, dir, {{"data.bin", data}});
    Faults f;
    f.flipRate = 1e-4;
    f.backChannelToo = false;
    auto r = kit::RunLink(*e.sender, *e.receiver, f);
    EXPECT_EQ(r.receiverStatus, XFER_FAILED);
    EXPECT_EQ(r.senderStatus, XFER_FAILED);  // it hears the receiver's cancel
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"data.bin.part"});
}

// A receiver's view of the kit's download folder (the receiver owns its store).
class BorrowedStore : public ReceiveStore {
public:
    explicit BorrowedStore(ReceiveStore& store) : store_(store) {}
    using ReceiveStore::Open;
    std::unique_ptr<ReceivedFile> Open(const FileOffer& offer, PartialCopy partial, std::string& error) override {
        return store_.Open(offer, partial, error);
    }

private:
    ReceiveStore& store_;
};

TEST(XymodemSession, AbortFromEitherSideAndLostCarrier) {
    const NamedData file = {"data.bin", kit::RandomBytes(300000, 6)};
    for (Variant v : {Variant::XmodemCrc, Variant::Ymodem, Variant::YmodemG}) {
        SCOPED_TRACE(NameOf(v));
        Options options;
        options.variant = v;
        kit::CancelOptions cancel;
        cancel.givenName = "data.bin";
        cancel.when = [](double t, TransferSession& sender, TransferSession&) {
            return t >= 0.05 && !sender.Finished();
        };
        kit::ExpectCancelFromEitherSide(
            file,
            [&](ReceiveStore& folder, const std::vector<NamedData>& files) {
                return kit::SessionPair{
                    std::make_unique<XymodemSender>(kit::MemoryFiles(files), options),
                    std::make_unique<XymodemReceiver>(std::make_unique<BorrowedStore>(folder), options)};
            },
            cancel);

        // The carrier drops: both ends report it, the copy stays partial.
        TempDir dir;
        Ends e = Make(v, dir, {file}, "data.bin");
        Faults f;
        f.cutAfter = 100000;
        auto r = kit::RunLink(*e.sender, *e.receiver, f);
        EXPECT_EQ(r.senderStatus, XFER_CARRIER_LOST);
        EXPECT_EQ(r.receiverStatus, XFER_CARRIER_LOST);
        EXPECT_EQ(dir.Names(), std::vector<std::string>{"data.bin.part"});
    }
}

TEST(XymodemSession, SilentPeerTimesOut) {
    for (Variant v : kAll) {
        SCOPED_TRACE(NameOf(v));
        Options options;
        options.variant = v;
        options.timeout = 10;
        options.maxRetries = 3;
        TempDir dir;
        XymodemReceiver receiver(std::make_unique<DownloadFolder>(dir.Path()), options);
        XymodemSender sender(kit::MemoryFiles({{"f", "data"}}), options);
        for (TransferSession* s : {static_cast<TransferSession*>(&receiver), static_cast<TransferSession*>(&sender)}) {
            EXPECT_LT(kit::ExpectSilentPeerTimesOut(*s, 0.5).seconds, 60);
        }
        EXPECT_TRUE(dir.Names().empty());
    }
}

// A hang-up once the receiver confirmed every file's EOT costs only the answer to the end
// of the batch: done. Any earlier is a lost carrier, an unanswered EOT too (the receiver
// keeps a file only on its EOT, so every data block confirmed is not enough). Silence in
// the same places ends the same way (a time-out for a lost carrier), and the end of a
// batch is not waited on through every retry.
TEST(XymodemSession, HangUpOrSilenceAfterTheLastConfirmation) {
    const std::string unconfirmed = "the receiver did not confirm the end of the file";
    struct Case {
        Variant variant;
        std::string answers;  // what the receiver says before the line drops or goes quiet
        int status;           // on a hang-up
        double silenceEnds;   // in silence, ended within this many seconds
        std::string message;  // part of the last message, when it matters
    } cases[] = {
        {Variant::XmodemCrc, "C\x06", XFER_CARRIER_LOST, 120, unconfirmed},      // block ACKed, EOT unanswered
        {Variant::XmodemCrc, "C\x06\x15", XFER_CARRIER_LOST, 120, unconfirmed},  // EOT NAKed once, then nothing
        {Variant::XmodemCrc, "C", XFER_CARRIER_LOST, 120, ""},                   // block unanswered
        {Variant::Ymodem,
         "C\x06"
         "C\x06\x06"
         "C",
         XFER_IDLE, 40, ""},  // end-of-batch block unanswered
        {Variant::Ymodem,
         "C\x06"
         "C\x06\x06",
         XFER_IDLE, 40, ""},  // no request after the last file
        {Variant::Ymodem,
         "C\x06"
         "C\x06",
         XFER_CARRIER_LOST, 120, unconfirmed},                              // EOT of the file unanswered
        {Variant::YmodemG, "G\x06G", XFER_CARRIER_LOST, 120, unconfirmed},  // streamed, EOT unanswered
    };
    for (const auto& c : cases) {
        for (bool hangUp : {true, false}) {
            Options options;
            options.variant = c.variant;
            XymodemSender sender(kit::MemoryFiles({{"f", "data"}}), options);
            sender.Start(0);
            uint8_t buf[4096];
            for (char a : c.answers) {
                while (sender.WantsToSend()) sender.TakeOutgoing(buf, sizeof buf);
                sender.Feed(std::string(1, a));
            }
            while (sender.WantsToSend()) sender.TakeOutgoing(buf, sizeof buf);  // a streamed file goes out
            double now = 0;
            if (hangUp) sender.CarrierLost();
            while (!sender.Finished() && now < 1000) {
                while (sender.WantsToSend()) sender.TakeOutgoing(buf, sizeof buf);
                sender.Tick(now += 0.5);
            }
            const std::string what = NameOf(c.variant) + " after " + std::to_string(c.answers.size()) + " answers" +
                                     (hangUp ? ", hang-up" : ", silence");
            const int silenceStatus = c.status == XFER_IDLE ? XFER_IDLE : XFER_TIMED_OUT;
            EXPECT_EQ(sender.Status(), hangUp ? c.status : silenceStatus) << what;
            EXPECT_LT(now, c.silenceEnds) << what;
            EXPECT_NE(sender.Progress().lastMessage.find(c.message), std::string::npos)
                << what << ": " << sender.Progress().lastMessage;
        }
    }
}

// The receiver asks to start again a while after our header went out: it did not get the
// header (some receivers throw away what is on the line after asking), so it goes again at
// once. A request that may have crossed the header gets it again only when no ACK follows
// within a second: a second copy that got through would earn an ACK too many.
TEST(XymodemSession, RepeatedRequestSendsTheHeaderAgain) {
    for (bool acked : {false, true}) {
        Options options;
        options.variant = Variant::Ymodem;
        XymodemSender sender(kit::MemoryFiles({{"f", "data"}}), options);
        sender.Start(0);
        uint8_t buf[2048];
        auto sent = [&] {
            size_t n = 0;
            while (sender.WantsToSend()) n += sender.TakeOutgoing(buf, sizeof buf);
            return n;
        };
        const size_t block = 3 + kShortBlock + 2;
        sender.Feed("C");
        EXPECT_EQ(sent(), block);
        sender.Tick(0.3);
        sender.Feed("C");
        EXPECT_EQ(sent(), 0u);
        if (acked) {
            sender.Feed(
                "\x06"
                "C");
            EXPECT_EQ(sent(), block);  // the data
            sender.Tick(1.5);
            EXPECT_EQ(sent(), 0u);
            continue;
        }
        sender.Tick(1.0);
        EXPECT_EQ(sent(), 0u);
        sender.Tick(1.5);
        EXPECT_EQ(sent(), block);
        sender.Tick(3.0);
        sender.Feed("C");
        EXPECT_EQ(sent(), block);
        sender.Feed(
            "\x06"
            "C");
        EXPECT_EQ(sent(), block);  // the data
        EXPECT_EQ(sender.Progress().fileName, "f");
    }
}

// On a line that damages most 1024-byte blocks the sender moves to 128-byte blocks, and
// back once short ones go through cleanly. A block that failed goes again unchanged: the
// receiver may hold it already, and would take a shorter block of that number for a repeat.
TEST(XymodemSession, BlockSizeFollowsTheLine) {
    for (Variant v : {Variant::Ymodem, Variant::Xmodem1K}) {
        Options options;
        options.variant = v;
        XymodemSender sender(kit::MemoryFiles({{"f", kit::RandomBytes(60000, 4)}}), options);
        sender.Start(0);
        auto sent = [&] {
            std::string out;
            uint8_t buf[4096];
            while (sender.WantsToSend()) {
                size_t n = sender.TakeOutgoing(buf, sizeof buf);
                out.append(reinterpret_cast<char*>(buf), n);
            }
            return out;
        };
        const size_t longBlock = 3 + kLongBlock + 2, shortBlock = 3 + kShortBlock + 2;
        sender.Feed("C");
        if (IsBatch(v)) {
            sent();
            sender.Feed(
                "\x06"
                "C");
        }
        const std::string first = sent();
        ASSERT_EQ(first.size(), longBlock) << NameOf(v);
        sender.Feed("\x15");
        EXPECT_EQ(sent(), first) << NameOf(v);
        sender.Feed("\x15");
        EXPECT_EQ(sent(), first) << NameOf(v) << ": the second failure still repeats it unchanged";
        sender.Feed("\x06");
        for (int i = 0; i < 32; ++i) {
            std::string next = sent();
            ASSERT_EQ(next.size(), shortBlock) << NameOf(v) << " short block " << i;
            EXPECT_EQ(static_cast<uint8_t>(next[1]), i + 2) << NameOf(v);
            sender.Feed("\x06");
        }
        EXPECT_EQ(sent().size(), longBlock) << NameOf(v);
    }
}

// A checksum receiver's NAKs pile up while it waits for us: the first starts the transfer,
// the ones already on their way do not send the first block again.
TEST(XymodemSession, QueuedRequestsToStartSendTheFirstBlockOnce) {
    Options options;
    options.variant = Variant::XmodemChecksum;
    XymodemSender sender(kit::MemoryFiles({{"f", "data"}}), options);
    sender.Start(0);
    uint8_t buf[1024];
    auto sent = [&] {
        size_t n = 0;
        while (sender.WantsToSend()) n += sender.TakeOutgoing(buf, sizeof buf);
        return n;
    };
    sender.Feed("\x15\x15\x15");
    EXPECT_EQ(sent(), 3 + kShortBlock + 1);
    sender.Tick(0.2);
    sender.Feed("\x15");
    EXPECT_EQ(sent(), 0u);
    sender.Tick(2.0);
    sender.Feed("\x15");  // a real NAK: the block was damaged
    EXPECT_EQ(sent(), 3 + kShortBlock + 1);
    sender.Feed("\x06");
    EXPECT_EQ(sent(), 1u);  // EOT
}

// Answers that came in one piece with the one we answered by sending were on the line
// before it: a NAK of the block that came twice is not a NAK of our EOT, and the ACK of a
// repeated EOT is not the ACK of the next file's header.
TEST(XymodemSession, AnswersQueuedBeforeWhatWeSentAreDropped) {
    Options options;
    options.variant = Variant::Ymodem;
    XymodemSender sender(kit::MemoryFiles({{"a", "data"}, {"b", "more"}}), options);
    sender.Start(0);
    uint8_t buf[2048];
    auto sent = [&] {
        std::string out;
        while (sender.WantsToSend()) out.append(reinterpret_cast<char*>(buf), sender.TakeOutgoing(buf, sizeof buf));
        return out;
    };
    sender.Feed("C");
    sender.Feed(
        "\x06"
        "C");  // the header's ACK, then the request for data
    EXPECT_EQ(sent()[0], '\x01') << "block 1";
    sender.Feed("\x06\x15");  // its ACK, and the NAK of a copy of it that came late
    EXPECT_EQ(sent(), "\x04") << "one EOT";
    sender.Feed(
        "\x06"
        "C"
        "\x06");  // the EOT's ACK, the request for the next header, a stale ACK
    EXPECT_EQ(sent().substr(0, 3), std::string("\x01\x00\xff", 3)) << "the next header";
    EXPECT_EQ(sender.Status(), XFER_NEGOTIATING) << "still waiting for the header's ACK";
    EXPECT_EQ(sent(), "");
}

// Drives a receiver by hand: feed bytes, advance time, read what it answers.
class Script {
public:
    Script(Variant v, const TempDir& dir, const std::string& as = "") {
        Options options;
        options.variant = v;
        receiver_ = std::make_unique<XymodemReceiver>(std::make_unique<DownloadFolder>(dir.Path(), as), options);
        receiver_->Start(now_);
        opening_ = Answer("");
    }
    const std::string& Opening() const { return opening_; }
    std::string Answer(const Bytes& bytes, double wait = 0) {
        receiver_->Tick(now_);
        receiver_->Feed(bytes);
        now_ += wait;
        receiver_->Tick(now_);
        std::string out;
        uint8_t buf[256];
        while (receiver_->WantsToSend()) {
            size_t n = receiver_->TakeOutgoing(buf, sizeof buf);
            out.append(reinterpret_cast<char*>(buf), n);
        }
        return out;
    }
    XymodemReceiver& Receiver() { return *receiver_; }

private:
    double now_ = 0;
    std::unique_ptr<XymodemReceiver> receiver_;
    std::string opening_;  // what it sent on starting
};

Bytes Block(uint8_t number, Bytes data, bool crc = true) {
    data.resize(data.size() <= kShortBlock ? kShortBlock : kLongBlock, '\x1a');
    ByteQueue q;
    AppendBlock(q, number, reinterpret_cast<const uint8_t*>(data.data()), data.size(), crc);
    return Bytes(reinterpret_cast<const char*>(q.Front()), q.Size());
}

Bytes Header(const std::string& fields) {
    Bytes data = fields;
    data.resize(kShortBlock, '\0');
    return Block(0, data);
}

const std::string kAck = "\x06", kNak = "\x15", kC = "C";

TEST(XymodemReceiverScript, AsksForCrcThenFallsBackToChecksums) {
    TempDir dir;
    Script s(Variant::XmodemCrc, dir, "f");
    std::string asked = s.Opening();
    for (int i = 0; i < 3; ++i) asked += s.Answer("", 3.0);
    EXPECT_EQ(asked, "CCC" + kNak);
    // Now a checksum block is what it reads.
    EXPECT_EQ(s.Answer(Block(1, "hello", false)), kAck);
    EXPECT_EQ(s.Answer("\x04"), kNak);
    EXPECT_EQ(s.Answer("\x04"), kAck);
    EXPECT_EQ(s.Receiver().Status(), XFER_IDLE);
    EXPECT_EQ(Read(dir, "f"), "hello");
}

// The first block carries whichever check the sender chose from our requests.
TEST(XymodemReceiverScript, FirstBlockWithTheOtherCheck) {
    struct Case {
        Variant variant;
        bool crc;     // what the sender uses
        double wait;  // a checksum block for a CRC request is known once the line is quiet
    } cases[] = {{Variant::XmodemCrc, false, 1.0}, {Variant::XmodemChecksum, true, 0}};
    for (const auto& c : cases) {
        TempDir dir;
        Script s(c.variant, dir, "f");
        EXPECT_EQ(s.Answer(Block(1, "first", c.crc), c.wait), kAck) << NameOf(c.variant);
        EXPECT_EQ(s.Answer(Block(2, "second", c.crc)), kAck) << NameOf(c.variant);
        s.Answer("\x04\x04");
        EXPECT_EQ(s.Receiver().Status(), XFER_IDLE);
        EXPECT_EQ(Read(dir, "f"), "first" + Bytes(123, '\x1a') + "second");
    }
}

TEST(XymodemReceiverScript, RepeatsDamageAndOrder) {
    TempDir dir;
    Script s(Variant::XmodemCrc, dir, "f");
    EXPECT_EQ(s.Answer(Block(1, "one")), kAck);
    EXPECT_EQ(s.Answer(Block(1, "one")), kAck) << "a repeat is ACKed again";
    Bytes bad = Block(2, "two");
    bad[10] ^= 0x40;
    EXPECT_EQ(s.Answer(bad), "") << "no NAK until the line is quiet";
    EXPECT_EQ(s.Answer("", 1.0), kNak);
    EXPECT_EQ(s.Answer(Block(2, "two")), kAck);
    EXPECT_EQ(s.Answer(Block(2, "two").substr(0, 50), 1.0), kNak) << "a block that broke off";
    EXPECT_EQ(s.Answer(Block(3, "three")), kAck);
    EXPECT_EQ(s.Answer("\x04"), kNak);
    EXPECT_EQ(s.Answer("\x04"), kAck);
    EXPECT_EQ(s.Receiver().Status(), XFER_IDLE);
    EXPECT_EQ(Read(dir, "f"), "one" + Bytes(125, '\x1a') + "two" + Bytes(125, '\x1a') + "three");

    TempDir dir2;
    Script skip(Variant::XmodemCrc, dir2, "g");
    EXPECT_EQ(skip.Answer(Block(1, "one")), kAck);
    EXPECT_EQ(skip.Answer(Block(3, "three")), "\x18\x18\x18\x18\x18\x18\x18\x18\x18\x18" + Bytes(10, '\x08'));
    EXPECT_EQ(skip.Receiver().Status(), XFER_FAILED);
    EXPECT_EQ(dir2.Names(), std::vector<std::string>{"g.part"});
}

// A block with the number of the one before but other contents means the sender went on
// without us: it took a stale ACK for the one it waited for (say, of its EOT, and sends
// the next file's header). ACKing it as a repeat would drop that file while both ends
// report success.
TEST(XymodemReceiverScript, PreviousNumberWithOtherContentsIsOutOfStep) {
    const Bytes cancel = "\x18\x18\x18\x18\x18\x18\x18\x18\x18\x18" + Bytes(10, '\x08');
    {
        TempDir dir;
        Script s(Variant::Ymodem, dir);
        const Bytes header =
            Header(std::string("a.bin\0"
                               "0",
                               7));
        EXPECT_EQ(s.Answer(header), kAck + kC);
        EXPECT_EQ(s.Answer(header), kAck + kC) << "the same header again is a repeat";
        EXPECT_EQ(s.Answer(Header(std::string("b.txt\0"
                                              "8",
                                              7))),
                  cancel);
        EXPECT_EQ(s.Receiver().Status(), XFER_FAILED);
    }
    TempDir dir;
    Script s(Variant::XmodemCrc, dir, "f");
    EXPECT_EQ(s.Answer(Block(1, "one")), kAck);
    EXPECT_EQ(s.Answer(Block(1, "two")), cancel);
    EXPECT_EQ(s.Receiver().Status(), XFER_FAILED);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"f.part"});
}

// Once the length the header gave has arrived, a further block of data is the next file
// of a sender out of step with us; padding alone is still taken.
TEST(XymodemReceiverScript, DataPastTheAnnouncedLengthIsOutOfStep) {
    const Bytes cancel = "\x18\x18\x18\x18\x18\x18\x18\x18\x18\x18" + Bytes(10, '\x08');
    {
        TempDir dir;
        Script s(Variant::Ymodem, dir);
        EXPECT_EQ(s.Answer(Header(std::string("empty\0"
                                              "0",
                                              7))),
                  kAck + kC);
        EXPECT_EQ(s.Answer(Block(1, "the next file")), cancel);
        EXPECT_EQ(s.Receiver().Status(), XFER_FAILED);
    }
    TempDir dir;
    Script s(Variant::Ymodem, dir);
    EXPECT_EQ(s.Answer(Header(std::string("abc\0"
                                          "3",
                                          5))),
              kAck + kC);
    EXPECT_EQ(s.Answer(Block(1, "abc")), kAck);
    EXPECT_EQ(s.Answer(Block(2, Bytes(128, '\x1a'))), kAck);
    EXPECT_EQ(s.Answer("\x04"), kNak);
    EXPECT_EQ(s.Answer("\x04"), kAck + kC);
    EXPECT_EQ(Read(dir, "abc"), "abc");
}

TEST(XymodemReceiverScript, HeaderBlocks) {
    struct Case {
        std::string header;  // fields of block 0
        Bytes data;          // sent in one block
        bool whole;
        std::string storedAs;
        Bytes stored;
    } cases[] = {
        {std::string("a.txt\0"
                     "5 14000000000",
                     19),
         "hello, more than five", true, "a.txt", "hello"},
        {std::string("../../etc/passwd\0"
                     "3",
                     18),
         "abc\x1a", true, "passwd", "abc"},
        {std::string("short.bin\0"
                     "1000",
                     14),
         "only this", false, "short.bin.part", "only this" + Bytes(119, '\x1a')},
        {std::string("nolength\0", 9), "text\x1a\x1a", true, "nolength", "text"},
        {std::string("huge\0"
                     "99999999999999999999",
                     25),
         "x", true, "huge", "x"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        Script s(Variant::Ymodem, dir);
        EXPECT_EQ(s.Answer(Header(c.header)), kAck + kC) << c.storedAs;
        EXPECT_EQ(s.Answer(Block(1, c.data)), kAck) << c.storedAs;
        EXPECT_EQ(s.Answer("\x04"), kNak);
        std::string end = s.Answer("\x04");
        EXPECT_EQ(dir.Names(), std::vector<std::string>{c.storedAs});
        EXPECT_EQ(Read(dir, c.storedAs), c.stored);
        if (!c.whole) {
            EXPECT_EQ(s.Receiver().Status(), XFER_FAILED);
            EXPECT_EQ(end[0], '\x18');
            continue;
        }
        EXPECT_EQ(end, kAck + kC) << c.storedAs;
        EXPECT_EQ(s.Answer(Header("")), kAck);
        EXPECT_EQ(s.Receiver().Status(), XFER_IDLE) << c.storedAs;
    }
    TempDir dir;
    Script s(Variant::Ymodem, dir);
    EXPECT_EQ(s.Opening(), kC);
    s.Answer(
        Header(std::string("t\0"
                           "1 14000000000",
                           15)));
    s.Answer(Block(1, "z"));
    s.Answer("\x04\x04");
    struct stat st;
    ASSERT_EQ(stat(dir.File("t").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 014000000000);
}

// A sender that never hears our ACKs repeats its block after each of its own time-outs;
// a repeat brings nothing new, so the receiver gives up as it would in silence.
TEST(XymodemReceiverScript, SenderThatNeverHearsUsIsGivenUp) {
    const Bytes header =
        Header(std::string("f\0"
                           "300",
                           5));
    struct Case {
        Variant variant;
        Bytes opening, repeated;
    } cases[] = {
        {Variant::XmodemCrc, Block(1, "one"), Block(1, "one")},
        {Variant::Ymodem, header, header},
        {Variant::Ymodem, header + Block(1, "one"), Block(1, "one")},
    };
    for (const auto& c : cases) {
        TempDir dir;
        Script s(c.variant, dir, "f");
        s.Answer(c.opening);
        double waited = 0;
        while (!s.Receiver().Finished() && waited < 1000) {
            for (int i = 0; i < 6; ++i, waited += 10) s.Answer("", 10);
            s.Answer(c.repeated);
        }
        EXPECT_EQ(s.Receiver().Status(), XFER_TIMED_OUT) << NameOf(c.variant) << " " << c.opening.size();
        EXPECT_LT(waited, 200) << NameOf(c.variant) << " " << c.opening.size();
    }
}

// Between files a streaming sender may hang up without the block that ends the batch, or
// throw that block away as it exits while the line stays up: the files are whole, so a
// hang-up there is done. Silence there ends the session soon, once the request for the
// next header went again unanswered, but as a time-out: a sender that stopped between
// files is silent too. Anywhere else a hang-up is a lost carrier and silence a time-out.
TEST(XymodemReceiverScript, HangUpOrSilenceBetweenFiles) {
    struct Case {
        Variant variant;
        bool fileDone;
        int status;  // on a hang-up; in silence the same, or a time-out for a lost carrier
    } cases[] = {
        {Variant::YmodemG, true, XFER_IDLE},
        {Variant::YmodemG, false, XFER_CARRIER_LOST},
        {Variant::Ymodem, true, XFER_CARRIER_LOST},
    };
    for (const auto& c : cases) {
        for (bool hangUp : {true, false}) {
            const std::string what = NameOf(c.variant) + (c.fileDone ? " after the file" : " within the file") +
                                     (hangUp ? ", hang-up" : ", silence");
            TempDir dir;
            Script s(c.variant, dir);
            s.Answer(Header(std::string("f\0"
                                        "4",
                                        3)) +
                     Block(1, "data"));
            std::string asked;
            if (c.fileDone) asked = s.Answer("\x04\x04");
            if (hangUp) s.Receiver().CarrierLost();
            double waited = 0;
            while (!s.Receiver().Finished() && waited < 1000) {
                asked += s.Answer("", 0.5);
                waited += 0.5;
            }
            EXPECT_EQ(s.Receiver().Status(), hangUp ? c.status : XFER_TIMED_OUT) << what;
            EXPECT_EQ(dir.Names(), std::vector<std::string>{c.fileDone ? "f" : "f.part"}) << what;
            if (c.status == XFER_IDLE && !hangUp) {
                EXPECT_EQ(asked, "\x15\x06GG") << what << ": the next header asked for twice";
                EXPECT_LT(waited, 10) << what;
            }
        }
    }
}

TEST(XymodemHeaderBlock, ParsesWhatSendersWrite) {
    struct Case {
        std::string data;
        bool isFile;
        std::string name;
        int64_t size, modified;
    } cases[] = {
        {std::string("f.txt\0"
                     "1234 14000000000 100644 0 1 1234",
                     38),
         true, "f.txt", 1234, 014000000000},
        {std::string("f\0"
                     "0",
                     3),
         true, "f", 0, 0},
        {std::string("f\0", 2), true, "f", -1, 0},
        {std::string("f\0"
                     "4294967296",
                     12),
         true, "f", -1, 0},
        {std::string("f\0"
                     "12 9",
                     6),
         true, "f", 12, 0},
        {"", false, "", -1, 0},
    };
    for (const auto& c : cases) {
        std::string block = c.data;
        block.resize(kShortBlock, '\0');
        FileOffer offer;
        EXPECT_EQ(ParseHeaderBlock(reinterpret_cast<const uint8_t*>(block.data()), block.size(), offer), c.isFile);
        if (!c.isFile) continue;
        EXPECT_EQ(offer.name, c.name);
        EXPECT_EQ(offer.size, c.size) << c.name;
        EXPECT_EQ(offer.modified, c.modified) << c.name;
    }
    // What we write reads back, and a long name moves the header to a 1K block.
    std::string ours = HeaderBlockData("name.bin", 77, 0x60000000);
    FileOffer offer;
    ASSERT_TRUE(ParseHeaderBlock(reinterpret_cast<const uint8_t*>(ours.data()), ours.size(), offer));
    EXPECT_EQ(offer.size, 77);
    EXPECT_EQ(offer.modified, 0x60000000);
    EXPECT_EQ(ours.size(), kShortBlock);
    EXPECT_EQ(HeaderBlockData(std::string(150, 'n'), 1, 1).size(), kLongBlock);
    // A name that fits no block is refused, never cut short.
    Options options;
    options.variant = Variant::Ymodem;
    XymodemSender sender(kit::MemoryFiles({{std::string(1100, 'n'), "x"}}), options);
    sender.Start(0);
    sender.Feed("C");
    EXPECT_EQ(sender.Status(), XFER_FAILED);
}

}  // namespace
}  // namespace zorv::xymodem
