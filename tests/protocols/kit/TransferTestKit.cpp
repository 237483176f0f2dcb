/*
 * Helpers for transfer tests: sample data, an in-memory SendFile, temporary folders, whole-file
 * I/O and checks on what a download folder holds. RunLink joins two TransferSession objects in
 * simulated time, moving at most 10000 bytes per 5 ms step each way through a seeded Damage per
 * direction, and records both ends' status changes. The scenario checks for damaged lines, status
 * sequences, cancels, silent peers and hostile names build their sessions through a MakeSessions
 * callback. They run them with RunLink or a tick loop of their own, then inspect statuses and the
 * folder.
 */
#include "tests/protocols/kit/TransferTestKit.h"

#include "protocols/core/TransferCodes.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

namespace zorv::transfertest {

// Keeps the low byte of each 32-bit draw; the same seed and length always give the same bytes.
Bytes RandomBytes(size_t length, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out(length, '\0');
    for (auto& c : out) c = static_cast<char>(rng() & 0xFF);
    return out;
}

// 256 × repeats bytes, each run holding the values 0 to 255 in order; 0 repeats gives an empty
// result.
Bytes EveryByteValue(size_t repeats) {
    Bytes out;
    for (size_t r = 0; r < repeats; ++r)
        for (int c = 0; c < 256; ++c) out.push_back(static_cast<char>(c));
    return out;
}

// Positions outside 0..Size() give -1; otherwise the count is the smaller of length and the bytes
// from position to the end of data_, so a read at data_'s end returns 0.
long MemorySendFile::Read(int64_t position, uint8_t* buffer, size_t length) {
    if (position < 0 || position > Size()) return -1;
    size_t n = std::min<size_t>(length, data_.size() - static_cast<size_t>(position));
    std::memcpy(buffer, data_.data() + position, n);
    return static_cast<long>(n);
}

std::vector<std::unique_ptr<SendFile>> MemoryFiles(const std::vector<NamedData>& files) {
    std::vector<std::unique_ptr<SendFile>> out;
    for (const auto& f : files) out.push_back(std::make_unique<MemorySendFile>(f.name, f.data));
    return out;
}

// mkdtemp needs a writable, NUL-terminated buffer; it replaces the six X's with a unique suffix
// and creates the folder.
TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zorv-transfer-XXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    path_ = mkdtemp(buf.data());
}

// The error_code overload keeps removal failures from throwing out of a destructor.
TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

