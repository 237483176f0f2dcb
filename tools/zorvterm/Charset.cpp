#include "tools/zorvterm/Charset.h"

#include <cctype>

#include "protocols/core/RemoteText.h"

namespace zorv::term {

namespace {

constexpr char kEsc = 0x1b;
constexpr unsigned char kBel = 0x07;
constexpr unsigned char kCan = 0x18;
constexpr unsigned char kSub = 0x1a;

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

// ESC followed by one of these opens a string that runs to ST (ESC \) or, for OSC, BEL.
bool OpensString(char c) { return c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_'; }

// The length of the UTF-8 character a lead byte starts; 0 for a byte that cannot start one.
int Utf8Length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 0;
}

char32_t DecodeUtf8(std::string_view c) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(c[i]); };
    switch (c.size()) {
        case 1: return byte(0);
        case 2: return (char32_t(byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
        case 3: return (char32_t(byte(0) & 0x0F) << 12) | (char32_t(byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
        default:
            return (char32_t(byte(0) & 0x07) << 18) | (char32_t(byte(1) & 0x3F) << 12) |
                   (char32_t(byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
    }
}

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

std::string RemoteText::Convert(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        const auto byte = static_cast<unsigned char>(ch);
        switch (state_) {
            case State::String:
                // CAN and SUB end any control string, as on a real terminal.
                if (ch == kEsc) state_ = State::StringEscape;
                else if (byte == kBel || byte == kCan || byte == kSub) state_ = State::Text;
                continue;
            case State::StringEscape:
                state_ = ch == '\\' ? State::Text : State::String;
                continue;
            case State::Escape:
                if (OpensString(ch)) {
                    state_ = State::String;
                    continue;
                }
                state_ = State::Text;
                out += kEsc;
                break;
            case State::Text:
                if (ch == kEsc) {
                    state_ = State::Escape;
                    continue;
                }
                break;
        }
        if (byte < 0x80 || charset_ == Charset::Utf8) {
            out += ch;
        } else if (charset_ == Charset::Cp437) {
            AppendUtf8(out, Cp437Char(byte));
        } else if (byte >= 0xA0) {
            AppendUtf8(out, byte);
        }
        // Latin-1 0x80-0x9F: C1 controls, an 8-bit CSI among them; not for the user's terminal.
    }
    return out;
}

std::string TypedText::Convert(std::string_view utf8) {
    if (charset_ == Charset::Utf8) return std::string(utf8);
    std::string out;
    for (char ch : utf8) {
        const auto byte = static_cast<unsigned char>(ch);
        if (!partial_.empty() && (byte & 0xC0) != 0x80) {
            out += '?';  // a character cut short
            partial_.clear();
        }
        if (partial_.empty() && Utf8Length(byte) == 1) {
            out += ch;
            continue;
        }
        if (partial_.empty() && Utf8Length(byte) == 0) {
            out += '?';
            continue;
        }
        partial_ += ch;
        if (static_cast<int>(partial_.size()) == Utf8Length(static_cast<unsigned char>(partial_[0]))) {
            out += LineByte(DecodeUtf8(partial_), charset_);
            partial_.clear();
        }
    }
    return out;
}

}  // namespace zorv::term
