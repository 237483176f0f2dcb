#include "protocols/kermit/KermitSender.h"

#include "protocols/core/Crc.h"
#include "protocols/core/TransferCodes.h"

#include <algorithm>

namespace zorv::kermit {

namespace {
constexpr size_t kMinRoom = 60;         // data field after errors, never less
constexpr int kCleanToGrow = 4;         // clean packets before the data field doubles
constexpr size_t kReadyOutput = 32768;  // data queued for the line before more is made
}  // namespace

KermitSender::KermitSender(std::vector<std::unique_ptr<SendFile>> files, KermitOptions options)
    : KermitEnd(options), files_(std::move(files)) {}

void KermitSender::onStart() { send(0, 'S', EncodeParams(ourParams()), true); }

size_t KermitSender::packetRoom() const {
    // Room for the header of a long packet and the check, whatever their count.
    return agreed_.longPackets ? agreed_.maxSendLength - 7 - CheckLength(agreed_.checkType)
                               : agreed_.maxSendLength - 2 - CheckLength(agreed_.checkType);
}

size_t KermitSender::dataRoom() const { return std::max<size_t>(std::min(room_, packetRoom()), 10); }

void KermitSender::next(char type, const std::string& data) {
    seq_ = (seq_ + 1) & 63;
    silentRepeats_ = 0;
    send(seq_, type, data);
}

void KermitSender::onPacket(const Packet& packet) {
    if (phase_ == Phase::Done) return;
    if (packet.type == 'E') {
        std::string text;
        DecodeData(agreed_.receiving, packet.data, text);
        fail(XFER_FAILED, "the other end stopped: " + text, false);
        return;
    }
    if (phase_ == Phase::WaitData) {
        dataAnswer(packet);
        return;
    }
    if (packet.type == 'Y' && packet.seq == seq_) {
        acknowledged(packet.data);
    } else if (packet.type == 'N' && packet.seq == ((seq_ + 1) & 63) && phase_ != Phase::WaitInit &&
               phase_ != Phase::WaitAttributes && phase_ != Phase::WaitProof) {
        // The receiver wants the next one: it has this one. Not so for the answers that
        // say where the data start: a lost one is asked for again by repeating its packet.
        acknowledged("");
    } else if (packet.type == 'N') {
        onTrouble(false);
    } else if (packet.type == 'Y' && packet.seq == ((seq_ + 63) & 63) && phase_ != Phase::WaitInit) {
        // A copy of the previous packet we sent for silence may earn an ACK of its own
        // (the first one's was only late); any other ACK of it is how some receivers
        // answer a damaged packet: this one goes again now, not after the whole time-out.
        if (++lateAnswers_ > silentRepeatsOfPrevious_) onTrouble(false);
    }
    // An acknowledgement of an even earlier packet is a late copy: nothing to do.
}

void KermitSender::onTrouble(bool timedOut) {
    if (phase_ == Phase::Done) return;
    if (phase_ == Phase::WaitBreak && timedOut && ++breakTimeouts_ > 2) {
        // Every file was acknowledged on its own; only the goodbye goes unanswered (the
        // receiver may have left already), so nothing is lost.
        finish();
        return;
    }
    if (phase_ == Phase::WaitData && !timedOut) {
        // A damaged answer: the oldest packet not acknowledged goes again, counted as its
        // repeat.
        auto oldest = std::find_if(window_.begin(), window_.end(), [](const Slot& s) { return !s.acked; });
        if (oldest != window_.end()) {
            sendAgain(*oldest);
            return;
        }
    }
    if (!countError(timedOut)) return;
    cleanRun_ = 0;
    room_ = std::max(kMinRoom, room_ / 2);
    if (timedOut) ++silentRepeats_;
    if (phase_ != Phase::WaitData) {
        repeat();
    } else if (!window_.empty()) {
        for (const Slot& slot : window_) {
            if (slot.acked) continue;
            out_.Append(slot.wire);
            break;
        }
        lastHeard_ = now_;
    }
}

// Sends a data packet again for a NAK or damage; false (and the session ended) once that
// one packet went again more than the error limit allows.
bool KermitSender::sendAgain(Slot& slot) {
    ++progress_.errorsRecovered;
    if (++slot.repeats > options_.maxErrors) {
        --progress_.errorsRecovered;
        fail(XFER_FAILED, "too many errors in a row", true);
        return false;
    }
    cleanRun_ = 0;
    room_ = std::max(kMinRoom, room_ / 2);
    out_.Append(slot.wire);
    lastHeard_ = now_;
    return true;
}

void KermitSender::dataAnswer(const Packet& packet) {
    if (agreed_.streaming) {
        // Nothing is kept to send again: the line was said to lose nothing.
        if (packet.type == 'N') fail(XFER_FAILED, "a data packet was damaged while streaming", true);
        return;
    }
    auto slot = std::find_if(window_.begin(), window_.end(), [&](const Slot& s) { return s.seq == packet.seq; });
    if (packet.type == 'N') {
        if (slot != window_.end()) {
            sendAgain(*slot);
        } else if (!window_.empty() && packet.seq == ((seq_ + 1) & 63)) {
            // The receiver wants the next one: it has every one before.
            for (Slot& s : window_) s.acked = true;
            slide();
        } else {
            onTrouble(false);
        }
        return;
    }
    if (packet.type != 'Y') return;
    if (slot == window_.end()) {
        // With one packet at a time, an ACK of the one before is how some receivers answer
        // a damaged packet; see onPacket for the copies that earn an answer of their own.
        if (agreed_.window == 1 && packet.seq == ((seq_ + 63) & 63) && ++lateAnswers_ > silentRepeatsOfPrevious_)
            onTrouble(false);
        return;
    }
    if (slot->acked) return;
    slot->acked = true;
    // Packets grow on ones of the length in use that got through at the first try, as
    // they are answered: not on the shorter ones still on the way from before, nor when
    // a repaired gap lets a whole window slide at once. Either would make them far too
    // long for a line that damages them: a packet cannot be cut once sent.
    if (slot->repeats == 0 && slot->room >= room_) grow();
    if (!packet.data.empty() && (packet.data[0] == 'X' || packet.data[0] == 'Z') && !skipped_) {
        stopBatch_ = packet.data[0] == 'Z';
        progress_.lastMessage = "the other end skipped " + files_[current_]->Name();
        skipped_ = true;
        dataEnd_ = true;
        ++progress_.filesFailed;
    }
    slide();
}

void KermitSender::grow() {
    if (++cleanRun_ >= kCleanToGrow && room_ < options_.maxPacket) {
        cleanRun_ = 0;
        room_ = std::min(room_ * 2, options_.maxPacket);
    }
}

// Moves the window past the packets acknowledged at its front.
void KermitSender::slide() {
    while (!window_.empty() && window_.front().acked) {
        position_ += window_.front().length;
        window_.pop_front();
        progressMade();
        silentRepeatsOfPrevious_ = silentRepeats_;
        silentRepeats_ = 0;
        lateAnswers_ = 0;
    }
    progress_.bytesDone = position_;
    lastHeard_ = now_;
    produce();
}

void KermitSender::acknowledged(const std::string& data) {
    progressMade();
    silentRepeatsOfPrevious_ = silentRepeats_;
    lateAnswers_ = 0;
    grow();
    switch (phase_) {
    case Phase::WaitInit:
        agree(DecodeParams(data));
        // Packets start small and grow with each run of ACKs; streaming there are none,
        // and the line was said to lose nothing: the longest at once.
        room_ = agreed_.streaming ? options_.maxPacket : std::min<size_t>(1024, options_.maxPacket);
        startFile();
        break;
    case Phase::WaitFile:
        if (agreed_.attributes) {
            const auto& file = files_[current_];
            FileAttributes a;
            a.size = file->Size();
            a.modified = file->Modified();
            a.canProve = true;
            phase_ = Phase::WaitAttributes;
            next('A', EncodeAttributes(a));
        } else {
            startData(0);
        }
        break;
    case Phase::WaitAttributes: {
        int64_t offered = 0;
        if (!data.empty() && data[0] == 'N') {
            progress_.lastMessage = "the other end refused " + files_[current_]->Name();
            skipped_ = true;
            ++progress_.filesFailed;
            sendEof(true);
        } else if (ReadRecoveryAnswer(data, offered) && offered > 0 && offered <= files_[current_]->Size()) {
            // The receiver holds that much already: it continues once shown it is ours.
            FileAttributes proof;
            proof.proofLength = offered;
            if (!prefixCrc(offered, proof.proofCrc)) return;
            phase_ = Phase::WaitProof;
            next('A', EncodeAttributes(proof));
        } else {
            startData(0);
        }
        break;
    }
    case Phase::WaitProof: {
        int64_t from = 0;
        startData(ReadRecoveryAnswer(data, from) && from > 0 && from <= files_[current_]->Size() ? from : 0);
        break;
    }
    case Phase::WaitData:  // answered in dataAnswer
        break;
    case Phase::WaitEof:
        if (!skipped_) {
            ++progress_.filesDone;
            reportStatus(XFER_FILE_DONE);
        }
        ++current_;
        startFile();
        break;
    case Phase::WaitBreak: finish(); break;
    case Phase::Done: break;
    }
}

void KermitSender::startFile() {
    if (current_ >= files_.size() || stopBatch_) {
        phase_ = Phase::WaitBreak;
        next('B', "");
        return;
    }
    const auto& file = files_[current_];
    position_ = readPos_ = 0;
    progress_.resumedFrom = 0;
    window_.clear();
    dataEnd_ = false;
    skipped_ = false;
    progress_.fileName = file->Name();
    progress_.fileSize = file->Size();
    progress_.bytesDone = 0;
    phase_ = Phase::WaitFile;
    std::string name;
    EncodeData(agreed_.sending, reinterpret_cast<const uint8_t*>(file->Name().data()), file->Name().size(),
               packetRoom(), name);  // a name is never cut for a bad line
    next('F', name);
    reportStatus(XFER_NEGOTIATING);
}

void KermitSender::startData(int64_t from) {
    phase_ = Phase::WaitData;
    position_ = readPos_ = from;
    progress_.resumedFrom = progress_.bytesDone = from;
    if (from > 0) progress_.lastMessage = "resuming " + files_[current_]->Name() + " at " + std::to_string(from);
    produce();
}

bool KermitSender::prefixCrc(int64_t length, uint32_t& crc) {
    auto& file = files_[current_];
    uint32_t running = 0xFFFFFFFFu;
    chunk_.resize(65536);
    for (int64_t done = 0; done < length;) {
        long got = file->Read(done, chunk_.data(), static_cast<size_t>(std::min<int64_t>(length - done, 65536)));
        if (got <= 0) {
            fail(XFER_FAILED, "cannot read " + file->Name(), true);
            return false;
        }
        running = Crc32Update(running, chunk_.data(), static_cast<size_t>(got));
        done += got;
    }
    crc = ~running;
    return true;
}

// Puts data packets on the line while the window has room and the line takes them; once
// the file is in packets and every one is acknowledged, the Z.
void KermitSender::produce() {
    while (phase_ == Phase::WaitData && !finished_ && !dataEnd_ && out_.Size() < kReadyOutput &&
           (agreed_.streaming || window_.size() < static_cast<size_t>(agreed_.window))) {
        auto& file = files_[current_];
        const size_t room = dataRoom();
        chunk_.resize(room);
        long got = file->Read(readPos_, chunk_.data(), room);
        if (got < 0) {
            fail(XFER_FAILED, "cannot read " + file->Name(), true);
            return;
        }
        if (got == 0) {
            dataEnd_ = true;
            break;
        }
        field_.clear();
        const size_t taken = EncodeData(agreed_.sending, chunk_.data(), static_cast<size_t>(got), room, field_);
        seq_ = (seq_ + 1) & 63;
        readPos_ += static_cast<int64_t>(taken);
        if (status_ != XFER_TRANSFERRING) reportStatus(XFER_TRANSFERRING);
        if (agreed_.streaming) {
            wire_.clear();
            encode(wire_, seq_, 'D', field_.data(), field_.size());
            out_.Append(wire_);
            position_ = readPos_;
            progress_.bytesDone = position_;
        } else {
            if (window_.empty()) lastHeard_ = now_;  // the wait for an answer starts
            Slot slot;
            slot.seq = seq_;
            slot.length = static_cast<int64_t>(taken);
            slot.room = room;
            encode(slot.wire, seq_, 'D', field_.data(), field_.size());
            out_.Append(slot.wire);
            window_.push_back(std::move(slot));
        }
    }
    if (phase_ == Phase::WaitData && !finished_ && dataEnd_ && window_.empty()) sendEof(skipped_);
}

bool KermitSender::WantsToSend() {
    produce();
    return KermitEnd::WantsToSend();
}

size_t KermitSender::TakeOutgoing(uint8_t* buffer, size_t max) {
    size_t n = KermitEnd::TakeOutgoing(buffer, max);
    produce();
    return n;
}

void KermitSender::sendEof(bool discard) {
    phase_ = Phase::WaitEof;
    next('Z', discard ? "D" : "");
    reportStatus(XFER_FINISHING);
}

void KermitSender::finish() {
    phase_ = Phase::Done;
    finished_ = true;
    reportStatus(progress_.filesFailed == 0 ? XFER_IDLE : XFER_FAILED);
}

}  // namespace zorv::kermit
