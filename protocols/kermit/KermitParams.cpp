/*
 * Turns the Send-Init parameters into a data field and back, settles what two announced parameter
 * sets allow, and builds and reads attribute packets, including the partial-file recovery
 * exchange. EncodeParams clamps each number to what one tochar byte can carry. DecodeParams keeps
 * the Params defaults for any field that is missing or a space. Agree combines our Params and
 * theirs into the Agreement that both ends then use. All attribute helpers share putAttribute's
 * layout: tag, tochar(length), then value.
 */
#include "protocols/kermit/KermitParams.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace zorv::kermit {

namespace {

// Accepts printable characters from 33 to 62 and from 96 to 126, so space, DEL and 63 to 95 are
// never taken as a prefix.
bool isPrefixChar(uint8_t c) { return (c >= 33 && c <= 62) || (c >= 96 && c <= 126); }

}  // namespace

std::string EncodeParams(const Params& p) {
    std::string f;
    // The clamp keeps the tochar byte printable: 94 + 32 is 126.
    f.push_back(static_cast<char>(ToChar(std::clamp(p.maxLength, 10, 94))));
    f.push_back(static_cast<char>(ToChar(std::clamp(p.timeout, 0, 94))));
    f.push_back(static_cast<char>(ToChar(std::clamp(p.padCount, 0, 94))));
    // The pad character travels through Ctl, so a padChar of 0 goes out as '@' (0 ^ 64 = 64).
    f.push_back(static_cast<char>(Ctl(p.padChar)));
    f.push_back(static_cast<char>(ToChar(p.eol)));
    f.push_back(static_cast<char>(p.qctl));
    f.push_back(static_cast<char>(p.qbin));
    f.push_back(static_cast<char>('0' + p.checkType));
    f.push_back(static_cast<char>(p.rept));
    // The mask clears bit 1, so exactly one CAPAS byte is sent, and also drops any bit above 5.
    f.push_back(static_cast<char>(ToChar(p.capabilities & 0x3E)));
    f.push_back(static_cast<char>(ToChar(std::clamp(p.window, 1, kMaxWindow))));
    // The longest long packet is split base 95: 500 goes out as ToChar(5) '%' and ToChar(25) '9'.
    size_t maxLong = std::min(p.maxLongLength, kMaxLongLength);
    f.push_back(static_cast<char>(ToChar(static_cast<int>(maxLong / 95))));
    f.push_back(static_cast<char>(ToChar(static_cast<int>(maxLong % 95))));
    // CAPAS sits at 9, WINDO at 10, MAXLX1 and MAXLX2 at 11 and 12, CHKPNT at 13 and "___" at 14
    // to 16. WHATAMI therefore lands at 17, the i + 7 that DecodeParams reads, and is sent only
    // when nonzero.
    if (p.whatAmI) {
        f += "0___";
        f.push_back(static_cast<char>(ToChar(p.whatAmI & 0x3F)));
    }
    return f;
}

