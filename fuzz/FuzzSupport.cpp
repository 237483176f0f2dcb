#include "fuzz/FuzzSupport.h"

#include "protocols/core/TransferCodes.h"

#include <dirent.h>
#include <sys/stat.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

// The sanitizers' count of live heap bytes; absent from a build without them.
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace zorv::fuzz {

void Fail(const std::string& why) {
    std::fprintf(stderr, "fuzz invariant broken: %s\n", why.c_str());
    std::fflush(stderr);
    std::abort();
}

std::string FuzzInput::Bytes(size_t length) {
    length = std::min(length, Left());
    std::string out(reinterpret_cast<const char*>(data_ + pos_), length);
    pos_ += length;
    return out;
}

namespace {

std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (!dir) Fail("cannot list " + folder);
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

void Unlisted(const std::string& where, const std::vector<std::string>& allowed) {
    for (const auto& name : Entries(where))
        if (std::find(allowed.begin(), allowed.end(), name) == allowed.end())
            Fail("a file outside the download folder: " + where + "/" + name);
}

}  // namespace

ScratchFolder::ScratchFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zorvfuzz.XXXXXX";
    if (!mkdtemp(pattern.data())) Fail("cannot create a scratch folder");
    root_ = pattern;
    download_ = root_ + "/download";
    outbox_ = root_ + "/outbox";
    if (mkdir(download_.c_str(), 0700) != 0 || mkdir(outbox_.c_str(), 0700) != 0)
        Fail("cannot create the scratch folder's parts");
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

std::string ScratchFolder::PutOutgoing(const std::string& name, const std::string& data) {
    std::string path = outbox_ + "/" + name;
    std::ofstream(path, std::ios::binary) << data;
    outgoing_.push_back(name);
    return path;
}

std::vector<std::string> ScratchFolder::PutOutbox(FuzzInput& input, bool second, size_t unit) {
    std::vector<std::string> paths = {PutOutgoing("a.bin", input.Bytes(input.Byte() * unit))};
    if (second) paths.push_back(PutOutgoing("b.txt", input.Bytes(input.Byte())));
    return paths;
}

void ScratchFolder::CheckContained() const {
    Unlisted(root_, {"download", "outbox"});
    Unlisted(outbox_, outgoing_);
    for (const auto& name : Entries(download_)) {
        struct stat st;
        if (lstat((download_ + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            Fail("not a plain file in the download folder: " + name);
    }
}

std::vector<std::string> ScratchFolder::DownloadedNames() const { return Entries(download_); }

std::string ScratchFolder::ReadDownloaded(const std::string& name) const {
    std::ifstream in(download_ + "/" + name, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

namespace {

// Moves what the session has for the line into `sink`, at most `room` bytes.
size_t Drain(TransferSession& session, size_t room, std::string* sink) {
    uint8_t buffer[4096];
    size_t total = 0;
    while (total < room && session.WantsToSend()) {
        size_t n = session.TakeOutgoing(buffer, std::min(sizeof buffer, room - total));
        if (n == 0) break;
        if (sink) sink->append(reinterpret_cast<const char*>(buffer), n);
        total += n;
    }
    return total;
}

constexpr double kStepSeconds[4] = {0, 0.1, 1, 7};

// Fails when the heap grew by more than kMaxSessionHeap since `baseline` (where the
// sanitizers count it): a session keeps bounded buffers, whatever it is fed.
constexpr size_t kMaxSessionHeap = 8 << 20;
size_t HeapBytes() { return __sanitizer_get_current_allocated_bytes ? __sanitizer_get_current_allocated_bytes() : 0; }
void CheckHeap(size_t baseline) {
    if (HeapBytes() > baseline + kMaxSessionHeap) Fail("the heap grew by more than 8 MB during a session");
}

}  // namespace

void DriveSession(TransferSession& session, FuzzInput& input, const DriveLimits& limits) {
    const size_t heap = HeapBytes();
    double now = 0;
    session.Start(now);
    const size_t room = limits.maxOutputPerStep ? limits.maxOutputPerStep + 1 : limits.lineRoom;
    Drain(session, room, nullptr);
    while (!input.Empty() && !session.Finished()) {
        uint8_t control = input.Byte();
        now += kStepSeconds[control >> 6];
        session.Tick(now);
        std::string chunk = input.Bytes(control & 0x3F);
        session.Feed(reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size());
        size_t out = Drain(session, room, nullptr);
        if (limits.maxOutputPerStep && out > limits.maxOutputPerStep)
            Fail("one step produced more than " + std::to_string(limits.maxOutputPerStep) + " bytes");
        CheckHeap(heap);
    }
    const double silentFrom = now;
    while (!session.Finished()) {
        if (now - silentFrom > kEndWithin) Fail("the session did not end on a silent line");
        now += 0.5;
        session.Tick(now);
        Drain(session, limits.lineRoom, nullptr);
    }
    // A finished session may still have its cancel or last answer queued: it must end.
    Drain(session, 1 << 20, nullptr);
    if (session.WantsToSend()) Fail("a finished session keeps producing output");
}

namespace {

// One direction of the damaged line: bytes the sending end produced, waiting to arrive.
struct Direction {
    std::string inFlight;
    void Carry(TransferSession& to, size_t n) {
        n = std::min(n, inFlight.size());
        if (n == 0) return;
        to.Feed(reinterpret_cast<const uint8_t*>(inFlight.data()), n);
        inFlight.erase(0, n);
    }
};

}  // namespace

LinkResult RunDamagedLink(TransferSession& sender, TransferSession& receiver, FuzzInput& input, bool insertAnswers) {
    const size_t heap = HeapBytes();
    double now = 0;
    receiver.Start(now);
    sender.Start(now);
    Direction toReceiver, toSender;
    auto produce = [&] {
        // A line of bounded capacity: what is in flight stays small, as on a real line.
        if (toReceiver.inFlight.size() < 8192) Drain(sender, 8192, &toReceiver.inFlight);
        if (toSender.inFlight.size() < 8192) Drain(receiver, 8192, &toSender.inFlight);
    };
    // Before time passes, what is on the line arrives: a line's delay is shorter than any
    // time-out (damage may still drop it), so no answer arrives long after it was sent.
    auto tick = [&](double seconds) {
        toReceiver.Carry(receiver, toReceiver.inFlight.size());
        toSender.Carry(sender, toSender.inFlight.size());
        now += seconds;
        sender.Tick(now);
        receiver.Tick(now);
    };
    bool damaged = false;
    produce();
    while (!input.Empty() && !(sender.Finished() && receiver.Finished())) {
        uint8_t control = input.Byte();
        bool back = control & 0x80;
        Direction& line = back ? toSender : toReceiver;
        TransferSession& far = back ? sender : receiver;
        uint8_t argument = input.Byte();
        switch ((control >> 4) & 0x7) {
        case 0:
        case 1:
        case 2:  // the common case: bytes arrive as sent
            line.Carry(far, (control & 0x0F) * 64 + argument + 1);
            break;
        case 3:
            damaged |= !line.inFlight.empty();
            if (!line.inFlight.empty()) line.inFlight[0] ^= static_cast<char>(1 << (argument & 7));
            line.Carry(far, 1 + (control & 0x0F));
            break;
        case 4:
            damaged |= !line.inFlight.empty();
            if (!line.inFlight.empty()) line.inFlight.erase(0, 1 + (control & 0x0F));
            break;
        case 5:
            damaged |= !back || insertAnswers;
            if (!back || insertAnswers) line.inFlight.insert(line.inFlight.begin(), static_cast<char>(argument));
            line.Carry(far, 1 + (control & 0x0F));
            break;
        case 6: tick(0.5); break;
        default: tick(5 + (control & 0x0F) * 2.5); break;
        }
        produce();
        CheckHeap(heap);
    }
    const double cleanFrom = now;
    while (!(sender.Finished() && receiver.Finished())) {
        if (now - cleanFrom > kEndWithin) Fail("sender and receiver did not end on a clean line");
        toReceiver.Carry(receiver, toReceiver.inFlight.size());
        toSender.Carry(sender, toSender.inFlight.size());
        produce();
        if (toReceiver.inFlight.empty() && toSender.inFlight.empty()) tick(0.5);
        else tick(0.01);
    }
    return {sender.Status(), receiver.Status(), damaged};
}

void CheckDelivery(const ScratchFolder& folder, const std::vector<SentFile>& sent, const LinkResult& result,
                   bool successMeansEveryFile) {
    folder.CheckContained();
    for (const auto& name : folder.DownloadedNames()) {
        if (name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0) continue;
        std::string content = folder.ReadDownloaded(name);
        bool matches = std::any_of(sent.begin(), sent.end(), [&](const SentFile& f) { return f.expected == content; });
        if (!matches) Fail("complete file " + name + " holds bytes that were not sent");
    }
    if (successMeansEveryFile && result.receiverStatus == XFER_IDLE) {
        for (const auto& file : sent)
            if (folder.ReadDownloaded(file.name) != file.expected)
                Fail("the receiver reported success without the whole of " + file.name);
    }
}

}  // namespace zorv::fuzz
