#include "protocols/bplus/BplusSession.h"

#include "protocols/core/TransferCodes.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace zorv::bplus {

namespace {

// What we still queue for the line when the other end keeps asking and never takes:
// answers and repeats past this are dropped (a repeat is asked for again later), so a
// flood of ENQs cannot grow the queue.
constexpr size_t kMaxQueued = 64 * 1024;

// "yyyymmdd seconds-since-midnight" in UTC, or "0 0" when the time is not known.
std::string DateAndTime(int64_t seconds) {
    if (seconds <= 0) return "0 0";
    const time_t t = static_cast<time_t>(seconds);
    struct tm parts {};
    if (!gmtime_r(&t, &parts)) return "0 0";
    char text[40];
    std::snprintf(text, sizeof text, "%04d%02d%02d %d", parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                  parts.tm_hour * 3600 + parts.tm_min * 60 + parts.tm_sec);
    return text;
}

// The T I body: I, data type, compression (none), then "length zone cdate ctime mdate
// mtime " in decimal, the name's length as one byte and the name.
std::string InfoBody(const SendFile& file) {
    const std::string when = DateAndTime(file.Modified());
    const std::string name = file.Name().substr(0, 255);
    std::string body = "IB";
    body += '\0';
    body += std::to_string(file.Size()) + " 0 " + when + " " + when + " ";
    body += static_cast<char>(name.size());
    body += name;
    return body;
}

}  // namespace

BplusSession::BplusSession(Role role, ReceiveStore* store, std::unique_ptr<SendFile> file, BplusOptions options,
                           std::string uploadName)
    : store_(store), file_(std::move(file)), options_(options), role_(role), uploadName_(std::move(uploadName)) {
    const auto ahead = static_cast<uint8_t>(std::clamp(options_.sendAhead, 0, 4));
    ours_.windowSend = ours_.windowReceive = ahead;
    ours_.blockSize = static_cast<uint8_t>(std::clamp(options_.blockSize / 128, 1, 16));
    ours_.checkMethod = options_.crc ? 1 : 0;
    ours_.quoteLevel = options_.quoteAll ? 3 : 1;
    ours_.quote = (options_.quoteAll ? QuoteSet::All() : QuoteSet()).Mask();
    ours_.hasQuoteSet = true;
    ours_.fileInfo = options_.fileInfo ? 1 : 0;
    agreed_ = ClassicB();
}

BplusSession::BplusSession(Role role, std::unique_ptr<ReceiveStore> store, std::unique_ptr<SendFile> file,
                           BplusOptions options, std::string uploadName)
    : BplusSession(role, store.get(), std::move(file), options, std::move(uploadName)) {
    ownedStore_ = std::move(store);
}

BplusSession::~BplusSession() = default;

void BplusSession::Start(double now) {
    now_ = lastHeard_ = now;
    reportStatus(XFER_WAITING);
    if (role_ == Role::Host) {
        phase_ = Phase::Enquire;
        control("\x05", 1);
    }
}

void BplusSession::Tick(double now) {
    now_ = now;
    if (finished_ || now_ - lastHeard_ < options_.timeout) return;
    lastHeard_ = now_;
    if (!countTrouble(true)) return;
    if (!inFlight_.empty()) resync();
    else if (phase_ == Phase::Enquire) control("\x05", 1);
    else if (phase_ != Phase::Idle) control("\x15", 1);
}

void BplusSession::Feed(const uint8_t* data, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        // A finished end only goes on answering when it finished well: its last ACK may
        // have been lost.
        if (finished_ && !(phase_ == Phase::Done && status_ == XFER_IDLE)) return;
        handle(reader_.Put(data[i]));
    }
}

void BplusSession::Abort() {
    failCode_ = 'A';
    SessionEnd::Abort();
}

void BplusSession::handle(Reader::Event event) {
    switch (event) {
    case Reader::Event::None: return;
    case Reader::Event::Packet: return onPacket(reader_.Seq(), reader_.Type(), reader_.Body());
    case Reader::Event::BadPacket:
        // Before the session, a bad packet is only text from the other end.
        if (finished_ || phase_ == Phase::Idle || phase_ == Phase::Enquire) return;
        if (!countTrouble(false)) return;
        if (!nakSent_) {
            nakSent_ = true;
            control("\x15", 1);
        }
        return;
    case Reader::Event::Ack: return onAck(reader_.Seq());
    case Reader::Event::Wack:
        if (finished_) return;
        if (countTrouble(false)) lastHeard_ = now_;
        return;
    case Reader::Event::Enq: return onEnq();
    case Reader::Event::Nak: return onNak();
    case Reader::Event::Plus:
        if (phase_ == Phase::Enquire) plusSeen_ = true;
        return;
    case Reader::Event::Panic: fail(XFER_FAILED, "the other end broke the transfer off", false); return;
    }
}

