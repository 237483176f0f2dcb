#pragma once
// What the fuzz targets share: reading the fuzz input as a sequence of decisions, a
// scratch folder whose download part is the only place a session may write, and the
// drivers that run a transfer session on virtual time until it has to end.
//
// A target fails by aborting (Fail), which libFuzzer and the replay driver both report
// with the input that caused it.
#include "protocols/core/TransferSession.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zorv::fuzz {

[[noreturn]] void Fail(const std::string& why);

// The fuzz input read front to back; reading past its end gives zeros and empty text.
class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool Empty() const { return pos_ >= size_; }
    size_t Left() const { return size_ - pos_; }
    uint8_t Byte() { return Empty() ? 0 : data_[pos_++]; }
    bool Bit() { return Byte() & 1; }
    // Up to `length` bytes (fewer at the end).
    std::string Bytes(size_t length);
    // Everything not read yet.
    std::string Rest() { return Bytes(Left()); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// A fresh folder under the system's temporary folder with two parts: download/, the
// only place a session may create files, and outbox/, where a target puts files to send.
// Removed with its contents.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& Download() const { return download_; }
    // Writes a file to send and returns its path.
    std::string PutOutgoing(const std::string& name, const std::string& data);
    // The outbox a sender's target sends: "a.bin" of `unit` times a length byte from the
    // input, and with `second` "b.txt" of a length byte; their paths.
    std::vector<std::string> PutOutbox(FuzzInput& input, bool second, size_t unit = 16);
    // Fails unless the scratch folder holds nothing but its two parts, the outbox only
    // what was put there and the download part only plain files (no folder, no link).
    void CheckContained() const;
    // Names in the download part, and a file's contents.
    std::vector<std::string> DownloadedNames() const;
    std::string ReadDownloaded(const std::string& name) const;

private:
    std::string root_;
    std::string download_;
    std::string outbox_;
    std::vector<std::string> outgoing_;
};

// How a transfer session is driven from the input. Each step reads one control byte:
// its low six bits are how many input bytes go to the session (0-63), the top two how
// far the clock moves first (0, 0.1, 1 or 7 seconds).
struct DriveLimits {
    // Largest output one step may produce (a receiver's answers to at most 63 bytes).
    // 0: no limit (a sender produces file data as fast as it is taken).
    size_t maxOutputPerStep = 0;
    // Bytes taken from the session per step (what the line takes).
    size_t lineRoom = 4096;
};
// Starts the session at time 0, feeds it the input step by step, then lets time pass
// with a silent line. Fails when it has not finished after `kEndWithin` seconds of silence
// (every wait of every protocol gives up long before that), and in a sanitizer build when
// the heap grows by more than 8 MB while it runs (its buffers are bounded).
constexpr double kEndWithin = 1000;
void DriveSession(TransferSession& session, FuzzInput& input, const DriveLimits& limits = {});

// One run of our own sender against our own receiver through a line the input damages.
// Each step reads a control byte: the direction it acts on (top bit) and one of
//   pass n bytes, flip one bit of the next byte, drop the next byte, insert a byte,
//   let time pass (0.5 s, or a long pause of 5-40 s).
// Before time passes everything on the line arrives: its delay is shorter than any
// time-out, as on a real line (an answer held back for minutes is not a line's damage).
// When the input is used up the line carries everything undamaged until both ends
// have finished (or `kEndWithin` seconds pass, which fails). The heap is bounded as above.
struct LinkResult {
    int senderStatus = 0;
    int receiverStatus = 0;
    bool damaged = false;  // a byte was flipped, dropped or inserted (not only held back)
};
// Without `insertAnswers` no byte is inserted on the way back to the sender (a protocol
// whose answers are single characters without a check cannot tell a noise byte from one).
LinkResult RunDamagedLink(TransferSession& sender, TransferSession& receiver, FuzzInput& input,
                          bool insertAnswers = true);

// The invariant of every transfer: a file that carries its final name in the download
// part holds exactly what was sent under that name (`expected` gives the content the
// sent bytes must arrive as), and with `successMeansEveryFile` a receiver that reports
// success has every file.
struct SentFile {
    std::string name;      // the name it must arrive under
    std::string expected;  // the content it must have there
};
void CheckDelivery(const ScratchFolder& folder, const std::vector<SentFile>& sent, const LinkResult& result,
                   bool successMeansEveryFile = true);

}  // namespace zorv::fuzz