// Top-level entry names only, sorted so they compare directly with a sorted expected list.
std::vector<std::string> TempDir::Names() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// False only when the file cannot be opened; out is replaced, not appended to.
bool ReadWholeFile(const std::string& path, Bytes& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

void WriteWholeFile(const std::string& path, const Bytes& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// lstat, so a symbolic link counts as present even when its target does not exist.
bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> Names(const std::vector<NamedData>& files) {
    std::vector<std::string> names;
    for (const auto& f : files) names.push_back(f.name);
    return names;
}

void PutFiles(const TempDir& dir, const std::vector<NamedData>& files) {
    for (const auto& f : files) WriteWholeFile(dir.File(f.name), f.data);
}

// Every sent file must read back byte for byte; with nothingElse the sorted listing must equal the
// sent names exactly.
void ExpectReceived(const TempDir& dir, const std::vector<NamedData>& files, bool nothingElse) {
    for (const auto& f : files) {
        Bytes got;
        EXPECT_TRUE(ReadWholeFile(dir.File(f.name), got)) << f.name;
        EXPECT_TRUE(got == f.data) << f.name << ": " << got.size() << " bytes, " << f.data.size() << " sent";
    }
    if (nothingElse) {
        std::vector<std::string> names = Names(files);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(dir.Names(), names);
    }
}

// Meant for a folder after a failed transfer: .part files are skipped, a name matching a sent file
// must hold its full data, and other names fail only with nothingElse.
void ExpectNoWrongFile(const TempDir& dir, const std::vector<NamedData>& files, bool nothingElse) {
    for (const auto& name : dir.Names()) {
        // size > 5 means a name that is only .part is not skipped.
        if (name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0) continue;
        const NamedData* sent = nullptr;
        for (const auto& f : files)
            if (f.name == name) sent = &f;
        if (!sent) {
            EXPECT_FALSE(nothingElse) << "unexpected file " << name;
            continue;
        }
        Bytes got;
        ReadWholeFile(dir.File(name), got);
        EXPECT_TRUE(got == sent->data) << name << " looks complete but differs";
    }
}

namespace {

// The same fault model as RunPeers' damage lambda, applied in place to a byte buffer with a
// generator of its own.
class Damage {
public:
    explicit Damage(const Faults& f, uint32_t seed) : faults_(f), rng_(seed) {}
    // Applies the faults to `data` in place, returns the new length.
    size_t Apply(uint8_t* data, size_t length) {
        if (faults_.flipRate <= 0 && faults_.dropRate <= 0) return length;
        size_t out = 0;
        for (size_t i = 0; i < length; ++i) {
            // Kept bytes are compacted towards the front; out never passes i, so no unread byte is
            // overwritten.
            if (faults_.dropRate > 0 && uniform_(rng_) < faults_.dropRate) continue;
            uint8_t c = data[i];
            if (faults_.flipRate > 0 && uniform_(rng_) < faults_.flipRate) c ^= uint8_t(1u << (rng_() % 8));
            data[out++] = c;
        }
        return out;
    }

private:
    Faults faults_;
    std::mt19937 rng_;
    std::uniform_real_distribution<double> uniform_{0.0, 1.0};
};

}  // namespace

// Time runs from 1000 in 5 ms steps and limitSeconds is measured from there; 10000 bytes per 5 ms
// is 2,000,000 bytes/s each way.
LinkResult RunLink(TransferSession& sender, TransferSession& receiver, const Faults& faults, double limitSeconds,
                   const std::function<void(double)>& beforeStep) {
    LinkResult result;
    sender.SetStatusHandler([&](int s) { result.senderStatuses.push_back(s); });
    receiver.SetStatusHandler([&](int s) { result.receiverStatuses.push_back(s); });
    // The back channel's seed is seed × 7919 + 1 (seed 3 gives 23758), so the two directions draw
    // different sequences.
    Damage forward(faults, faults.seed), backward(faults, faults.seed * 7919u + 1);
    const double step = 0.005;
    const size_t perStep = 10000;  // about 2 MB/s
    std::vector<uint8_t> buf(perStep);
    double now = 1000.0;
    receiver.Start(now);
    sender.Start(now);
    bool cut = false;
    while (now < 1000.0 + limitSeconds) {
        if (beforeStep) beforeStep(now - 1000.0);
        sender.Tick(now);
        receiver.Tick(now);
        bool stalled =
            faults.stallAt >= 0 && now - 1000.0 >= faults.stallAt && now - 1000.0 < faults.stallAt + faults.stallFor;
        if (!stalled && !cut) {
            if (sender.WantsToSend()) {
                size_t n = sender.TakeOutgoing(buf.data(), perStep);
                result.carried += static_cast<int64_t>(n);
                // The cut trims this step so exactly cutAfter bytes pass: with cutAfter 25000 and
                // full steps, carried goes 10000, 20000, 30000 and the third step keeps 5000.
                if (faults.cutAfter >= 0 && result.carried >= faults.cutAfter) {
                    n -= static_cast<size_t>(result.carried - faults.cutAfter);
                    cut = true;
                }
                // Damage comes after counting, so carried includes bytes that are then dropped.
                if (faults.forwardChannelToo) n = forward.Apply(buf.data(), n);
                receiver.Feed(buf.data(), n);
            }
            // CarrierLost is called once, on the step of the cut, since later steps skip this
            // block.
            if (cut) {
                sender.CarrierLost();
                receiver.CarrierLost();
            } else if (receiver.WantsToSend()) {
                size_t n = receiver.TakeOutgoing(buf.data(), perStep);
                if (faults.backChannelToo) n = backward.Apply(buf.data(), n);
                sender.Feed(buf.data(), n);
            }
        }
        // Ends early only when both ends are finished with no output left; otherwise the loop runs
        // to the limit.
        if (sender.Finished() && receiver.Finished() && !sender.WantsToSend() && !receiver.WantsToSend()) break;
        // A finished end stops listening, as a real program exits.
        now += step;
    }
    result.senderStatus = sender.Status();
    result.receiverStatus = receiver.Status();
    result.seconds = now - 1000.0;
    return result;
}

// Each line runs with three seeds, line seed × 100 + 0..2 (seed 4 gives 400, 401, 402), under a
// 3600 s simulated limit.
void ExpectDamagedLinesEndCleanly(const std::vector<DamagedLine>& lines, const std::vector<NamedData>& files,
                                  const MakeSessions& makeEnds) {
    for (const DamagedLine& line : lines) {
        for (uint32_t seed = 0; seed < 3; ++seed) {
            TempDir dir;
            DownloadFolder folder(dir.Path());
            SessionPair ends = makeEnds(folder, files);
            Faults f = line.faults;
            f.seed = f.seed * 100 + seed;
            const LinkResult r = RunLink(*ends.first, *ends.second, f, 3600);
            SCOPED_TRACE(std::string(line.what) + " seed " + std::to_string(seed));
            EXPECT_TRUE(ends.second->Finished());
            EXPECT_TRUE(ends.first->Finished());
            // A receiver at XFER_IDLE must hold every file whole; any other end state may leave
            // .part files but no wrong complete file.
            if (r.receiverStatus == XFER_IDLE) {
                ExpectReceived(dir, files);
            } else {
                ExpectNoWrongFile(dir, files);
            }
            // mustComplete lines need both ends at XFER_IDLE; the others need the receiver to end
            // elsewhere.
            if (line.mustComplete) {
                EXPECT_EQ(r.receiverStatus, XFER_IDLE);
                EXPECT_EQ(r.senderStatus, XFER_IDLE);
            } else {
                EXPECT_NE(r.receiverStatus, XFER_IDLE);
            }
        }
    }
}

// Each entry has its own seed from 1 to 7, so the runs above use seeds 100 to 702; the last two
// entries are not expected to complete.
std::vector<DamagedLine> StandardDamagedLines() {
    return {
        {"rare flips", {1e-5, 0, true, -1, 0, -1, 1}, true},
        {"frequent flips", {2e-4, 0, true, -1, 0, -1, 2}, true},
        {"drops", {0, 1e-4, true, -1, 0, -1, 3}, true},
        {"flips and drops", {1e-4, 1e-4, true, -1, 0, -1, 4}, true},
        {"stall of 30 s", {0, 0, true, 0.05, 30, -1, 5}, true},
        {"stall past every retry", {0, 0, true, 0.05, 1000, -1, 6}, false},
        {"hopeless line", {0.02, 0.01, true, -1, 0, -1, 7}, false},
    };
}

// One undamaged run; both ends must report exactly the expected status sequence, in order.
void ExpectStatusesFollowTheTransfer(const std::vector<NamedData>& files, const std::vector<int>& expected,
                                     const MakeSessions& makeEnds) {
    TempDir dir;
    DownloadFolder folder(dir.Path());
    SessionPair ends = makeEnds(folder, files);
    const LinkResult r = RunLink(*ends.first, *ends.second);
    EXPECT_EQ(r.receiverStatuses, expected);
    EXPECT_EQ(r.senderStatuses, expected);
}

// Runs twice, first with the sender cancelling, then the receiver; Abort is called once, when
// options.when first returns true, else at 0.3 simulated seconds.
void ExpectCancelFromEitherSide(const NamedData& file, const MakeSessions& makeEnds, const CancelOptions& options) {
    for (bool receiverCancels : {false, true}) {
        SCOPED_TRACE(receiverCancels ? "receiver cancels" : "sender cancels");
        TempDir dir;
        DownloadFolder folder(dir.Path(), options.givenName);
        SessionPair ends = makeEnds(folder, {file});
        TransferSession& sender = *ends.first;
        TransferSession& receiver = *ends.second;
        bool aborted = false;
        const LinkResult r = RunLink(sender, receiver, {}, 600, [&](double t) {
            if (aborted) return;
            if (options.when ? options.when(t, sender, receiver) : t >= 0.3) {
                aborted = true;
                if (receiverCancels) receiver.Abort();
                else sender.Abort();
            }
        });
        // Both ends must fail, the cancelling end's last two statuses must be XFER_ABORT then
        // XFER_FAILED, and the folder must hold only name.part, using givenName when it is set.
        ASSERT_TRUE(aborted);
        EXPECT_EQ(r.receiverStatus, XFER_FAILED);
        EXPECT_EQ(r.senderStatus, XFER_FAILED);
        const auto& aborter = receiverCancels ? r.receiverStatuses : r.senderStatuses;
        ASSERT_GE(aborter.size(), 2u);
        EXPECT_EQ(aborter[aborter.size() - 2], XFER_ABORT);
        EXPECT_EQ(aborter.back(), XFER_FAILED);
        EXPECT_LT(r.seconds, 5.0);  // the other end stopped on the cancel, not a time-out
        const std::string name = options.givenName.empty() ? file.name : options.givenName;
        EXPECT_EQ(dir.Names(), std::vector<std::string>{name + ".part"});
    }
}

// Drives one session with no peer: its output is collected, nothing is fed back, and time advances
// by step until it finishes, times out or reaches limitSeconds.
Silence ExpectSilentPeerTimesOut(TransferSession& session, double step, double limitSeconds) {
    Silence silence;
    session.SetStatusHandler([&](int s) { silence.statuses.push_back(s); });
    uint8_t buf[4096];
    // A zero-length take also stops the loop, so a session that reports output but gives none
    // cannot spin here.
    auto drain = [&] {
        while (session.WantsToSend()) {
            const size_t n = session.TakeOutgoing(buf, sizeof buf);
            if (n == 0) break;
            silence.sent.append(reinterpret_cast<const char*>(buf), n);
        }
    };
    double now = 0;
    session.Start(now);
    drain();
    while (!session.Finished() && session.Status() != XFER_TIMED_OUT && now < limitSeconds) {
        now += step;
        session.Tick(now);
        drain();
    }
    silence.seconds = now;
    EXPECT_EQ(session.Status(), XFER_TIMED_OUT);
    // A caller answering 9 with 6 sees the cancel go out and the transfer fail.
    session.Abort();
    // After the time-out, Abort must queue output and move the status to XFER_FAILED; the final
    // drain adds that output to silence.sent.
    EXPECT_TRUE(session.WantsToSend());
    EXPECT_EQ(session.Status(), XFER_FAILED);
    drain();
    return silence;
}

// Downloads go into parent/in, so a name that climbs one level lands in parent and fails the
// listing check that expects only in.
void ExpectHostileNamesStayInTheFolder(const std::vector<HostileName>& names, bool batch, const MakeSessions& makeEnds,
                                       const std::vector<NamedData>& existing) {
    TempDir parent;
    const std::string inner = parent.File("in");
    ASSERT_EQ(mkdir(inner.c_str(), 0755), 0);
    for (const NamedData& f : existing) WriteWholeFile(inner + "/" + f.name, f.data);
    DownloadFolder folder(inner);
    std::vector<NamedData> offered;
    for (const HostileName& n : names) offered.push_back({n.offered, n.data});
    // The same DownloadFolder serves every run, so in single mode later files find earlier ones
    // already stored.
    auto run = [&](const std::vector<NamedData>& files) {
        SessionPair ends = makeEnds(folder, files);
        const LinkResult r = RunLink(*ends.first, *ends.second);
        EXPECT_EQ(r.receiverStatus, XFER_IDLE);
    };
    if (batch) {
        run(offered);
    } else {
        for (const NamedData& f : offered) {
            SCOPED_TRACE(f.name);
            run({f});
        }
    }
    EXPECT_EQ(parent.Names(), std::vector<std::string>{"in"});
    std::vector<std::string> expectedNames;
    Bytes got;
    for (const NamedData& f : existing) {
        EXPECT_TRUE(ReadWholeFile(inner + "/" + f.name, got)) << f.name;
        EXPECT_EQ(got, f.data) << f.name << " was changed";
        expectedNames.push_back(f.name);
    }
    for (const HostileName& n : names) {
        // Each hostile file must be stored under its expected name, or under SafeFileName of the
        // offered name when none is given.
        const std::string stored = n.stored.empty() ? SafeFileName(n.offered) : n.stored;
        EXPECT_TRUE(ReadWholeFile(inner + "/" + stored, got)) << stored;
        EXPECT_EQ(got, n.data) << stored;
        expectedNames.push_back(stored);
    }
    std::sort(expectedNames.begin(), expectedNames.end());
    std::vector<std::string> storedNames;
    for (const auto& e : std::filesystem::directory_iterator(inner))
        storedNames.push_back(e.path().filename().string());
    std::sort(storedNames.begin(), storedNames.end());
    // The folder must hold exactly the existing files plus the stored ones, and no stored name may
    // contain a slash or a newline.
    EXPECT_EQ(storedNames, expectedNames);
    for (const auto& name : storedNames) {
        EXPECT_EQ(name.find('/'), std::string::npos) << name;
        EXPECT_EQ(name.find('\n'), std::string::npos) << name;
    }
}

}  // namespace zorv::transfertest
