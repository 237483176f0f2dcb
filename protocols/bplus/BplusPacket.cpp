#include "protocols/bplus/BplusPacket.h"

#include "protocols/core/Crc.h"

#include <algorithm>

namespace zorv::bplus {

namespace {

void AppendQuoted(std::string& out, uint8_t c, const QuoteSet& quote) {
    if (!quote.Quoted(c)) {
        out += static_cast<char>(c);
        return;
    }
    out += static_cast<char>(DLE);
    out += static_cast<char>(c < 0x20 ? c + 0x40 : (c & 0x1F) + 0x60);
}

// The byte a quoted pair stands for; false for a second byte no quote produces.
bool Unquote(uint8_t c, uint8_t& out) {
    if (c >= 0x40 && c < 0x60) out = static_cast<uint8_t>(c - 0x40);
    else if (c >= 0x60 && c < 0x80) out = static_cast<uint8_t>(c - 0x60 + 0x80);
    else return false;
    return true;
}

uint16_t PacketCrc(int seq, char type, const std::string& body) {
    const uint8_t head[2] = {static_cast<uint8_t>('0' + seq), static_cast<uint8_t>(type)};
    uint16_t crc = Crc16Update(0xFFFF, head, 2);
    crc = Crc16Update(crc, reinterpret_cast<const uint8_t*>(body.data()), body.size());
    return Crc16Update(crc, &ETX, 1);
}

uint8_t PacketChecksum(int seq, char type, const std::string& body) {
    const uint8_t head[2] = {static_cast<uint8_t>('0' + seq), static_cast<uint8_t>(type)};
    uint8_t sum = Checksum(head, 2);
    sum = Checksum(reinterpret_cast<const uint8_t*>(body.data()), body.size(), sum);
    return Checksum(&ETX, 1, sum);
}

}  // namespace

uint8_t Checksum(const uint8_t* data, size_t length, uint8_t start) {
    unsigned sum = start;
    for (size_t i = 0; i < length; ++i) {
        sum = ((sum << 1) | (sum >> 7)) & 0xFF;  // rotate left, bit 7 into bit 0
        sum += data[i];
        if (sum > 0xFF) sum = (sum & 0xFF) + 1;  // the carry goes round
    }
    return static_cast<uint8_t>(sum);
}

QuoteSet::QuoteSet() {
    for (uint8_t c : {ETX, ENQ, DLE, DC1, DC3, NAK}) Add(c);
}

QuoteSet QuoteSet::FromMask(const uint8_t* q8) {
    QuoteSet set;
    for (int i = 0; i < 64; ++i) {
        if (!(q8[i / 8] & (0x80 >> (i % 8)))) continue;
        set.Add(static_cast<uint8_t>(i < 32 ? i : 0x80 + (i - 32)));
    }
    return set;
}

QuoteSet QuoteSet::All() {
    QuoteSet set;
    set.low_ = set.high_ = 0xFFFFFFFFu;
    return set;
}

bool QuoteSet::Quoted(uint8_t c) const {
    if (c < 0x20) return low_ & (1u << c);
    if (c >= 0x80 && c < 0xA0) return high_ & (1u << (c - 0x80));
    return false;
}

void QuoteSet::Add(uint8_t c) {
    if (c < 0x20) low_ |= 1u << c;
    else if (c >= 0x80 && c < 0xA0) high_ |= 1u << (c - 0x80);
}

std::array<uint8_t, 8> QuoteSet::Mask() const {
    std::array<uint8_t, 8> mask{};
    for (int i = 0; i < 64; ++i)
        if (Quoted(static_cast<uint8_t>(i < 32 ? i : 0x80 + (i - 32)))) mask[i / 8] |= 0x80 >> (i % 8);
    return mask;
}

QuoteSet& QuoteSet::operator|=(const QuoteSet& other) {
    low_ |= other.low_;
    high_ |= other.high_;
    return *this;
}

std::string EncodeParams(const Params& p) {
    std::string body;
    for (uint8_t b : {p.windowSend, p.windowReceive, p.blockSize, p.checkMethod, p.quoteLevel, p.transportLayer})
        body += static_cast<char>(b);
    for (uint8_t b : p.quote) body += static_cast<char>(b);
    for (uint8_t b : {p.downloadResume, p.uploadResume, p.fileInfo}) body += static_cast<char>(b);
    return body;
}

Params DecodeParams(const std::string& body) {
    auto at = [&](size_t i) -> uint8_t { return i < body.size() ? static_cast<uint8_t>(body[i]) : 0; };
    Params p;
    p.windowSend = at(0);
    p.windowReceive = at(1);
    p.blockSize = at(2);
    p.checkMethod = at(3);
    p.quoteLevel = at(4);
    p.transportLayer = at(5);
    p.hasQuoteSet = body.size() >= 14;
    for (size_t i = 0; i < 8; ++i) p.quote[i] = at(6 + i);
    p.downloadResume = at(14);
    p.uploadResume = at(15);
    p.fileInfo = at(16);
    return p;
}

namespace {

// The quote set a peer asks for: Q1..Q8 when present, else the older quoting level.
QuoteSet WantedQuotes(const Params& p) {
    if (p.hasQuoteSet) return QuoteSet::FromMask(p.quote.data());
    QuoteSet set;
    switch (p.quoteLevel) {
    case 0: set.Add(0x00); break;
    case 1: break;
    case 2:
        set.Add(0x91);
        set.Add(0x93);
        break;
    default: set = QuoteSet::All(); break;
    }
    return set;
}

}  // namespace

Agreement ClassicB() { return Agreement{}; }

Agreement Agree(const Params& ours, const Params& theirs) {
    Agreement a;
    a.window = 1 + std::min(ours.windowSend, theirs.windowReceive);
    const int blocks = std::min(ours.blockSize ? ours.blockSize : 4, theirs.blockSize ? theirs.blockSize : 4);
    a.blockSize = std::clamp<size_t>(static_cast<size_t>(blocks) * 128, 128, 2048);
    a.check = std::min(ours.checkMethod, theirs.checkMethod) >= 1 ? Check::Crc16 : Check::Checksum;
    a.quote = WantedQuotes(ours);
    a.quote |= WantedQuotes(theirs);
    a.fileInfo = std::min(ours.fileInfo, theirs.fileInfo) > 0;
    return a;
}

std::string EncodePacket(int seq, char type, const std::string& body, Check check, const QuoteSet& quote) {
    std::string out;
    out.reserve(body.size() + body.size() / 8 + 10);
    out += static_cast<char>(DLE);
    out += 'B';
    out += static_cast<char>('0' + seq);
    out += type;
    for (char c : body) AppendQuoted(out, static_cast<uint8_t>(c), quote);
    out += static_cast<char>(ETX);
    if (check == Check::Crc16) {
        const uint16_t crc = PacketCrc(seq, type, body);
        AppendQuoted(out, static_cast<uint8_t>(crc >> 8), quote);
        AppendQuoted(out, static_cast<uint8_t>(crc & 0xFF), quote);
    } else {
        AppendQuoted(out, PacketChecksum(seq, type, body), quote);
    }
    return out;
}

Reader::Event Reader::control(uint8_t c) {
    switch (c) {
    case ENQ: state_ = State::Idle; return Event::Enq;
    case NAK: state_ = State::Idle; return Event::Nak;
    case DLE:
        state_ = State::Dle;
        dleRun_ = 1;
        return Event::None;
    default: state_ = State::Idle; return Event::None;
    }
}

// A packet broken off by `c`: a control character still counts as itself.
Reader::Event Reader::bad(uint8_t c) {
    const Event event = control(c);
    if (event == Event::Enq || event == Event::Nak) return event;
    return Event::BadPacket;
}

// DLE DLE inside a packet: no quote looks like that, so it is a panic abort beginning.
Reader::Event Reader::panicStart() {
    state_ = State::Dle;
    dleRun_ = 2;
    return Event::BadPacket;
}

Reader::Event Reader::finish() {
    state_ = State::Idle;
    const Check check = type_ == '+' ? Check::Checksum : check_;
    bool good;
    if (check == Check::Crc16) {
        const uint16_t crc = PacketCrc(seq_, type_, body_);
        good = checkBytes_[0] == (crc >> 8) && checkBytes_[1] == (crc & 0xFF);
    } else {
        good = checkBytes_[0] == PacketChecksum(seq_, type_, body_);
    }
    return good ? Event::Packet : Event::BadPacket;
}

Reader::Event Reader::Put(uint8_t c) {
    switch (state_) {
    case State::Idle: return control(c);
    case State::Dle:
        if (c == DLE) {
            if (++dleRun_ < 4) return Event::None;
            state_ = State::Idle;
            return Event::Panic;
        }
        state_ = State::Idle;
        if (c >= '0' && c <= '9') {
            seq_ = c - '0';
            return Event::Ack;
        }
        if (c == 'B') {
            state_ = State::Seq;
            return Event::None;
        }
        if (c == ';') return Event::Wack;
        if (c == '+') return Event::Plus;
        return control(c);
    case State::Seq:
        if (c < '0' || c > '9') return bad(c);
        seq_ = c - '0';
        state_ = State::Type;
        return Event::None;
    case State::Type:
        if (c < 0x20 || c > 0x7E) return bad(c);
        type_ = static_cast<char>(c);
        body_.clear();
        checkHave_ = 0;
        state_ = State::Body;
        return Event::None;
    case State::Body:
        if (c == ETX) {
            state_ = State::Check;
            return Event::None;
        }
        if (c == DLE) {
            state_ = State::BodyDle;
            return Event::None;
        }
        if (c == ENQ || c == NAK) return bad(c);
        if (c == DC1 || c == DC3) return Event::None;  // flow control, never data
        if (body_.size() >= kMaxBody) return bad(c);
        body_ += static_cast<char>(c);
        return Event::None;
    case State::BodyDle: {
        uint8_t value;
        if (c == DLE) return panicStart();
        if (!Unquote(c, value)) return bad(c);
        if (body_.size() >= kMaxBody) return bad(c);
        body_ += static_cast<char>(value);
        state_ = State::Body;
        return Event::None;
    }
    case State::Check:
    case State::CheckDle: {
        uint8_t value = c;
        if (state_ == State::Check) {
            if (c == DLE) {
                state_ = State::CheckDle;
                return Event::None;
            }
            if (c == ENQ || c == NAK || c == ETX) return bad(c);
            if (c == DC1 || c == DC3) return Event::None;
        } else if (c == DLE) {
            return panicStart();
        } else if (!Unquote(c, value)) {
            return bad(c);
        }
        state_ = State::Check;
        checkBytes_[checkHave_++] = value;
        const size_t want = (type_ == '+' || check_ == Check::Checksum) ? 1 : 2;
        return checkHave_ >= want ? finish() : Event::None;
    }
    }
    return Event::None;
}

}  // namespace zorv::bplus
