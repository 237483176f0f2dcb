// The download folder: names a remote end gives, existing files, links, partial files.
#include "protocols/core/FileStore.h"
#include "protocols/core/RemoteText.h"
#include "tests/protocols/kit/TransferTestKit.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>
#include <csignal>
#include <cstring>

namespace zorv::zmodem {
namespace kit = transfertest;
namespace {

using kit::Bytes;
using kit::TempDir;

TEST(SafeFileName, RemoteNamesBecomePlainNames) {
    struct Case {
        std::string given, expected;
    } cases[] = {
        {"report.txt", "report.txt"},
        {"name with spaces.txt", "name with spaces.txt"},
        {"../x", "x"},
        {"../../etc/passwd", "passwd"},
        {"/etc/x", "x"},
        {"C:\\DOS\\GAME.EXE", "GAME.EXE"},
        {"dir/", "unnamed"},
        {"..", "__"},
        {".", "_"},
        {".bashrc", "_bashrc"},
        {"", "unnamed"},
        {"a\x1b[31mred\x07.txt", "a_[31mred_.txt"},
        {"tab\there\r\n", "tab_here__"},
        {"x.part", "x.par_"},
        {"dev:null", "dev_null"},
    };
    for (const auto& c : cases) EXPECT_EQ(SafeFileName(c.given), c.expected) << c.given;

    std::string longName(10000, 'a');
    EXPECT_EQ(SafeFileName(longName).size(), kMaxNameLength);
    EXPECT_EQ(SafeFileName(longName + ".zip"), std::string(kMaxNameLength - 4, 'a') + ".zip");
}

// Read and written again, valid UTF-8 stays as it is; anything else changes.
bool ValidUtf8(const std::string& text) {
    std::string again;
    for (char32_t c : DecodeRemoteText(text)) AppendUtf8(again, c);
    return again == text;
}

// Names in UTF-8 keep their letters; C1 and format controls go whether they come as
// UTF-8 or as single bytes; a name that is not UTF-8 is read as Latin-1. Whatever comes
// in, what goes out is valid UTF-8.
TEST(SafeFileName, NamesKeepTheirLettersAndComeOutAsUtf8) {
    struct Case {
        const char* what;
        std::string given, expected;
    } cases[] = {
        {"Cyrillic", "\xd0\xbe\xd1\x82\xd1\x87\xd1\x91\xd1\x82-2024.txt",
         "\xd0\xbe\xd1\x82\xd1\x87\xd1\x91\xd1\x82-2024.txt"},                    // отчёт
        {"euro sign", "\xe2\x82\xac 5.txt", "\xe2\x82\xac 5.txt"},                // € 5
        {"Czech", "p\xc5\x99\xc3\xadloha.doc", "p\xc5\x99\xc3\xadloha.doc"},      // příloha
        {"CJK", "\xe6\x97\xa5\xe6\x9c\xac.txt", "\xe6\x97\xa5\xe6\x9c\xac.txt"},  // 日本
        {"four-byte", "\xf0\x9f\x98\x80.png", "\xf0\x9f\x98\x80.png"},            // 😀
        {"C1 byte",
         "c1\x9b"
         "31m",
         "c131m"},
        {"C1 in UTF-8",
         "c1\xc2\x9b"
         "31m\xc2\x85x",
         "c131mx"},
        {"right-to-left override", "invoice\xe2\x80\xaegpj.exe", "invoicegpj.exe"},
        {"bidi marks and isolates",
         "a\xe2\x80\x8e\xe2\x80\x8f\xe2\x81\xa6"
         "b\xe2\x81\xa9.txt",
         "ab.txt"},
        {"embeddings", "\xe2\x80\xaax\xe2\x80\xabx\xe2\x80\xac\xe2\x80\xad", "xx"},
        {"invisible before a dot", "\xe2\x80\x8e.bashrc", "_bashrc"},
        {"Latin-1", "M\xfcller caf\xe9.txt", "M\xc3\xbcller caf\xc3\xa9.txt"},  // Müller café
        {"Latin-1 with a C1 byte", "r\xe9sum\xe9\x85.txt", "r\xc3\xa9sum\xc3\xa9.txt"},
        {"UTF-8 cut short", "\xd0\xbe\xd1", "\xd0\xbe\xc3\x91"},
        {"overlong slash",
         "..\xc0\xaf..\xc0\xaf"
         "passwd",
         "__\xc3\x80\xc2\xaf..\xc3\x80\xc2\xaf"
         "passwd"},
        {"surrogate", "\xed\xa0\x80.txt", "\xc3\xad\xc2\xa0.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SafeFileName(c.given), c.expected);
        EXPECT_TRUE(ValidUtf8(c.expected));
    }
}

// Bounded in bytes, but never by cutting a character in half.
TEST(SafeFileName, LongNamesAreCutBetweenCharacters) {
    std::string cyrillic;
    for (int i = 0; i < 150; ++i) cyrillic += "\xd0\xb6";  // ж, two bytes each
    struct Case {
        std::string given;
        size_t length;
    } cases[] = {
        {cyrillic, kMaxNameLength},
        {"x" + cyrillic, kMaxNameLength - 1},
        {"x" + cyrillic + ".txt", kMaxNameLength - 1},
        {std::string(300, '\xe9'), kMaxNameLength},  // Latin-1: each byte grows to two
    };
    for (const auto& c : cases) {
        const std::string name = SafeFileName(c.given);
        EXPECT_EQ(name.size(), c.length) << name;
        EXPECT_TRUE(ValidUtf8(name)) << name;
    }
    EXPECT_TRUE(SafeFileName(cases[2].given).ends_with("\xd0\xb6.txt"));
}

struct Written {
    std::string name;
    bool finished;
};

Written Receive(DownloadFolder& folder, const FileOffer& offer, const Bytes& data, bool finish = true) {
    std::string error;
    auto f = folder.Open(offer, true, error);
    EXPECT_TRUE(f) << error;
    if (!f) return {"", false};
    int64_t pos = f->ExistingLength();
    EXPECT_TRUE(f->Write(pos, reinterpret_cast<const uint8_t*>(data.data()) + pos, data.size() - pos));
    bool finished = finish && f->Finish(static_cast<int64_t>(data.size()));
    if (!finish) f->KeepPartial();
    return {f->Name(), finished};
}

// Nothing already in the folder is replaced, and no link leads a write outside it.
TEST(DownloadFolder, NeverReplacesNorFollowsLinks) {
    TempDir dir, outside;
    kit::WriteWholeFile(dir.File("taken.txt"), "mine");
    kit::WriteWholeFile(outside.File("target"), "outside");
    ASSERT_EQ(symlink(outside.File("target").c_str(), dir.File("link").c_str()), 0);
    ASSERT_EQ(symlink(outside.File("target").c_str(), dir.File("trap.part").c_str()), 0);
    ASSERT_EQ(symlink(outside.File("newfile").c_str(), dir.File("dangling.part").c_str()), 0);

    DownloadFolder folder(dir.Path());
    struct Case {
        std::string offered, stored;
    } cases[] = {
        {"taken.txt", "taken.1.txt"},
        {"../taken.txt", "taken.2.txt"},
        {"link", "link.1"},
        {"trap", "trap.1"},
        {"dangling", "dangling.1"},
        {"/tmp/fresh", "fresh"},
        {"\xd0\xbe\xd1\x82\xd1\x87\xd1\x91\xd1\x82-2024.txt", "\xd0\xbe\xd1\x82\xd1\x87\xd1\x91\xd1\x82-2024.txt"},
    };
    for (const auto& c : cases) {
        Written w = Receive(folder, {c.offered, 3, 0}, "new");
        EXPECT_TRUE(w.finished) << c.offered;
        EXPECT_EQ(w.name, c.stored) << c.offered;
        Bytes got;
        EXPECT_TRUE(kit::ReadWholeFile(dir.File(c.stored), got));
        EXPECT_EQ(got, "new");
    }
    Bytes got;
    kit::ReadWholeFile(dir.File("taken.txt"), got);
    EXPECT_EQ(got, "mine");
    kit::ReadWholeFile(outside.File("target"), got);
    EXPECT_EQ(got, "outside");
    EXPECT_FALSE(kit::Exists(outside.File("newfile")));
    EXPECT_EQ(outside.Names(), std::vector<std::string>{"target"});
}

TEST(DownloadFolder, PartialFilesAreKeptAndContinued) {
    TempDir dir;
    DownloadFolder folder(dir.Path());
    Bytes data = kit::RandomBytes(5000, 5);
    std::string error;
    {
        auto f = folder.Open({"data.bin", 5000, 0}, true, error);
        ASSERT_TRUE(f);
        ASSERT_TRUE(f->Write(0, reinterpret_cast<const uint8_t*>(data.data()), 2000));
        // Only the whole length completes a file.
        EXPECT_FALSE(f->Finish(5000));
        f->KeepPartial();
    }
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"data.bin.part"});