void BplusSession::onEnq() {
    if (role_ == Role::Terminal && !inSession_ && !finished_) {
        // A host starts a session: classic B settings until parameters are agreed.
        seq_ = lastTaken_ = 0;
        agreed_ = ClassicB();
        reader_.SetCheck(agreed_.check);
        control(
            "\x10++\x10"
            "0",
            5);
        return;
    }
    nakSent_ = false;
    ack(lastTaken_);
}

void BplusSession::onAck(int seq) {
    if (finished_) return;
    if (phase_ == Phase::Enquire) {
        if (seq != 0) return;
        progressMade();
        if (plusSeen_) return sendParams();
        agreed_ = ClassicB();
        return sendRequest();
    }
    takeBack(seq);
    if (finished_) return;
    if (resyncing_) {
        if (resyncAck_ == seq || inFlight_.empty()) {
            // Two equal answers to ENQ ENQ: the other end stands at `seq`; what it lacks
            // goes again.
            resyncing_ = false;
            resyncAck_ = -1;
            for (const InFlight& packet : inFlight_) control(packet.wire.data(), packet.wire.size());
            lastHeard_ = now_;
        } else {
            resyncAck_ = seq;
        }
    }
    fillWindow();
}

void BplusSession::onNak() {
    if (finished_ || inFlight_.empty() || resyncing_) return;
    if (countTrouble(false)) resync();
}

void BplusSession::resync() {
    control("\x05\x05", 2);
    resyncing_ = true;
    resyncAck_ = -1;
    lastHeard_ = now_;
}

void BplusSession::takeBack(int seq) {
    auto last = std::find_if(inFlight_.begin(), inFlight_.end(), [&](const InFlight& p) { return p.seq == seq; });
    if (last == inFlight_.end()) return;  // an answer to something no longer in flight
    std::vector<InFlight> taken(std::make_move_iterator(inFlight_.begin()), std::make_move_iterator(last + 1));
    inFlight_.erase(inFlight_.begin(), last + 1);
    progressMade();
    for (const InFlight& packet : taken) {
        if (finished_) return;
        acked(packet);
    }
}

void BplusSession::acked(const InFlight& packet) {
    if (packet.type == 'N') {
        progress_.bytesDone = packet.positionAfter;
        return;
    }
    if (packet.type != 'T') return;  // '+': the other end answers with its own
    switch (packet.sub) {
    case 'D': return startSending();
    case 'U':
        // Only now: a terminal that refuses the upload leaves no empty file behind.
        if (openReceived(uploadName_)) phase_ = Phase::Receiving;
        return;
    case 'C':
        ++progress_.filesDone;
        progress_.bytesDone = position_;
        progress_.lastMessage = "sent " + file_->Name();
        phase_ = Phase::Done;
        finished_ = true;
        reportStatus(XFER_FILE_DONE);
        reportStatus(XFER_IDLE);
        return;
    default: return;
    }
}

void BplusSession::onPacket(int seq, char type, const std::string& body) {
    if (type == 'F') {
        // A failure packet counts whatever its number; it is acknowledged and ends the
        // session.
        if (finished_) return;
        const std::string code = body.empty() ? "?" : body.substr(0, 1);
        fail(XFER_FAILED, "the other end gave up (" + code + "): " + (body.empty() ? "" : body.substr(1)), false);
        ack(seq);
        return;
    }
    if (phase_ == Phase::Enquire) return;
    if (role_ == Role::Terminal && !inSession_) {
        if (finished_ || seq != (seq_ + 1) % 10) return;  // not a session we answered
        inSession_ = true;
    }
    const int distance = (seq - seq_ + 10) % 10;
    if (distance == 1) {
        if (finished_) return;
        // A packet from the other end: it has all of ours.
        if (!inFlight_.empty()) takeBack(inFlight_.back().seq);
        if (finished_) return;
        seq_ = lastTaken_ = seq;
        nakSent_ = false;
        progressMade();
        ack(seq);
        application(type, body);
    } else if (distance == 0 || distance >= 6) {
        ack(lastTaken_);  // a repeat: our ACK was lost
    } else if (!finished_ && countTrouble(false) && !nakSent_) {
        // Ahead of the one we want: one before it was lost.
        nakSent_ = true;
        control("\x15", 1);
    }
}

