#pragma once
// The end of a download that stopped early. When our end cancels (Ctrl-C) or fails (a
// full disk), the sender goes on until the cancel reaches it, and what it sent before
// still arrives: shown, that is screens of binary frames in CP437. So, for a while,
// what the line brings is not text and is swallowed, until the sender has stopped:
//
//   - it answered with a cancel of its own (five CAN in a row, which no ZMODEM frame
//     holds; the backspaces of the sequence go with it), or
//   - no framing byte (SOH, STX, EOT, DLE, CAN: what XMODEM blocks, ZMODEM escapes,
//     Kermit packets and B Plus packets are made of) has come for kQuietSeconds,
//   - and at the latest kLongestSeconds after the start, should the sender not stop.
//
// Text that comes before the sender is seen to have stopped (the board's "transfer
// failed" and its prompt, right behind the last frame) is swallowed with the frames:
// it cannot be told from them.
#include <string>
#include <string_view>

namespace zorv::term {

class TransferTail {
public:
    static constexpr double kQuietSeconds = 1.0;
    static constexpr double kLongestSeconds = 10.0;
    enum class End { None, Running, Acknowledged, Quiet, Longest };

    // The download ended early at `now` (seconds, monotonic).
    void Begin(double now);
    // Forgets a tail (a new transfer takes the line).
    void Stop() { end_ = End::None; }
    bool Active() const { return end_ == End::Running; }
    // How the last tail ended.
    End Ending() const { return end_; }

    // A piece from the line at `now`: what of it to show. Nothing while the tail lasts;
    // once it has ended, everything from the end on.
    std::string Take(std::string_view bytes, double now);
    // Ends the tail when its time is up at `now`; true when it did.
    bool Expire(double now);
    // When the tail ends by time alone, unless a framing byte comes before.
    double EndsAt() const;

private:
    double begun_ = 0;
    double lastFrameByte_ = 0;
    int cancels_ = 0;  // CAN in a row
    bool acknowledged_ = false;
    End end_ = End::None;
};

}  // namespace zorv::term
