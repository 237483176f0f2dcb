#include "protocols/xymodem/XymodemSender.h"

#include "protocols/core/TransferCodes.h"

#include <algorithm>

namespace zorv::xymodem {

namespace {

constexpr double kRepeatGrace = 1.0;
// Once every file is confirmed, only the answer to the end of the batch is missing: after
// this many unanswered repeats the receiver has most likely left.
constexpr int kEndRepeats = 2;
// 1024-byte blocks after this many failures with no clean one between: on a line that
// damages most of them, 128-byte blocks go through far more often. After this many
// short blocks in a row went through at once, long ones are tried again.
constexpr int kFailuresToShorten = 2;
constexpr int kCleanToLengthen = 32;
// Every data byte may be confirmed, but a receiver keeps the file only on the EOT.
constexpr const char* kEndUnconfirmed = "the receiver did not confirm the end of the file";

}  // namespace

XymodemSender::XymodemSender(std::vector<std::unique_ptr<SendFile>> files, Options options)
    : files_(std::move(files)), options_(options) {
    if (!IsBatch(options_.variant) && files_.size() > 1) files_.resize(1);
}

void XymodemSender::Start(double now) {
    now_ = waitingSince_ = now;
    if (!files_.empty()) {
        progress_.fileName = files_[0]->Name();
        progress_.fileSize = files_[0]->Size();
    }
    reportStatus(XFER_WAITING);
}

void XymodemSender::Tick(double now) {
    now_ = now;
    if (finished_ || phase_ == Phase::Streaming || now - waitingSince_ < options_.timeout) return;
    waitingSince_ = now;
    if (++failures_ > options_.maxRetries || (waitingForBatchEnd() && failures_ > kEndRepeats)) {
        if (waitingForBatchEnd())
            endConfirmed("the receiver did not answer the end of the batch; it had confirmed every file");
        else if (phase_ == Phase::WaitEotAck) fail(XFER_TIMED_OUT, kEndUnconfirmed, true);
        else fail(XFER_TIMED_OUT, "no answer from the remote end", true);
        return;
    }
    // A request to start may simply not have come yet; everything else is asked again.
    if (phase_ != Phase::WaitStart && phase_ != Phase::WaitDataStart && phase_ != Phase::WaitNextStart) {
        ++progress_.errorsRecovered;
        if (phase_ == Phase::WaitAck) blockFailed();
        resend();
        repeatedAt_ = now;
    }
}

void XymodemSender::Feed(const uint8_t* data, size_t length) {
    for (size_t i = 0; i < length && !finished_; ++i) {
        const size_t queued = out_.Size();
        onByte(data[i]);
        // What came after the byte we answered by sending was sent before that could be
        // heard: answers that queued up on the line (more requests to start, the NAK of a
        // block that came twice, the ACK of an EOT repeated), which taken for answers to
        // what we just sent would move us on while the receiver stays behind.
        if (out_.Size() > queued) break;
    }
}

bool XymodemSender::WantsToSend() { return !out_.Empty() || (phase_ == Phase::Streaming && !finished_); }

size_t XymodemSender::TakeOutgoing(uint8_t* buffer, size_t max) {
    // Streaming: blocks are made as the line has room for them.
    while (phase_ == Phase::Streaming && !finished_ && out_.Size() < max) {
        if (!appendDataBlock()) break;
        position_ += static_cast<int64_t>(blockData_);
        ++blockNumber_;
        progress_.bytesDone = position_;
        if (position_ >= files_[fileIndex_]->Size()) sendEot();
    }
    return out_.Take(buffer, max);
}

bool XymodemSender::waitingForBatchEnd() const {
    return phase_ == Phase::WaitEndAck || (phase_ == Phase::WaitNextStart && fileIndex_ >= files_.size());
}

void XymodemSender::endConfirmed(const std::string& why) {
    progress_.filesDone = static_cast<int>(files_.size());
    progress_.lastMessage = why;
    phase_ = Phase::Done;
    finished_ = true;
    reportStatus(XFER_IDLE);
}

void XymodemSender::CarrierLost() {
    if (!finished_ && phase_ == Phase::WaitEotAck) {
        fail(XFER_CARRIER_LOST, std::string("carrier lost: ") + kEndUnconfirmed, false);
        return;
    }
    if (finished_ || !waitingForBatchEnd()) {
        SessionEnd::CarrierLost();
        return;
    }
    endConfirmed("the receiver hung up before its last answer; it had confirmed every file");
}

void XymodemSender::onByte(uint8_t c) {
    if (c == CAN) {
        if (++cans_ >= 2) fail(XFER_FAILED, "the remote end cancelled the transfer", false);
        return;
    }
    cans_ = 0;
    switch (phase_) {
    case Phase::WaitStart:
        if (!takeStartRequest(c)) return;
        if (IsBatch(options_.variant)) sendHeader();
        else beginData();
        // A receiver asking for checksums repeats its NAK until it hears from us, and
        // those NAKs may still be on their way: taken for NAKs of the first block, each
        // would send it again and earn an ACK too many.
        if (c == NAK) repeatedAt_ = now_;
        return;
    case Phase::WaitHeaderAck:
        if (c == ACK) {
            phase_ = Phase::WaitDataStart;
            failures_ = 0;
            waitingSince_ = now_;
        } else if (c == NAK || ((c == WANT_CRC || c == WANT_STREAM) && now_ - waitingSince_ >= kRepeatGrace)) {
            // A receiver that asks to start again long after the header went out did not
            // get it (some throw away what is on the line after asking).
            if (++failures_ > options_.maxRetries) fail(XFER_FAILED, "the receiver refuses the file's header", true);
            else resend();
        } else if (c == WANT_CRC || c == WANT_STREAM) {
            // The request may have crossed the header on the line; a copy that got through
            // is answered well within the grace, so without an answer by then it goes again
            // (sent now, a second copy could earn a second ACK, taken for the first block's).
            waitingSince_ = std::min(waitingSince_, now_ + kRepeatGrace - options_.timeout);
        }
        return;
    case Phase::WaitDataStart:
        if (takeStartRequest(c)) beginData();
        return;
    case Phase::WaitAck:
        if (c == ACK) {
            blockConfirmed();
            position_ += static_cast<int64_t>(blockData_);
            ++blockNumber_;
            failures_ = 0;
            progress_.bytesDone = position_;
            if (position_ >= files_[fileIndex_]->Size()) sendEot();
            else if (appendDataBlock()) phase_ = Phase::WaitAck;
        } else if (c == NAK) {
            // The receiver's own time-out runs alongside ours: a NAK right after we
            // repeated the block for silence asks for what is already on its way, and a
            // second copy would earn a second ACK that the next block would take for its own.
            if (now_ - repeatedAt_ < kRepeatGrace) return;
            ++progress_.errorsRecovered;
            blockFailed();
            if (++failures_ > options_.maxRetries) fail(XFER_FAILED, "the receiver keeps refusing a block", true);
            else resend();
        }
        return;
    case Phase::WaitEotAck:
        if (c == ACK) {
            fileDone();
        } else if (c == NAK) {
            // The first NAK is how a careful receiver makes sure an EOT is not line noise.
            if (++failures_ > options_.maxRetries)
                fail(XFER_FAILED, "the receiver does not take the end of the file", true);
            else resend();
        }
        return;
    case Phase::WaitNextStart:
        if (!takeStartRequest(c)) return;
        if (fileIndex_ < files_.size()) {
            sendHeader();
        } else {
            std::string end = HeaderBlockData("", 0, 0);
            lastSent_.Clear();
            AppendBlock(lastSent_, 0, reinterpret_cast<const uint8_t*>(end.data()), end.size(), crc_);
            phase_ = Phase::WaitEndAck;
            resend();
        }
        return;
    case Phase::WaitEndAck:
        if (c == ACK) {
            phase_ = Phase::Done;
            finished_ = true;
            progress_.lastMessage.clear();
            reportStatus(XFER_IDLE);
        } else if (c == NAK) {
            if (++failures_ > options_.maxRetries)
                fail(XFER_FAILED, "the receiver does not take the end of the batch", true);
            else resend();
        }
        return;
    case Phase::Streaming:
    case Phase::Done: return;
    }
}

bool XymodemSender::takeStartRequest(uint8_t c) {
    if (c == NAK) {
        crc_ = false;
        stream_ = false;
    } else if (c == WANT_CRC) {
        crc_ = true;
        stream_ = false;
    } else if (c == WANT_STREAM && IsBatch(options_.variant)) {
        crc_ = true;
        stream_ = true;
    } else {
        return false;
    }
    failures_ = 0;
    waitingSince_ = now_;
    return true;
}

void XymodemSender::sendHeader() {
    const auto& file = *files_[fileIndex_];
    progress_.fileName = file.Name();
    progress_.fileSize = file.Size();
    progress_.bytesDone = 0;
    std::string data = HeaderBlockData(file.Name(), file.Size(), file.Modified());
    if (data.size() > kLongBlock || (data.size() == kLongBlock && !crc_)) {
        fail(XFER_FAILED, "the name " + file.Name() + " is too long to send", true);
        return;
    }
    lastSent_.Clear();
    AppendBlock(lastSent_, 0, reinterpret_cast<const uint8_t*>(data.data()), data.size(), crc_);
    phase_ = Phase::WaitHeaderAck;
    reportStatus(XFER_NEGOTIATING);
    resend();
}

void XymodemSender::beginData() {
    const auto& file = *files_[fileIndex_];
    progress_.fileName = file.Name();
    progress_.fileSize = file.Size();
    position_ = 0;
    blockNumber_ = 1;
    reportStatus(XFER_TRANSFERRING);
    if (file.Size() == 0) {
        sendEot();
    } else if (stream_) {
        phase_ = Phase::Streaming;
    } else if (appendDataBlock()) {
        phase_ = Phase::WaitAck;
    }
}

// Makes the block at position_ and queues it (remembered for a repeat). False when the
// file cannot be read, after failing the transfer.
bool XymodemSender::appendDataBlock() {
    auto& file = *files_[fileIndex_];
    const int64_t left = file.Size() - position_;
    const size_t size = (UsesLongBlocks(options_.variant) && crc_ && !shortBlocks_ && left >= int64_t(kLongBlock))
                            ? kLongBlock
                            : kShortBlock;
    uint8_t data[kLongBlock];
    const size_t want = static_cast<size_t>(std::min<int64_t>(left, int64_t(size)));
    size_t got = 0;
    while (got < want) {
        long n = file.Read(position_ + int64_t(got), data + got, want - got);
        if (n <= 0) {
            fail(XFER_FAILED, "cannot read " + file.Name(), true);
            return false;
        }
        got += static_cast<size_t>(n);
    }
    std::fill(data + got, data + size, SUB);
    blockData_ = got;
    longBlock_ = size == kLongBlock;
    lastSent_.Clear();
    AppendBlock(lastSent_, blockNumber_, data, size, crc_);
    if (stream_) {
        out_.Append(lastSent_.Front(), lastSent_.Size());
    } else {
        resend();
    }
    return true;
}

void XymodemSender::sendEot() {
    lastSent_.Clear();
    lastSent_.Push(EOT);
    phase_ = Phase::WaitEotAck;
    failures_ = 0;
    reportStatus(XFER_FINISHING);
    resend();
}

void XymodemSender::fileDone() {
    ++progress_.filesDone;
    ++fileIndex_;
    failures_ = 0;
    waitingSince_ = now_;
    if (IsBatch(options_.variant)) {
        phase_ = Phase::WaitNextStart;
        reportStatus(XFER_FILE_DONE);
        return;
    }
    phase_ = Phase::Done;
    finished_ = true;
    reportStatus(XFER_IDLE);
}

// A block once sent goes again exactly as it was (the receiver may hold it already and
// would take a shorter one for its repeat); the size changes only for the blocks after it.
void XymodemSender::blockFailed() {
    cleanRun_ = 0;
    if (longBlock_ && ++longFailures_ >= kFailuresToShorten) shortBlocks_ = true;
}

void XymodemSender::blockConfirmed() {
    if (failures_ > 0) return;
    if (longBlock_) {
        longFailures_ = 0;
    } else if (shortBlocks_ && ++cleanRun_ >= kCleanToLengthen) {
        shortBlocks_ = false;
        longFailures_ = 0;
        cleanRun_ = 0;
    }
}

void XymodemSender::resend() {
    out_.Append(lastSent_.Front(), lastSent_.Size());
    waitingSince_ = now_;
}

void XymodemSender::onFail() { phase_ = Phase::Done; }

}  // namespace zorv::xymodem
