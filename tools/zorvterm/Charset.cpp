#include "tools/zorvterm/Charset.h"

#include <cctype>

#include "protocols/core/RemoteText.h"

namespace zorv::term {

namespace {

constexpr char32_t kBel = 0x07;
constexpr char32_t kCan = 0x18;
constexpr char32_t kSub = 0x1A;
constexpr char32_t kEsc = 0x1B;

// CP437 from 0x80 on.
constexpr char16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

constexpr char32_t kDel = 0x7F;
constexpr char32_t kReplacement = 0xFFFD;
// The one-character C1 controls this filter gives a meaning to; ESC and the character
// 0x40 lower is the same control in seven bits (ESC [ is CSI).
constexpr char32_t kDcs = 0x90, kSos = 0x98, kCsi = 0x9B, kSt = 0x9C, kOsc = 0x9D, kPm = 0x9E, kApc = 0x9F;
// Longer escape or CSI sequences are no screen's: they are parsed to their end and dropped.
constexpr size_t kLongestSequence = 256;

bool IsC1(char32_t c) { return c >= 0x80 && c <= 0x9F; }

// The line's byte for a character, '?' when its character set has none.
char LineByte(char32_t c, Charset charset) {
    if (c < 0x80) return static_cast<char>(c);
    if (charset == Charset::Latin1) return c <= 0xFF && c >= 0xA0 ? static_cast<char>(c) : '?';
    for (int i = 0; i < 128; ++i)
        if (kCp437High[i] == c) return static_cast<char>(0x80 + i);
    return '?';
}

}  // namespace

bool CharsetByName(const std::string& name, Charset& charset) {
    std::string key;
    for (char c : name)
        if (c != '-' && c != '_') key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (key == "cp437") charset = Charset::Cp437;
    else if (key == "latin1" || key == "iso88591") charset = Charset::Latin1;
    else if (key == "utf8") charset = Charset::Utf8;
    else return false;
    return true;
}

const char* CharsetName(Charset charset) {
    switch (charset) {
    case Charset::Cp437: return "cp437";
    case Charset::Latin1: return "latin1";
    case Charset::Utf8: break;
    }
    return "utf-8";
}

char32_t Cp437Char(unsigned char byte) { return byte < 0x80 ? byte : kCp437High[byte - 0x80]; }

void Utf8Decoder::Feed(unsigned char byte, std::u32string& out) {
    if (missing_ > 0) {
        if (byte >= lowest_ && byte <= highest_) {
            char_ = (char_ << 6) | (byte & 0x3F);
            lowest_ = 0x80, highest_ = 0xBF;
            if (--missing_ == 0) out += char_;
            return;
        }
        out += kReplacement;  // cut short; the byte may start the next character
        missing_ = 0;
    }
    lowest_ = 0x80, highest_ = 0xBF;
    if (byte < 0x80) {
        out += byte;
    } else if (byte >= 0xC2 && byte <= 0xDF) {
        char_ = byte & 0x1F, missing_ = 1;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
        // E0 would be overlong below A0; ED would be a surrogate from A0.
        char_ = byte & 0x0F, missing_ = 2;
        if (byte == 0xE0) lowest_ = 0xA0;
        if (byte == 0xED) highest_ = 0x9F;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
        // F0 would be overlong below 90; F4 from 90 beyond U+10FFFF.
        char_ = byte & 0x07, missing_ = 3;
        if (byte == 0xF0) lowest_ = 0x90;
        if (byte == 0xF4) highest_ = 0x8F;
    } else {
        out += kReplacement;  // a continuation byte on its own, the overlong leads 0xC0 and 0xC1, 0xF5 on
    }
}

std::string RemoteText::Convert(std::string_view bytes) {
    decoded_.clear();
    for (char ch : bytes) {
        const auto byte = static_cast<unsigned char>(ch);
        switch (charset_) {
        case Charset::Cp437: decoded_ += Cp437Char(byte); break;
        case Charset::Latin1: decoded_ += byte; break;
        case Charset::Utf8: utf8_.Feed(byte, decoded_); break;
        }
    }
    std::string out;
    out.reserve(bytes.size());
    for (char32_t c : decoded_) Take(c, out);
    return out;
}

// One character through the parser. CAN and SUB end any sequence or string (as on a
// terminal), ESC starts a new one wherever it comes, and a character that has no place
// in a sequence ends it unwritten and is taken as if none had begun: so nothing can
// hide an ESC from this parser that the user's terminal would still see.
void RemoteText::Take(char32_t c, std::string& out) {
    switch (state_) {
    case State::String:
        if (c == kEsc) state_ = State::StringEscape;
        else if (c == kSt || c == kCan || c == kSub || (c == kBel && oscString_)) state_ = State::Ground;
        return;
    case State::StringEscape:
        // ESC \ is ST; ESC and anything else ends the string too and starts a sequence.
        state_ = State::Ground;
        if (c == '\\') return;
        Take(kEsc, out);
        Take(c, out);
        return;
    case State::Escape:
    case State::Csi: {
        if (c == kEsc || c == kCan || c == kSub || c < 0x20 || c > kDel) {
            Abandon();
            if (c != kCan && c != kSub) Take(c, out);
            return;
        }
        if (c == kDel) return;  // ignored inside a sequence, as terminals do
        const bool escape = state_ == State::Escape;
        // ESC and a character from @ to _ with nothing between is a C1 control.
        if (escape && sequence_.size() == 1 && c >= 0x40 && c <= 0x5F) {
            Control1(c + 0x40, true, out);
            return;
        }
        if (escape && sequence_.size() == 1 && c == '%') dropSequence_ = true;
        sequence_ += static_cast<char>(c);
        if (sequence_.size() > kLongestSequence) {
            dropSequence_ = true;
            sequence_.resize(2);
        }
        // An escape sequence ends with a character from 0 on, a CSI sequence from @ on.
        const bool final = c >= (escape ? 0x30u : 0x40u);
        if (!final) return;
        if (!dropSequence_) out += sequence_;
        Abandon();
        return;
    }
    case State::Ground: break;
    }
    if (c == kEsc) {
        state_ = State::Escape;
        sequence_ = "\x1b";
        dropSequence_ = false;
    } else if (IsC1(c)) {
        Control1(c, false, out);
    } else {
        AppendUtf8(out, c);
    }
}

void RemoteText::Control1(char32_t c, bool sevenBit, std::string& out) {
    Abandon();
    switch (c) {
    case kCsi:
        // The one-character CSI is parsed like ESC [ but not written: the user's
        // terminal would obey it, and no screen on a line sends it.
        state_ = State::Csi;
        sequence_ = "\x1b[";
        dropSequence_ = !sevenBit;
        return;
    case kOsc:
    case kDcs:
    case kSos:
    case kPm:
    case kApc:
        state_ = State::String;
        oscString_ = c == kOsc;
        return;
    case kSt: return;
    default:
        // The other controls as ESC sequences (index, reverse index, next line...)
        // are a screen's; on their own they are dropped.
        if (!sevenBit) return;
        out += '\x1b';
        out += static_cast<char>(c - 0x40);
        return;
    }
}

std::string TypedText::Convert(std::string_view utf8) {
    if (charset_ == Charset::Utf8) return std::string(utf8);
    std::u32string typed;
    for (char ch : utf8) utf8_.Feed(static_cast<unsigned char>(ch), typed);
    std::string out;
    for (char32_t c : typed) out += LineByte(c, charset_);
    return out;
}

}  // namespace zorv::term