    auto again = folder.Open({"data.bin", 5000, 0}, true, error);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->ExistingLength(), 2000);
    uint32_t crc = 0;
    ASSERT_TRUE(again->ExistingCrc(2000, crc));
    EXPECT_EQ(
        crc, 0xFFFFFFFFu ^ [&] {
            uint32_t c = 0xFFFFFFFFu;
            for (int i = 0; i < 2000; ++i) {
                c ^= static_cast<uint8_t>(data[i]);
                for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            }
            return c;
        }());
    again.reset();

    // Refused as a continuation, the same offer gets a name of its own.
    auto fresh = folder.Open({"data.bin", 5000, 0}, false, error);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->Name(), "data.1.bin");
    EXPECT_EQ(fresh->ExistingLength(), 0);

    // An empty partial file is taken up again under its own name, unless another transfer
    // is writing it.
    auto beside = folder.Open({"data.bin", 5000, 0}, false, error);
    ASSERT_TRUE(beside);
    EXPECT_EQ(beside->Name(), "data.2.bin");
    fresh.reset();
    beside.reset();
    auto retaken = folder.Open({"data.bin", 5000, 0}, false, error);
    ASSERT_TRUE(retaken);
    EXPECT_EQ(retaken->Name(), "data.1.bin");
    retaken.reset();

    // A partial copy longer than the offer cannot be a prefix of it.
    auto shorter = folder.Open({"data.bin", 1000, 0}, true, error);
    ASSERT_TRUE(shorter);
    EXPECT_EQ(shorter->ExistingLength(), 0);
}

