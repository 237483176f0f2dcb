/*
 * Decides, byte by byte, whether a cancelled download's leftovers are still arriving. Begin arms
 * the tail, and Take swallows pieces while counting CAN runs and stamping the time of the last
 * framing byte. Either Take or Expire ends the tail and leaves the reason in end_.
 */
#include "tools/zorvterm/TransferTail.h"

#include <algorithm>

namespace zorv::term {

namespace {

constexpr unsigned char kBs = 0x08;
constexpr unsigned char kCan = 0x18;
constexpr int kCancelRun = 5;  // a receiver or sender gives up on five

bool FramingByte(unsigned char byte) {
    return byte == 0x01 || byte == 0x02 || byte == 0x04 || byte == 0x10 || byte == kCan;
}

}  // namespace

void TransferTail::Begin(double now) {
    begun_ = now;
    lastFrameByte_ = now;
    cancels_ = 0;
    acknowledged_ = false;
    end_ = End::Running;
}

// The earlier deadline wins: begun at 100 with the last framing byte at 104.5, the tail ends at
// 105.5, before the cap at 110.
double TransferTail::EndsAt() const { return std::min(lastFrameByte_ + kQuietSeconds, begun_ + kLongestSeconds); }

bool TransferTail::Expire(double now) {
    if (!Active() || now < EndsAt()) return false;
    end_ = acknowledged_ ? End::Acknowledged : now >= begun_ + kLongestSeconds ? End::Longest : End::Quiet;
    return true;
}

std::string TransferTail::Take(std::string_view bytes, double now) {
    if (!Active() || Expire(now)) return std::string(bytes);
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (acknowledged_ && byte != kCan && byte != kBs) {
            end_ = End::Acknowledged;
            return std::string(bytes.substr(i));
        }
        // A CAN run may span several pieces; any other byte, backspaces included, starts the count
        // again.
        cancels_ = byte == kCan ? cancels_ + 1 : 0;
        if (cancels_ >= kCancelRun) acknowledged_ = true;
        if (FramingByte(byte)) lastFrameByte_ = now;
    }
    return {};
}

}  // namespace zorv::term
