#pragma once
// The session log a program writes with --log FILE: one timestamped line per event,
// written and flushed as it happens, so a log read during a run (or after a crash) is
// up to date.
//
//   2026-12-12 23:40:01.123 status Dialing 555-9678
//   2026-12-12 23:40:01.130 > ATDT5559678^M
//   2026-12-12 23:40:03.480 < CONNECT 2400^M^J
//   2026-12-12 23:40:09.002 xfer file SAMPLE.BIN (200000 bytes)
//
// Line traffic is written a line at a time: what is sent up to each CR or LF, what is
// received up to each LF, and the rest of a line when the direction changes, another
// event is written or the log closes. Control characters appear in caret notation.
// Text the program knows to be a secret is written as ******** wherever it appears.
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace zorv {

class SessionLog {
public:
    SessionLog() = default;
    ~SessionLog();
    SessionLog(const SessionLog&) = delete;
    SessionLog& operator=(const SessionLog&) = delete;

    // Appends to `path`; false with the reason in `why` when it cannot be written.
    bool Open(const std::string& path, std::string& why);
    void Close();
    bool IsOpen() const { return file_ != nullptr; }

    // A password or other secret: never written, from now on, whether the log is open
    // or not (the program learns it before it may open the log).
    void AddSecret(const std::string& text);

    // One event: `kind` names it (status, line, xfer, outcome, ...).
    void Write(const std::string& kind, const std::string& text);
    void Sent(const char* bytes, size_t length) { Traffic(kSent, bytes, length); }
    void Received(const char* bytes, size_t length) { Traffic(kReceived, bytes, length); }

private:
    enum Direction { kSent, kReceived };
    void Traffic(Direction direction, const char* bytes, size_t length);
    void FlushTraffic();
    void WriteLine(const std::string& kind, const std::string& text);
    std::string Masked(std::string text) const;

    std::FILE* file_ = nullptr;
    std::vector<std::string> secrets_;
    Direction direction_ = kSent;
    std::string pending_;  // traffic of `direction_` not written yet
};

// The program's one log, closed until the program opens it; writing to it closed does
// nothing.
SessionLog& TheSessionLog();

// Masks `secrets` (as sent, a line end at their end left out) in the sent lines of the
// log at `path`, which is rewritten whole. For secrets learnt after they were logged,
// such as typing a recorder finds unechoed only when the recording stops.
bool MaskLoggedSecrets(const std::string& path, const std::vector<std::string>& secrets, std::string& why);

// --- reading a log back (a session record to replay) ---

// The mask a secret is written as.
inline constexpr const char* kSessionSecretMask = "********";

struct SessionEvent {
    double seconds = 0;  // since the first event of the record
    std::string kind;    // ">", "<", "status", "line", "xfer", "outcome", ...
    std::string text;    // traffic as the bytes that went over the line; other kinds as written
    int lineNumber = 0;  // in the log file
};

// Reads a session log. Traffic text comes back from its visible form: caret notation
// and "M-" forms become the control characters again, UTF-8 the Latin-1 bytes it was
// made of; a mask stays "********". False with the reason in `why` when the file
// cannot be read, is larger than `maxBytes`, holds NUL bytes or holds no event at all.
// Lines that are not events (a line cut off at the end of a truncated file) are
// skipped and counted in `skipped`.
bool ReadSessionLog(const std::string& path, std::vector<SessionEvent>& events, std::string& why,
                    int* skipped = nullptr, long long maxBytes = 256LL * 1024 * 1024);

// One side's turn in a recorded call: what the remote said ("<" lines in a row), what
// was sent (">" lines in a row), or a transfer (its "xfer" lines, from one "started"
// to the next).
struct SessionTurn {
    enum Kind { Received, Sent, Transfer } kind;
    std::string text;  // all of it (a transfer: its first log text)
    struct Piece {
        double seconds;
        std::string text;
    };
    std::vector<Piece> pieces;  // received text, as it came
    double start = 0;           // seconds of its first event
    double end = 0;             // seconds of its last event
};
std::vector<SessionTurn> SessionTurns(const std::vector<SessionEvent>& events);

// Compares what is sent now with what a record shows was sent: Whole when `actual`
// begins with all of `expected` (`used`: how much of `actual` that took), Partial while
// `actual` is a beginning of it, Differs otherwise. A mask stands for any text up to
// the end of its line.
enum class SentComparison { Whole, Partial, Differs };
SentComparison CompareSent(const std::string& expected, const std::string& actual, size_t& used);

}  // namespace zorv