Params DecodeParams(const std::string& field) {
    Params p;
    // Past the end, at() returns -1, so present() and the range checks treat a short field as
    // missing fields.
    auto at = [&](size_t i) -> int { return i < field.size() ? static_cast<uint8_t>(field[i]) : -1; };
    auto present = [&](size_t i) { return at(i) > ' '; };
    if (present(0)) p.maxLength = std::clamp(UnChar(static_cast<uint8_t>(at(0))), 10, 94);
    if (present(1)) p.timeout = UnChar(static_cast<uint8_t>(at(1)));
    if (present(2)) p.padCount = UnChar(static_cast<uint8_t>(at(2)));
    if (present(3)) p.padChar = Ctl(static_cast<uint8_t>(at(3)));
    if (present(4)) {
        uint8_t eol = static_cast<uint8_t>(UnChar(static_cast<uint8_t>(at(4))));
        if (eol < 32) p.eol = eol;  // a line end is a control character, or it would be data
    }
    if (present(5) && isPrefixChar(static_cast<uint8_t>(at(5)))) p.qctl = static_cast<uint8_t>(at(5));
    // QBIN and REPT are kept literally, even as a space; Agree decides whether they are used.
    if (at(6) >= 0) p.qbin = static_cast<uint8_t>(at(6));
    if (at(7) >= '1' && at(7) <= '3') p.checkType = at(7) - '0';
    if (at(8) >= 0) p.rept = static_cast<uint8_t>(at(8));
    // With one even CAPAS byte, i goes from 9 to 10 (WINDO). An odd first byte followed by an even
    // one moves i to 11.
    size_t i = 9;
    if (present(i)) {
        p.capabilities = UnChar(static_cast<uint8_t>(at(i)));
        // Further capability bytes follow while the lowest bit is set; none concerns us.
        while (present(i) && (UnChar(static_cast<uint8_t>(at(i))) & 1)) ++i;
        ++i;
        if (present(i)) p.window = UnChar(static_cast<uint8_t>(at(i)));
        if (present(i + 1) && present(i + 2))
            p.maxLongLength = static_cast<size_t>(UnChar(static_cast<uint8_t>(at(i + 1)))) * 95 +
                              static_cast<size_t>(UnChar(static_cast<uint8_t>(at(i + 2))));
        // WHATAMI counts only with its own "valid" bit.
        if (present(i + 7) && (UnChar(static_cast<uint8_t>(at(i + 7))) & kWhatValid))
            p.whatAmI = UnChar(static_cast<uint8_t>(at(i + 7)));
    }
    return p;
}

Agreement Agree(const Params& ours, const Params& theirs) {
    Agreement a;
    // When the check types differ, both ends fall back to type 1.
    a.checkType = ours.checkType == theirs.checkType ? ours.checkType : 1;
    uint8_t qbin = 0;
    // Ours '&' with theirs 'Y' gives '&'. When both sides say 'Y', qbin stays 0.
    if (isPrefixChar(ours.qbin) && (theirs.qbin == 'Y' || theirs.qbin == ours.qbin)) qbin = ours.qbin;
    if (isPrefixChar(theirs.qbin) && ours.qbin == 'Y') qbin = theirs.qbin;
    // Repeat counts are used only when both ends name the same prefix character.
    uint8_t rept = ours.rept == theirs.rept && isPrefixChar(ours.rept) ? ours.rept : 0;
    // A prefix may not stand for two things.
    if (qbin && (qbin == ours.qctl || qbin == theirs.qctl)) qbin = 0;
    if (rept && (rept == ours.qctl || rept == theirs.qctl || rept == qbin)) rept = 0;
    a.sending = {ours.qctl, qbin, rept};
    a.receiving = {theirs.qctl, qbin, rept};
    a.framing = {theirs.padCount, theirs.padChar, theirs.eol};
    a.attributes = (ours.capabilities & kCapaAttributes) && (theirs.capabilities & kCapaAttributes);
    a.longPackets = (ours.capabilities & kCapaLongPackets) && (theirs.capabilities & kCapaLongPackets);
    if ((ours.capabilities & kCapaWindows) && (theirs.capabilities & kCapaWindows))
        a.window = std::clamp(std::min(ours.window, theirs.window), 1, kMaxWindow);
    a.streaming = (ours.whatAmI & kWhatStream) && (theirs.whatAmI & kWhatStream);
    // One end saying its line is clear is enough.
    a.clearLine = ((ours.whatAmI | theirs.whatAmI) & kWhatClear) != 0;
    // With long packets, their 9024 against our 500 gives 500, and an offer below 20 is raised to
    // 20. Without them, their MAXL is capped at 94.
    a.maxSendLength = a.longPackets ? std::min(std::max<size_t>(theirs.maxLongLength, 20), ours.maxLongLength)
                                    : static_cast<size_t>(std::min(theirs.maxLength, 94));
    return a;
}

namespace {

void putAttribute(std::string& field, char tag, const std::string& value) {
    field.push_back(tag);
    field.push_back(static_cast<char>(ToChar(static_cast<int>(value.size()))));
    field += value;
}

// At most 18 digits, so the value always fits int64_t. An empty string or any non-digit is
// rejected.
bool readNumber(const std::string& text, int64_t& value) {
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    value = std::strtoll(text.c_str(), nullptr, 10);
    return true;
}

}  // namespace

