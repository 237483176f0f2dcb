/*
 * Machinery shared by both Kermit ends. Until agree(), packets go out and are checked with block
 * check 1 and '#' as the only prefix. Feed cuts incoming bytes into packets and verifies each one
 * before handing it to onPacket or onTrouble. Tick raises a time-out once nothing has been heard
 * for the option's timeout. send() keeps the last packet for repeat(), and countError() ends the
 * session once errors pass their limits.
 */
#include "protocols/kermit/KermitEnd.h"

#include "protocols/core/TransferCodes.h"

#include <algorithm>
#include <cmath>

namespace zorv::kermit {

KermitEnd::KermitEnd(const KermitOptions& options)
    // We take any packet the format can carry, whatever we announced: senders count the
    // announced length differently (C-Kermit fills it with data and adds the check on
    // top), and a few kilobytes more of buffer cost nothing.
    : options_(options), decoder_(kMaxTakenLength) {
    agreed_.framing = {};
    agreed_.sending = {'#', 0, 0};
    agreed_.receiving = {'#', 0, 0};
}

Params KermitEnd::ourParams() const {
    Params p;
    p.maxLength = 94;
    // The timeout is rounded and kept within 1 to 94, so 10.0 announces 10 and 0.2 announces 1.
    p.timeout = static_cast<int>(std::clamp(std::lround(options_.timeout), 1L, 94L));
    p.qbin = options_.eighthBitPrefix ? '&' : 'Y';
    p.checkType = std::clamp(options_.checkType, 1, 3);
    p.rept = options_.repeatCounts ? '~' : ' ';
    p.capabilities =
        kCapaAttributes | (options_.longPackets ? kCapaLongPackets : 0) | (options_.window > 1 ? kCapaWindows : 0);
    p.window = std::clamp(options_.window, 1, kMaxWindow);
    // For example, the default 4000 stays as it is, while 5 is raised to 20.
    p.maxLongLength = std::clamp<size_t>(options_.maxPacket, 20, kMaxLongLength);
    p.whatAmI = kWhatValid | kWhatBinary | (options_.reliableLine ? kWhatStream | kWhatClear : 0);
    return p;
}

void KermitEnd::agree(const Params& theirs) {
    agreed_ = Agree(ourParams(), theirs);
    negotiated_ = true;
    // On an agreed clear line, CR and LF may be data, so the decoder stops treating them as a sign
    // of a cut packet.
    decoder_.SetLineEndsInData(agreed_.clearLine);
}

void KermitEnd::Start(double now) {
    now_ = lastHeard_ = now;
    reportStatus(XFER_WAITING);
    onStart();
}

void KermitEnd::Tick(double now) {
    now_ = now;
    if (finished_) return;
    // lastHeard_ is reset by every arrival, send and repeat; resetting it here spaces the next
    // time-out a full timeout later.
    if (now_ - lastHeard_ >= options_.timeout) {
        lastHeard_ = now_;
        onTrouble(true);
    }
}

void KermitEnd::Feed(const uint8_t* data, size_t length) {
    for (size_t i = 0; i < length;) {
        bool complete = false;
        // Put stops at the end of one packet, so a single chunk can yield several packets, and the
        // loop handles them all.
        i += decoder_.Put(data + i, length - i, complete);
        if (!complete) continue;
        Packet& packet = in_;
        bool good = decoder_.Verify(negotiated_ ? agreed_.checkType : 1, packet);
        // A repeated Send-Init (or its answer) still carries block check 1.
        if (!good && negotiated_ && isInitPacket(decoder_.RawType())) good = decoder_.Verify(1, packet);
        if (finished_) {
            // A finished end still answers a repeat of the packet that ended it.
            if (good && status_ == XFER_IDLE) onPacket(packet);
            continue;
        }
        lastHeard_ = now_;
        if (good) {
            onPacket(packet);
        } else {
            onTrouble(false);
        }
    }
}

void KermitEnd::send(int seq, char type, const std::string& data, bool checkOne, bool once) {
    // Kept so that the error packet queued by queueCancel carries the latest number.
    sentSeq_ = seq & 63;
    std::string wire;
    AppendPacket(wire, seq, type, data.data(), data.size(), checkOne || !negotiated_ ? 1 : agreed_.checkType,
                 agreed_.framing);
    out_.Append(wire);
    // A packet sent once is not kept, so repeat() still resends the previously kept packet.
    if (!once) lastPacket_ = std::move(wire);
    lastHeard_ = now_;
}

void KermitEnd::encode(std::string& wire, int seq, char type, const char* data, size_t length) {
    sentSeq_ = seq & 63;  // an error packet goes with the latest number
    AppendPacket(wire, seq, type, data, length, negotiated_ ? agreed_.checkType : 1, agreed_.framing);
}

void KermitEnd::repeat() {
    out_.Append(lastPacket_);
    lastHeard_ = now_;
}

bool KermitEnd::countError(bool timedOut) {
    ++progress_.errorsRecovered;
    // Only the counter for this kind of trouble grows; with maxRetries 10, the 11th time-out in a
    // row fails. progressMade() resets both counters.
    if (timedOut ? ++timeouts_ > options_.maxRetries : ++errors_ > options_.maxErrors) {
        // The error that ends the session does not count as a recovered one.
        --progress_.errorsRecovered;
        if (timedOut) fail(XFER_TIMED_OUT, "no answer from the other end", true);
        else fail(XFER_FAILED, "too many errors in a row", true);
        return false;
    }
    return true;
}

std::string KermitEnd::encodeText(const std::string& text) const {
    std::string field;
    // EncodeData's capacity is the output length, so the encoded text is at most 60 characters and
    // anything longer is cut.
    size_t room = 60;
    EncodeData(agreed_.sending, reinterpret_cast<const uint8_t*>(text.data()), text.size(), room, field);
    return field;
}

void KermitEnd::queueCancel(const std::string& why) { send(sentSeq_, 'E', encodeText(why)); }

}  // namespace zorv::kermit
