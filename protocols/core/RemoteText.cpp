/*
 * Turns bytes from the other end into characters and then into printable UTF-8. Utf8Sequence
 * checks one UTF-8 sequence at a time. DecodeRemoteText falls back to the single byte as a Latin-1
 * code point wherever that check fails. VisibleText walks the decoded characters, writes controls
 * in caret or "M-" form and format controls as "<U+XXXX>", and re-encodes everything else with
 * AppendUtf8.
 */
#include "protocols/core/RemoteText.h"

#include <cstdio>

namespace zorv {

namespace {

// Length of the valid UTF-8 sequence at `at` with its code point in `c`; 0 when the
// bytes there are not one.
size_t Utf8Sequence(const std::string& text, size_t at, char32_t& c) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    size_t length;
    char32_t least;
    if (lead < 0x80) {
        c = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, least = 0x80, c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, least = 0x800, c = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, least = 0x10000, c = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid, so its lead byte reads as Latin-1;
    // `at` is below the size, so the subtraction cannot wrap.
    if (text.size() - at < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        // Each continuation byte must be 10xxxxxx and adds six bits to the code point.
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        c = (c << 6) | (byte(at + i) & 0x3F);
    }
    // Rejects overlong forms (E0 80 80 yields 0, below 0x800), values past Unicode and UTF-16
    // surrogates.
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return length;
}

void AppendCaret(std::string& out, char32_t control) {
    out += '^';
    // Adding 0x40 maps 0x1B (ESC) to '[' and 0x01 to 'A'; DEL has no such letter and shows as
    // "^?".
    out += control == 0x7F ? '?' : static_cast<char>(control + 0x40);
}

}  // namespace

std::u32string DecodeRemoteText(const std::string& text) {
    std::u32string decoded;
    decoded.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        char32_t c;
        const size_t length = Utf8Sequence(text, at, c);
        // A byte that starts no valid sequence, such as a lone 0xE9, becomes U+00E9.
        decoded += length > 0 ? c : static_cast<unsigned char>(text[at]);
        at += length > 0 ? length : 1;
    }
    return decoded;
}

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool IsFormatControl(char32_t c) {
    return c == 0x061C || c == 0x200B || c == 0x200E || c == 0x200F || (c >= 0x2028 && c <= 0x202E) ||
           (c >= 0x2060 && c <= 0x2064) || (c >= 0x2066 && c <= 0x206F) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB);
}

std::string VisibleText(const std::string& text) {
    std::string shown;
    shown.reserve(text.size());
    for (char32_t c : DecodeRemoteText(text)) {
        if (c < 0x20 || c == 0x7F) {
            AppendCaret(shown, c);
        } else if (c >= 0x80 && c < 0xA0) {
            shown += "M-";
            AppendCaret(shown, c - 0x80);
        } else if (IsFormatControl(c)) {
            char code[16];
            std::snprintf(code, sizeof code, "<U+%04X>", static_cast<unsigned>(c));
            shown += code;
        } else {
            AppendUtf8(shown, c);
        }
    }
    return shown;
}

}  // namespace zorv