// For a protocol that can never continue a file, a partial copy left under the name is
// started again from nothing, whatever its length; a complete file is not, nor a partial
// copy another transfer holds open or that is also another file (a hard link).
TEST(DownloadFolder, ReplacedPartialCopyStartsFromNothing) {
    TempDir dir;
    kit::WriteWholeFile(dir.File("stale.bin.part"), "old bytes, longer than the offer");
    kit::WriteWholeFile(dir.File("whole.bin"), "complete");
    kit::WriteWholeFile(dir.File("whole.1.bin.part"), "old");
    kit::WriteWholeFile(dir.File("linked.bin.part"), "also elsewhere");
    ASSERT_EQ(link(dir.File("linked.bin.part").c_str(), dir.File("elsewhere").c_str()), 0);
    kit::WriteWholeFile(dir.File("busy.bin.part"), "being written");
    DownloadFolder folder(dir.Path());
    std::string error;
    auto busy = folder.Open({"busy.bin", 100, 0}, true, error);  // another transfer holds it
    ASSERT_TRUE(busy);
    struct Case {
        std::string offered, stored;
    } cases[] = {
        {"stale.bin", "stale.bin"},
        {"whole.bin", "whole.1.bin"},
        {"linked.bin", "linked.1.bin"},
        {"busy.bin", "busy.1.bin"},
    };
    for (const auto& c : cases) {
        auto f = folder.Open({c.offered, 3, 0}, PartialCopy::Replace, error);
        ASSERT_TRUE(f) << c.offered << ": " << error;
        EXPECT_EQ(f->ExistingLength(), 0) << c.offered;
        ASSERT_TRUE(f->Write(0, reinterpret_cast<const uint8_t*>("new"), 3));
        EXPECT_TRUE(f->Finish(3)) << c.offered;
        EXPECT_EQ(f->Name(), c.stored) << c.offered;
        Bytes got;
        EXPECT_TRUE(kit::ReadWholeFile(dir.File(c.stored), got));
        EXPECT_EQ(got, "new") << c.offered;
    }
    busy.reset();
    Bytes got;
    kit::ReadWholeFile(dir.File("whole.bin"), got);
    EXPECT_EQ(got, "complete");
    kit::ReadWholeFile(dir.File("elsewhere"), got);
    EXPECT_EQ(got, "also elsewhere");
    kit::ReadWholeFile(dir.File("busy.bin.part"), got);
    EXPECT_EQ(got, "being written");
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"busy.1.bin", "busy.bin.part", "elsewhere", "linked.1.bin",
                                                     "linked.bin.part", "stale.bin", "whole.1.bin", "whole.bin"}));
}