std::string EncodeAttributes(const FileAttributes& a) {
    std::string field;
    // The decoder reads only the first character: 'A' means text.
    putAttribute(field, '"', a.text ? "AMJ" : "B8");
    if (a.size >= 0) putAttribute(field, '1', std::to_string(a.size));
    // The date is written in local time. It is left out when localtime_r or strftime fails.
    if (a.modified > 0) {
        time_t t = static_cast<time_t>(a.modified);
        struct tm local {};
        char date[32];
        if (localtime_r(&t, &local) && std::strftime(date, sizeof date, "%Y%m%d %H:%M:%S", &local) > 0)
            putAttribute(field, '#', date);
    }
    if (a.canProve) putAttribute(field, 'z', "1");
    if (a.proofLength >= 0) {
        char crc[9];
        // The CRC is written as exactly eight lowercase hex digits, the only form the 'y' decoder
        // accepts.
        std::snprintf(crc, sizeof crc, "%08x", a.proofCrc);
        putAttribute(field, 'y', std::to_string(a.proofLength) + " " + crc);
    }
    return field;
}

FileAttributes DecodeAttributes(const std::string& field) {
    FileAttributes a;
    // Each attribute needs at least its tag and length byte. Parsing stops at the first length
    // that is negative or runs past the end. Unknown tags are skipped.
    for (size_t i = 0; i + 1 < field.size();) {
        const char tag = field[i];
        const int length = UnChar(static_cast<uint8_t>(field[i + 1]));
        if (length < 0 || i + 2 + static_cast<size_t>(length) > field.size()) break;
        const std::string value = field.substr(i + 2, static_cast<size_t>(length));
        i += 2 + static_cast<size_t>(length);
        if (tag == '1') {
            int64_t size;
            if (readNumber(value, size)) a.size = size;
        } else if (tag == '"') {
            a.text = !value.empty() && value[0] == 'A';
        } else if (tag == '#') {
            // [yy]yymmdd hh:mm[:ss], the sender's local time
            struct tm local {};
            const char* rest = nullptr;
            // Only the four-digit-year form is parsed, with the space at index 8. The seconds part
            // is optional.
            if (value.size() >= 14 && value[8] == ' ') rest = strptime(value.c_str(), "%Y%m%d %H:%M", &local);
            if (rest && *rest == ':') rest = strptime(rest, ":%S", &local);
            // Any characters left over reject the date.
            if (rest && *rest == '\0') {
                // A tm_isdst of -1 lets mktime work out daylight saving for that local time.
                local.tm_isdst = -1;
                time_t t = mktime(&local);
                if (t > 0) a.modified = t;
            }
        } else if (tag == 'z') {
            a.canProve = value == "1";
        } else if (tag == 'y') {
            const size_t space = value.find(' ');
            int64_t proofLength;
            // The value must be the length, one space and exactly eight hex digits, so its size is
            // space + 9.
            if (space != std::string::npos && value.size() == space + 9 &&
                readNumber(value.substr(0, space), proofLength) &&
                value.find_first_not_of("0123456789abcdef", space + 1) == std::string::npos) {
                a.proofLength = proofLength;
                a.proofCrc = static_cast<uint32_t>(std::strtoul(value.c_str() + space + 1, nullptr, 16));
            }
        }
    }
    return a;
}

std::string RecoveryAnswer(int64_t length) {
    std::string answer;
    // A length of 1200 gives "1$1200": tag '1', ToChar(4) '$', then the digits.
    putAttribute(answer, '1', std::to_string(length));
    return answer;
}

bool ReadRecoveryAnswer(const std::string& answer, int64_t& length) {
    // A zero-length value is rejected. Bytes after the first attribute are ignored.
    if (answer.size() < 2 || answer[0] != '1') return false;
    const int n = UnChar(static_cast<uint8_t>(answer[1]));
    return n > 0 && answer.size() >= 2 + static_cast<size_t>(n) &&
           readNumber(answer.substr(2, static_cast<size_t>(n)), length);
}

}  // namespace zorv::kermit
