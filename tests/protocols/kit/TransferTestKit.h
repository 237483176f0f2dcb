#pragma once
// Shared pieces of the transfer tests: files in memory and on disk, and an in-memory
// line between two sessions that runs on virtual time and can damage what it carries.
#include "protocols/core/FileStore.h"
#include "protocols/core/TransferSession.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zorv::transfertest {

using Bytes = std::string;

Bytes RandomBytes(size_t length, uint32_t seed);
Bytes EveryByteValue(size_t repeats);

class MemorySendFile : public SendFile {
public:
    MemorySendFile(std::string name, Bytes data) : name_(std::move(name)), data_(std::move(data)) {}
    const std::string& Name() const override { return name_; }
    int64_t Size() const override { return static_cast<int64_t>(data_.size()); }
    int64_t Modified() const override { return 1700000000; }
    long Read(int64_t position, uint8_t* buffer, size_t length) override;

private:
    std::string name_;
    Bytes data_;
};

struct NamedData {
    std::string name;
    Bytes data;
};
std::vector<std::unique_ptr<SendFile>> MemoryFiles(const std::vector<NamedData>& files);

// A fresh folder under the system's temporary folder, removed with its contents.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    std::vector<std::string> Names() const;  // sorted

private:
    std::string path_;
};

bool ReadWholeFile(const std::string& path, Bytes& out);
void WriteWholeFile(const std::string& path, const Bytes& data);
bool Exists(const std::string& path);

// The checks every transfer suite makes of a download folder.
std::vector<std::string> Names(const std::vector<NamedData>& files);
void PutFiles(const TempDir& dir, const std::vector<NamedData>& files);
// Every file is in the folder, whole, under its own name; with `nothingElse` no other
// file is there.
void ExpectReceived(const TempDir& dir, const std::vector<NamedData>& files, bool nothingElse = true);
// A file under a final name is never wrong: it is equal to what was sent under that name
// (NAME.part files are partial by name). With `nothingElse` a final name that was not
// sent at all fails too.
void ExpectNoWrongFile(const TempDir& dir, const std::vector<NamedData>& files, bool nothingElse = true);

struct Faults {
    double flipRate = 0;         // chance per byte that one bit flips
    double dropRate = 0;         // chance per byte that it is lost
    bool backChannelToo = true;  // damage the receiver's answers as well
    double stallAt = -1;         // the line carries nothing from this time ...
    double stallFor = 0;         // ... for this long
    int64_t cutAfter = -1;       // carrier drops after this many bytes towards the receiver
    uint32_t seed = 1;
    bool forwardChannelToo = true;  // damage what the sender sends (off: only the answers)
    double bytesPerSecond = 0;      // over pseudo-terminals: the line's speed each way (0: as fast as they go)
};

struct LinkResult {
    int senderStatus = 0;
    int receiverStatus = 0;
    std::vector<int> senderStatuses;
    std::vector<int> receiverStatuses;
    double seconds = 0;
    int64_t carried = 0;  // bytes the sender put on the line
};

// Runs both sessions over a line of about 2 MB/s until both have finished (or the
// virtual time limit). `beforeStep` may act on the sessions (abort one, say).
LinkResult RunLink(TransferSession& sender, TransferSession& receiver, const Faults& faults = {},
                   double limitSeconds = 3600, const std::function<void(double)>& beforeStep = {});

// A row of a damaged-line table: the line's faults and whether the transfer must get
// through them.
struct DamagedLine {
    const char* what;
    Faults faults;
    bool mustComplete;
};
using SessionPair = std::pair<std::unique_ptr<TransferSession>, std::unique_ptr<TransferSession>>;  // sender, receiver
using MakeSessions = std::function<SessionPair(ReceiveStore& folder, const std::vector<NamedData>& files)>;

// Sends `files` over each line three times (seeds 0-2 on top of the row's), each run with
// a fresh download folder and ends from `makeEnds`: both ends finish, the files arrive
// whole or no wrong file carries a final name, and the rows that must complete do.
void ExpectDamagedLinesEndCleanly(const std::vector<DamagedLine>& lines, const std::vector<NamedData>& files,
                                  const MakeSessions& makeEnds);
// The lines every engine must get through or fail on cleanly: rare and frequent flips,
// drops, both, a 30 s stall (all to complete), a stall past every retry and a hopeless
// line (to fail). Seeds 1-7; an engine's own rows take seeds from 8.
std::vector<DamagedLine> StandardDamagedLines();

// Sends `files` over a clean line: each end reports `expected`, in that order.
void ExpectStatusesFollowTheTransfer(const std::vector<NamedData>& files, const std::vector<int>& expected,
                                     const MakeSessions& makeEnds);

struct CancelOptions {
    // When the aborting end aborts (once): by default 0.3 s into the transfer.
    std::function<bool(double seconds, TransferSession& sender, TransferSession& receiver)> when;
    // The download folder's name for the first file (DownloadFolder's givenName).
    std::string givenName;
};
// Sends `file` (large enough to be under way when the abort comes) and has the sender,
// then in a second run the receiver, abort: the aborter reports 5 then 6, the other end
// stops on its cancel at once (well before any time-out), both fail, and the folder holds
// only the partial copy NAME.part.
void ExpectCancelFromEitherSide(const NamedData& file, const MakeSessions& makeEnds, const CancelOptions& options = {});

// What a session with nobody at the other end sent and reported.
struct Silence {
    Bytes sent;                 // everything it put on the line, the abort's cancel included
    std::vector<int> statuses;  // every status it reported, the abort's included
    double seconds = 0;         // when it gave up
};
// Runs `session` alone, ticking every `step` seconds and throwing away what it sends,
// until it finishes or reports a time-out (at most `limitSeconds`): it must report 9;
// an abort after that must still tell the other end (something to send) and end as 6.
Silence ExpectSilentPeerTimesOut(TransferSession& session, double step, double limitSeconds = 1000);

struct HostileName {
    std::string offered;  // the name the sender gives
    Bytes data;
    std::string stored;  // the name it must be stored under; empty: SafeFileName(offered)
};
// Sends each file under its hostile name into a folder "in" (holding `existing` first) of
// a fresh folder, all in one batch or (batch false, for an engine that carries one file a
// session) one transfer each: every transfer completes, nothing appears beside "in", the
// existing files are untouched, every file is stored under its expected name with its
// own contents, nothing else is there, and no stored name holds a '/' or a line break.
void ExpectHostileNamesStayInTheFolder(const std::vector<HostileName>& names, bool batch, const MakeSessions& makeEnds,
                                       const std::vector<NamedData>& existing = {});

}  // namespace zorv::transfertest