TEST(DownloadFolder, GivenNameIsUsedForTheFirstFile) {
    TempDir dir;
    kit::WriteWholeFile(dir.File("wanted.zip"), "");  // made ready, empty
    DownloadFolder folder(dir.Path(), "wanted.zip");
    EXPECT_EQ(Receive(folder, {"REMOTE.ZIP", 4, 0}, "abcd").name, "wanted.zip");
    EXPECT_EQ(Receive(folder, {"second.zip", 2, 0}, "ef").name, "second.zip");
    Bytes got;
    kit::ReadWholeFile(dir.File("wanted.zip"), got);
    EXPECT_EQ(got, "abcd");

    TempDir other;
    kit::WriteWholeFile(other.File("wanted.zip"), "keep me");
    DownloadFolder keep(".", other.File("wanted.zip"));  // the folder part wins
    EXPECT_EQ(Receive(keep, {"x", 4, 0}, "abcd").name, "wanted.1.zip");
    kit::ReadWholeFile(other.File("wanted.zip"), got);
    EXPECT_EQ(got, "keep me");
}

// Files this process writes may grow to `bytes` at most while it lives: past that the
// system refuses the write (EFBIG), as a full disk refuses it, without needing one.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        oldSignal_ = std::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit limit { bytes, old_.rlim_max };
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldSignal_);
    }

private:
    struct rlimit old_ {};
    void (*oldSignal_)(int) = nullptr;
};

// A write the system refuses ends the file with the system's reason in the text, whether
// it fails while data arrives or when the file is completed; a failure of the store's
// own (data at the wrong position) adds no stale reason.
TEST(DownloadFolder, WriteFailuresCarryTheSystemsReason) {
    TempDir dir;
    DownloadFolder folder(dir.Path());
    const Bytes data = kit::RandomBytes(200000, 7);
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
    const std::string tooLarge = std::strerror(EFBIG);
    std::string error;
    auto big = folder.Open({"MID.BIN", 200000, 0}, true, error);
    auto small = folder.Open({"SMALL.BIN", 30000, 0}, true, error);
    ASSERT_TRUE(big && small) << error;
    {
        FileSizeLimit limit(16384);
        bool written = true;
        for (int64_t at = 0; written && at < 200000; at += 10000) written = big->Write(at, bytes + at, 10000);
        EXPECT_FALSE(written);
        EXPECT_EQ(FileFailureText("cannot write", *big), "cannot write MID.BIN: " + tooLarge);

        ASSERT_TRUE(small->Write(0, bytes, 30000));  // still in memory
        EXPECT_FALSE(small->Finish(30000));
        EXPECT_EQ(FileFailureText("cannot complete", *small), "cannot complete SMALL.BIN: " + tooLarge);
    }
    EXPECT_FALSE(small->Write(5, bytes, 10));
    EXPECT_EQ(FileFailureText("cannot write", *small), "cannot write SMALL.BIN");
}

// Reads come in subpackets, forwards and (after a ZRPOS) backwards, across the
// read-ahead's edges and up to the end of the file.
TEST(SendFileRead, AnyPositionGivesTheFileBytes) {
    TempDir dir;
    const Bytes data = kit::RandomBytes(200000, 31);
    kit::WriteWholeFile(dir.File("f.bin"), data);
    std::string error;
    auto file = OpenSendFile(dir.File("f.bin"), error);
    ASSERT_TRUE(file) << error;
    const std::vector<std::pair<int64_t, size_t>> reads = {
        {0, 8192}, {8192, 8192}, {4096, 1024}, {65530, 8192}, {131072, 100000}, {199990, 8192}, {200000, 10}, {0, 1}};
    for (const auto& [position, length] : reads) {
        std::vector<uint8_t> buffer(length);
        const long got = file->Read(position, buffer.data(), length);
        const size_t expected = std::min<size_t>(length, data.size() - position);
        ASSERT_EQ(got, long(expected)) << position;
        EXPECT_TRUE(Bytes(buffer.begin(), buffer.begin() + got) == data.substr(position, expected)) << position;
    }
}

}  // namespace
}  // namespace zorv::zmodem