void BplusSession::application(char type, const std::string& body) {
    if (type == '+') {
        const bool expected = role_ == Role::Terminal ? phase_ == Phase::Idle : phase_ == Phase::Params;
        if (!expected) return refuse('N', "Transport Parameters out of place");
        useAgreement(DecodeParams(body));
        if (role_ == Role::Terminal) sendParams();
        else sendRequest();
        return;
    }
    if (type == 'T') return onTransfer(body);
    if (type == 'N') {
        if (phase_ != Phase::Receiving) return refuse('N', "data out of place");
        return receiveData(body);
    }
    refuse('N', std::string("unexpected packet type ") + type);
}

void BplusSession::onTransfer(const std::string& body) {
    const char function = body.empty() ? 0 : body[0];
    const bool waitingForRequest = role_ == Role::Terminal && (phase_ == Phase::Idle || phase_ == Phase::Params);
    if (function == 'D' && waitingForRequest) {
        if (!store_) return refuse('E', "no download was asked for here");
        if (!openReceived(body.size() > 2 ? body.substr(2) : "")) return;
        phase_ = Phase::Receiving;
        reportStatus(XFER_NEGOTIATING);
        return;
    }
    if (function == 'U' && waitingForRequest) {
        if (!file_) return refuse('M', "no file to upload was chosen here");
        return startSending();
    }
    if (function == 'I' && phase_ == Phase::Receiving) return fileInfo(body);
    if (function == 'C' && phase_ == Phase::Receiving) return closeReceived();
    refuse('N', "unexpected transfer packet T" + body.substr(0, 1));
}

void BplusSession::send(char type, const std::string& body, int64_t positionAfter) {
    seq_ = (seq_ + 1) % 10;
    // Transport Parameters travel so that any peer can read them.
    const bool params = type == '+';
    std::string wire = EncodePacket(seq_, type, body, params ? Check::Checksum : agreed_.check,
                                    params ? QuoteSet::All() : agreed_.quote);
    out_.Append(wire);
    inFlight_.push_back({seq_, type, body.empty() ? '\0' : body[0], std::move(wire), positionAfter});
    lastHeard_ = now_;
}

void BplusSession::control(const char* bytes, size_t length) {
    if (out_.Size() > kMaxQueued) return;
    out_.Append(reinterpret_cast<const uint8_t*>(bytes), length);
}

void BplusSession::ack(int seq) {
    const char bytes[2] = {static_cast<char>(DLE), static_cast<char>('0' + seq)};
    control(bytes, 2);
}

void BplusSession::sendParams() {
    send('+', EncodeParams(ours_));
    phase_ = Phase::Params;
    reportStatus(XFER_NEGOTIATING);
}

void BplusSession::useAgreement(const Params& theirs) {
    agreed_ = Agree(ours_, theirs);
    reader_.SetCheck(agreed_.check);
}

void BplusSession::sendRequest() {
    phase_ = Phase::Request;
    reportStatus(XFER_NEGOTIATING);
    if (file_) {
        progress_.fileName = file_->Name();
        progress_.fileSize = file_->Size();
        send('T', "DB" + file_->Name());
        return;
    }
    if (!store_) return refuse('E', "nothing to send and nowhere to store");
    send('T', "UB" + uploadName_);
}

void BplusSession::startSending() {
    phase_ = Phase::Sending;
    position_ = 0;
    infoSent_ = false;
    progress_.fileName = file_->Name();
    progress_.fileSize = file_->Size();
    progress_.bytesDone = 0;
    reportStatus(XFER_TRANSFERRING);
    fillWindow();
}

size_t BplusSession::TakeOutgoing(uint8_t* buffer, size_t max) {
    const size_t n = SessionEnd::TakeOutgoing(buffer, max);
    fillWindow();
    return n;
}

