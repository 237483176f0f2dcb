#include "protocols/kermit/KermitReceiver.h"

#include "protocols/core/TransferCodes.h"

#include <cstdlib>

namespace zorv::kermit {

namespace {

// Kermit senders commonly send names in capitals whatever the file's own name was; a
// name with a lower-case letter was sent as it is.
std::string CommonName(std::string name) {
    for (char c : name)
        if (c >= 'a' && c <= 'z') return name;
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return name;
}

}  // namespace

KermitReceiver::KermitReceiver(ReceiveStore& store, KermitOptions options)
    : KermitEnd(options), store_(store), kept_(64), have_(64), ackedEarly_(64) {}

KermitReceiver::KermitReceiver(std::unique_ptr<ReceiveStore> store, KermitOptions options)
    : KermitEnd(options), ownedStore_(std::move(store)), store_(*ownedStore_), kept_(64), have_(64), ackedEarly_(64) {}

KermitReceiver::~KermitReceiver() = default;

void KermitReceiver::ack(const std::string& data, bool checkOne) {
    if (ackedEarly_[seq_]) ackedEarly_[seq_] = 0;
    else send(seq_, 'Y', data, checkOne);
    seq_ = (seq_ + 1) & 63;
    if (highest_ > 0) --highest_;
}

// A packet ahead of the expected one (by `ahead`); false when it is none of the window's.
bool KermitReceiver::early(const Packet& packet, int ahead) {
    if (phase_ == Phase::WaitInit || ahead >= agreed_.window) return false;
    if (!have_[packet.seq]) {
        kept_[packet.seq] = packet;
        have_[packet.seq] = 1;
        if (packet.type == 'D') {
            send(packet.seq, 'Y', "", false, true);
            ackedEarly_[packet.seq] = 1;
        }
    }
    // The ones it skipped over (the expected one among them the first time) were lost or
    // damaged: each is asked for once.
    if (ahead > highest_) {
        for (int k = highest_ == 0 ? 0 : highest_ + 1; k < ahead; ++k) {
            int seq = (seq_ + k) & 63;
            if (!have_[seq]) send(seq, 'N', "", false, true);
        }
        highest_ = ahead;
    }
    return true;
}

void KermitReceiver::onPacket(const Packet& packet) {
    if (phase_ == Phase::Done) {
        // Our ACK to the goodbye got lost: say it again.
        if (packet.type == 'B' && packet.seq == ((seq_ - 1) & 63)) repeat();
        return;
    }
    if (packet.type == 'E') {
        std::string text;
        DecodeData(agreed_.receiving, packet.data, text);
        fail(XFER_FAILED, "the other end stopped: " + text, false);
        return;
    }
    const int ahead = (packet.seq - seq_) & 63;
    if (ahead != 0) {
        if (early(packet, ahead)) return;
        if (ahead == 63 && phase_ != Phase::WaitInit) {
            if (packet.type == 'D' && agreed_.window > 1) {
                send(packet.seq, 'Y', "", false, true);
            } else {
                // Our answer to it was lost; the sender has not moved on.
                repeat();
            }
        } else if (ahead >= 64 - agreed_.window && phase_ != Phase::WaitInit) {
            // One of the window before, answered already: its answer was lost.
            send(packet.seq, 'Y', "", false, true);
        } else {
            onTrouble(false);
        }
        return;
    }
    progressMade();
    handle(packet);
    // The packets kept while this one was missing follow in order.
    while (!finished_ && phase_ != Phase::Done && have_[seq_]) {
        have_[seq_] = 0;
        Packet next = std::move(kept_[seq_]);
        handle(next);
    }
}

void KermitReceiver::handle(const Packet& packet) {
    switch (phase_) {
    case Phase::WaitInit:
        if (packet.type != 'S') return protocolError("expected the start of a transfer");
        agree(DecodeParams(packet.data));
        ack(EncodeParams(ourParams()), true);
        phase_ = Phase::WaitFile;
        reportStatus(XFER_NEGOTIATING);
        break;
    case Phase::WaitFile:
        if (packet.type == 'F') return openFile(packet.data);
        if (packet.type == 'B') {
            ack();
            phase_ = Phase::Done;
            finished_ = true;
            reportStatus(progress_.filesFailed == 0 ? XFER_IDLE : XFER_FAILED);
            return;
        }
        return protocolError(std::string("unexpected packet type ") + packet.type);
    case Phase::WaitData:
        if (packet.type == 'A') return attributes(packet.data);
        if (packet.type == 'D') return data(packet.data);
        if (packet.type == 'Z') return endOfFile(packet.data);
        return protocolError(std::string("unexpected packet type ") + packet.type);
    case Phase::Done: break;
    }
}

void KermitReceiver::onTrouble(bool timedOut) {
    if (phase_ == Phase::Done) return;
    if (!countError(timedOut)) return;
    // A NAK is never repeated: the packet to repeat stays our last ACK.
    send(seq_, 'N', "", phase_ == Phase::WaitInit, true);
}

void KermitReceiver::protocolError(const std::string& why) { fail(XFER_FAILED, why, true); }

void KermitReceiver::openFile(const std::string& field) {
    std::string name;
    if (!DecodeData(agreed_.receiving, field, name) || name.empty()) return protocolError("bad file name");
    // The file is opened once its attributes (or its first data) tell what it is.
    offer_ = FileOffer{};
    offer_.name = options_.literalNames ? name : CommonName(name);
    position_ = 0;
    offeredSize_ = -1;
    textFile_ = false;
    awaitingProof_ = false;
    progress_.fileName = SafeFileName(offer_.name);
    progress_.fileSize = -1;
    progress_.bytesDone = 0;
    progress_.resumedFrom = 0;
    phase_ = Phase::WaitData;
    ack();
    reportStatus(XFER_NEGOTIATING);
}

bool KermitReceiver::openStore(bool allowResume) {
    std::string error;
    file_ = store_.Open(offer_, allowResume, error);
    if (!file_) {
        protocolError("cannot store " + offer_.name + ": " + error);
        return false;
    }
    progress_.fileName = file_->Name();
    return true;
}

void KermitReceiver::attributes(const std::string& field) {
    const FileAttributes a = DecodeAttributes(field);
    if (awaitingProof_) return checkProof(a);
    if (file_) return ack("Y");  // more attributes of a file already open
    offeredSize_ = a.size;
    progress_.fileSize = a.size;
    textFile_ = a.text;  // a text file's line ends change on the way: its length cannot be held to
    offer_.size = a.size;
    offer_.modified = a.modified;
    // A partial copy is offered for continuing only to a sender that can prove it a
    // prefix of what it sends.
    if (!openStore(options_.allowResume && a.canProve)) return;
    if (file_->ExistingLength() > 0) {
        awaitingProof_ = true;
        return ack(RecoveryAnswer(file_->ExistingLength()));
    }
    ack("Y");
}

void KermitReceiver::checkProof(const FileAttributes& a) {
    awaitingProof_ = false;
    const int64_t length = file_->ExistingLength();
    uint32_t crc = 0;
    if (a.proofLength == length && file_->ExistingCrc(length, crc) && crc == a.proofCrc) {
        position_ = length;
        progress_.resumedFrom = length;
        progress_.bytesDone = length;
        progress_.lastMessage = "resuming " + file_->Name() + " at " + std::to_string(length);
        return ack(RecoveryAnswer(length));
    }
    // Not the same file: it must not be continued, so it gets a name of its own.
    file_->KeepPartial();
    file_.reset();
    if (!openStore(false)) return;
    ack(RecoveryAnswer(0));
}

void KermitReceiver::data(const std::string& field) {
    // We offered to continue a partial copy and the sender went on without proving it.
    if (awaitingProof_) return protocolError("data before the proof of the partial file");
    if (!file_ && !openStore(false)) return;
    bytes_.clear();
    if (!DecodeData(agreed_.receiving, field, bytes_)) return protocolError("bad data packet");
    if (!file_->Write(position_, reinterpret_cast<const uint8_t*>(bytes_.data()), bytes_.size()))
        return protocolError(FileFailureText("cannot write", *file_));
    position_ += static_cast<int64_t>(bytes_.size());
    progress_.bytesDone = position_;
    ack();
    reportStatus(XFER_TRANSFERRING);
}

void KermitReceiver::endOfFile(const std::string& field) {
    reportStatus(XFER_FINISHING);
    awaitingProof_ = false;
    if (!file_ && !openStore(false)) return;
    const bool discarded = !field.empty() && field[0] == 'D';
    if (discarded || (!textFile_ && offeredSize_ >= 0 && offeredSize_ != position_)) {
        progress_.lastMessage = discarded ? file_->Name() + " was broken off by the sender"
                                          : file_->Name() + " arrived with a length other than announced";
        file_->KeepPartial();
        ++progress_.filesFailed;
    } else if (!file_->Finish(position_)) {
        progress_.lastMessage = FileFailureText("cannot complete", *file_);
        ++progress_.filesFailed;
    } else {
        ++progress_.filesDone;
        progress_.lastMessage = "received " + file_->Name();
        reportStatus(XFER_FILE_DONE);
    }
    file_.reset();
    phase_ = Phase::WaitFile;
    ack();
}

void KermitReceiver::onFail() {
    if (file_) {
        file_->KeepPartial();
        file_.reset();
    }
    phase_ = Phase::Done;
}

}  // namespace zorv::kermit