void BplusSession::fillWindow() {
    std::string data;
    // An end that acknowledges faster than the line takes our packets gets no more of
    // them until the queue has gone out.
    while (!finished_ && phase_ == Phase::Sending && !resyncing_ && out_.Size() <= kMaxQueued &&
           inFlight_.size() < static_cast<size_t>(agreed_.window)) {
        if (agreed_.fileInfo && !infoSent_) {
            infoSent_ = true;
            send('T', InfoBody(*file_));
            continue;
        }
        long n = 0;
        if (position_ < file_->Size()) {
            data.resize(agreed_.blockSize);
            n = file_->Read(position_, reinterpret_cast<uint8_t*>(data.data()), data.size());
            if (n < 0) return refuse('I', "cannot read " + file_->Name());
        }
        if (n == 0) {
            send('T', "C");
            phase_ = Phase::Closing;
            reportStatus(XFER_FINISHING);
            return;
        }
        data.resize(static_cast<size_t>(n));
        position_ += n;
        send('N', data, position_);
    }
}

bool BplusSession::openReceived(const std::string& name) {
    FileOffer offer;
    offer.name = name;
    std::string error;
    received_ = store_->Open(offer, false, error);
    if (!received_) {
        refuse('C', "cannot store " + name + ": " + error);
        return false;
    }
    position_ = 0;
    announced_ = -1;
    progress_.fileName = received_->Name();
    progress_.fileSize = -1;
    progress_.bytesDone = 0;
    return true;
}

void BplusSession::receiveData(const std::string& body) {
    if (!received_->Write(position_, reinterpret_cast<const uint8_t*>(body.data()), body.size()))
        return refuse('C', FileFailureText("cannot write", *received_));
    position_ += static_cast<int64_t>(body.size());
    progress_.bytesDone = position_;
    reportStatus(XFER_TRANSFERRING);
}

void BplusSession::fileInfo(const std::string& body) {
    // I, data type, compression, then the length as the first decimal field.
    if (body.size() < 4 || body[2] != '\0') return;
    size_t end = 3;
    while (end < body.size() && end < 3 + 18 && body[end] >= '0' && body[end] <= '9') ++end;
    if (end == 3 || (end < body.size() && body[end] != ' ')) return;
    announced_ = std::stoll(body.substr(3, end - 3));
    progress_.fileSize = announced_;
}

void BplusSession::closeReceived() {
    reportStatus(XFER_FINISHING);
    if (announced_ >= 0 && announced_ != position_) {
        ++progress_.filesFailed;
        return refuse('E', received_->Name() + " arrived with a length other than announced");
    }
    if (!received_->Finish(position_)) {
        ++progress_.filesFailed;
        return refuse('I', FileFailureText("cannot complete", *received_));
    }
    received_.reset();
    ++progress_.filesDone;
    progress_.lastMessage = "received " + progress_.fileName;
    phase_ = Phase::Done;
    finished_ = true;
    reportStatus(XFER_FILE_DONE);
    reportStatus(XFER_IDLE);
}

void BplusSession::refuse(char code, const std::string& why) {
    failCode_ = code;
    fail(XFER_FAILED, why, true);
}

void BplusSession::progressMade() {
    timeouts_ = 0;
    errors_ = 0;
    lastHeard_ = now_;
}

bool BplusSession::countTrouble(bool timedOut) {
    ++progress_.errorsRecovered;
    if (timedOut ? ++timeouts_ > options_.maxRetries : ++errors_ > options_.maxErrors) {
        --progress_.errorsRecovered;
        if (timedOut) fail(XFER_TIMED_OUT, "no answer from the other end", true);
        else refuse('E', "too many errors in a row");
        return false;
    }
    return true;
}

void BplusSession::onFail() {
    if (received_) {
        received_->KeepPartial();
        received_.reset();
    }
    inFlight_.clear();
    resyncing_ = false;
    phase_ = Phase::Done;
}

void BplusSession::queueCancel(const std::string& why) {
    // The failure packet says why; the panic abort after it stops an end that could not
    // read the packet.
    std::string body(1, failCode_);
    for (char c : why.substr(0, 80)) body += (c >= 0x20 && c < 0x7F) ? c : '?';
    out_.Append(EncodePacket((seq_ + 1) % 10, 'F', body, agreed_.check, agreed_.quote));
    out_.Append("\x10\x10\x10\x10");
}

}  // namespace zorv::bplus
