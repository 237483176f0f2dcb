/*
 * Writes the session log and reads it back for replay. SessionLog collects line traffic in
 * pending_ for one direction at a time and writes it through WriteLine, which masks secrets, makes
 * the bytes visible, adds the stamp and flushes. Write and Close flush pending traffic first, so
 * the file keeps the order the events happened in. ReadSessionLog splits each line into stamp,
 * kind and text, turns traffic back into bytes, and SessionTurns groups the events into turns.
 * CompareSent matches what is sent now against such a turn, and MaskLoggedSecrets rewrites an
 * existing log through a temporary file.
 */
#include "util/SessionLog.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "protocols/core/RemoteText.h"

namespace zorv {

namespace {

// Must stay the same text as kSessionSecretMask, because CompareSent treats that text in a record
// as standing for the secret.
constexpr const char* kMask = "********";
// Pending traffic is written out at 4096 bytes even when no line end has come.
constexpr size_t kLongestLine = 4096;

std::string Timestamp() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    // The remainder of the milliseconds since the epoch is the fraction shown after the point,
    // e.g. 1234567 ms gives 567.
    const int millis = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[40];
    // The format always yields 19 characters, so with ".mmm" the stamp is 23 long, and
    // StampSeconds and ReadSessionLog rely on its space, point and space at 10, 19 and 23.
    const size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    std::snprintf(text + n, sizeof text - n, ".%03d", millis);
    return text;
}

}  // namespace

SessionLog::~SessionLog() { Close(); }

// Any open log is closed first, so its pending traffic is written; "a" appends, so a log file
// grows across runs.
bool SessionLog::Open(const std::string& path, std::string& why) {
    Close();
    file_ = std::fopen(path.c_str(), "a");
    if (!file_) {
        why = std::strerror(errno);
        return false;
    }
    return true;
}

void SessionLog::Close() {
    if (!file_) return;
    FlushTraffic();
    std::fclose(file_);
    file_ = nullptr;
}

// Empty and duplicate secrets are ignored.
void SessionLog::AddSecret(const std::string& text) {
    if (text.empty() || std::find(secrets_.begin(), secrets_.end(), text) != secrets_.end()) return;
    secrets_.push_back(text);
    // Longest first, so a secret that contains another is masked whole.
    std::sort(secrets_.begin(), secrets_.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

// After each replacement the search resumes past the inserted mask: secret "pw" in "pwpw" finds 0,
// gives "********pw", then finds 8 and gives sixteen asterisks.
std::string SessionLog::Masked(std::string text) const {
    for (const std::string& secret : secrets_) {
        for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + std::strlen(kMask)))
            text.replace(at, secret.size(), kMask);
    }
    return text;
}

void SessionLog::WriteLine(const std::string& kind, const std::string& text) {
    // Masking comes before VisibleText, so secrets are matched against the raw bytes, not their
    // caret forms.
    std::fprintf(file_, "%s %s %s\n", Timestamp().c_str(), kind.c_str(), VisibleText(Masked(text)).c_str());
    std::fflush(file_);
}

// Pending traffic goes first, so an event line never lands inside a half-collected traffic line.
void SessionLog::Write(const std::string& kind, const std::string& text) {
    if (!file_) return;
    FlushTraffic();
    WriteLine(kind, text);
}

// A change of direction writes out the other side's partial line. Sent text ends a line at CR or
// LF, received text only at LF, so a received "CONNECT 2400\r\n" stays one line.
void SessionLog::Traffic(Direction direction, const char* bytes, size_t length) {
    if (!file_) return;
    if (direction != direction_) FlushTraffic();
    direction_ = direction;
    for (size_t i = 0; i < length; ++i) {
        pending_ += bytes[i];
        // A screenful without line ends still reaches the log in pieces.
        if (bytes[i] == '\n' || (direction == kSent && bytes[i] == '\r') || pending_.size() >= kLongestLine)
            FlushTraffic();
    }
}

// The pending text is moved out and pending_ cleared, since a moved-from string's content is
// unspecified.
void SessionLog::FlushTraffic() {
    if (pending_.empty()) return;
    const std::string text = std::move(pending_);
    pending_.clear();
    WriteLine(direction_ == kSent ? ">" : "<", text);
}

namespace {

// Seconds of a "YYYY-MM-DD HH:MM:SS.mmm" stamp, counted from a fixed day; false when the
// text is no stamp.
bool StampSeconds(const std::string& line, double& seconds) {
    // Stamps written by Timestamp have this fixed shape; the %c needs a character after the
    // milliseconds, so sscanf returns 8 only when something follows the stamp.
    int year, month, day, hour, minute, second, millis;
    char tail;
    if (line.size() < 24 || line[10] != ' ' || line[19] != '.' || line[23] != ' ') return false;
    if (std::sscanf(line.c_str(), "%4d-%2d-%2d %2d:%2d:%2d.%3d%c", &year, &month, &day, &hour, &minute, &second,
                    &millis, &tail) != 8)
        return false;
    // A second of 60 is accepted for a leap second.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return false;
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    // timegm gives the start of the day and the time of day is added in seconds; callers use only
    // differences between stamps.
    seconds = static_cast<double>(timegm(&fields)) + hour * 3600.0 + minute * 60.0 + second + millis / 1000.0;
    return true;
}

// The bytes a visible text was made of (VisibleText the other way).
std::string FromVisibleText(const std::string& text) {
    std::string out;
    size_t i = 0;
    // `high` adds 0x80 for the "M-" forms; false when no caret form follows, so the '^' is then
    // taken as a plain character.
    auto caret = [&](size_t at, int high) -> bool {
        if (at + 1 >= text.size() || text[at] != '^') return false;
        const unsigned char c = static_cast<unsigned char>(text[at + 1]);
        if (c == '?') out += static_cast<char>(0x7F + high);
        else if (c >= '@' && c <= '_') out += static_cast<char>(c - 64 + high);
        else return false;
        return true;
    };
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '^' && caret(i, 0)) {
            i += 2;
        } else if (c == 'M' && i + 1 < text.size() && text[i + 1] == '-' && caret(i + 2, 0x80)) {
            i += 4;
        } else if (c == '<' && text.compare(i, 3, "<U+") == 0 && text.find('>', i) != std::string::npos &&
                   text.find('>', i) - i <= 9) {
            // A format control: not Latin-1, so it cannot have been one byte; keep it as shown.
            const size_t end = text.find('>', i);
            out += text.substr(i, end - i + 1);
            i = end + 1;
        } else if (c >= 0xC2 && c <= 0xC3 && i + 1 < text.size() &&
                   (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) {
            out += static_cast<char>(((c & 0x1F) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3F));
            i += 2;
        } else {
            out += static_cast<char>(c);
            ++i;
        }
    }
    return out;
}

}  // namespace

bool ReadSessionLog(const std::string& path, std::vector<SessionEvent>& events, std::string& why, int* skipped,
                    long long maxBytes) {
    events.clear();
    if (skipped) *skipped = 0;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        why = std::strerror(errno);
        return false;
    }
    std::string content;
    char buffer[65536];
    size_t n;
    bool tooLarge = false;
    // The file is read in 64 KiB pieces and reading stops as soon as the content passes maxBytes.
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        content.append(buffer, n);
        if (static_cast<long long>(content.size()) > maxBytes) {
            tooLarge = true;
            break;
        }
    }
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        why = "cannot be read";
        return false;
    }
    if (tooLarge) {
        // Integer division: the default of 256 MiB reads "larger than 256 MiB".
        why = "larger than " + std::to_string(maxBytes / (1024 * 1024)) + " MiB: no session log";
        return false;
    }
    if (content.find('\0') != std::string::npos) {
        why = "binary data, not a session log";
        return false;
    }
    double first = 0;
    size_t pos = 0;
    int number = 0;
    while (pos < content.size()) {
        size_t end = content.find('\n', pos);
        // A last line without LF may still be half written by a running program, so it is skipped.
        const bool cut = end == std::string::npos;  // a truncated last line
        if (cut) end = content.size();
        const std::string line = content.substr(pos, end - pos);
        pos = end + 1;
        ++number;
        double seconds = 0;
        // The kind runs from position 24 to the next space; a space right at 24 would be an empty
        // kind.
        const size_t kindEnd = line.find(' ', 24);
        if (cut || !StampSeconds(line, seconds) || kindEnd == std::string::npos || kindEnd == 24) {
            if (skipped && !line.empty()) ++*skipped;
            continue;
        }
        SessionEvent event;
        // Times are relative to the first event: a first event at 23:40:01.123 and a next at
        // 23:40:03.480 give 0 and 2.357.
        if (events.empty()) first = seconds;
        event.seconds = seconds - first;
        event.kind = line.substr(24, kindEnd - 24);
        event.text = line.substr(kindEnd + 1);
        // Only traffic was written in visible form; other kinds come back as written.
        if (event.kind == ">" || event.kind == "<") event.text = FromVisibleText(event.text);
        event.lineNumber = number;
        events.push_back(std::move(event));
    }
    if (events.empty()) {
        why = "no session log events in it";
        return false;
    }
    return true;
}

// Secrets are cut of trailing CR and LF and made visible, as they would appear in a sent line,
// then masked longest first. Only the text after "<stamp> > " (from position 26) is searched, so
// stamps are left alone. The result goes to path + ".new" and is renamed over the log; on any
// failure the temporary file is removed and the log stays as it was.
bool MaskLoggedSecrets(const std::string& path, const std::vector<std::string>& secrets, std::string& why) {
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) {
        why = std::strerror(errno);
        return false;
    }
    std::string content;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) content.append(buffer, n);
    std::fclose(in);
    std::vector<std::string> shown;
    for (std::string secret : secrets) {
        while (!secret.empty() && (secret.back() == '\r' || secret.back() == '\n')) secret.pop_back();
        if (!secret.empty()) shown.push_back(VisibleText(secret));
    }
    std::sort(shown.begin(), shown.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    std::string out;
    size_t pos = 0;
    while (pos < content.size()) {
        size_t end = content.find('\n', pos);
        end = end == std::string::npos ? content.size() : end + 1;
        std::string line = content.substr(pos, end - pos);
        pos = end;
        // Only what was sent: "<stamp> > text".
        if (line.size() > 25 && line.compare(23, 3, " > ") == 0) {
            for (const std::string& secret : shown)
                for (size_t at = line.find(secret, 26); at != std::string::npos;
                     at = line.find(secret, at + std::strlen(kMask)))
                    line.replace(at, secret.size(), kMask);
        }
        out += line;
    }
    const std::string temporary = path + ".new";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) {
        why = std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    if (std::fclose(file) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        why = std::strerror(errno);
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

// Events of the same kind in a row form one turn; other kinds are skipped without ending a run, so
// "<", "status", "<" make one received turn. A transfer keeps only its first text; received turns
// also keep each piece with its time.
std::vector<SessionTurn> SessionTurns(const std::vector<SessionEvent>& events) {
    std::vector<SessionTurn> turns;
    for (const SessionEvent& event : events) {
        SessionTurn::Kind kind;
        if (event.kind == "<") kind = SessionTurn::Received;
        else if (event.kind == ">") kind = SessionTurn::Sent;
        else if (event.kind == "xfer") kind = SessionTurn::Transfer;
        else continue;
        // A transfer's own lines (each file, progress, its end) belong to it; a new
        // "started" line begins the next one.
        const bool newTransfer = kind == SessionTurn::Transfer && event.text.find(" started") != std::string::npos;
        if (turns.empty() || turns.back().kind != kind || newTransfer)
            turns.push_back({kind, "", {}, event.seconds, event.seconds});
        SessionTurn& turn = turns.back();
        turn.end = event.seconds;
        if (kind == SessionTurn::Transfer) {
            if (turn.text.empty()) turn.text = event.text;
            continue;
        }
        turn.text += event.text;
        if (kind == SessionTurn::Received) turn.pieces.push_back({event.seconds, event.text});
    }
    return turns;
}

// The mask skips `actual` up to its next CR or LF without taking it, so the line end after the
// mask must still match. Expected "PW ********\r" against "PW secret\rX": the mask at 3 moves a to
// 9, '\r' matches, `used` is 10 and the result is Whole. No line end yet gives Partial.
SentComparison CompareSent(const std::string& expected, const std::string& actual, size_t& used) {
    const std::string mask = kSessionSecretMask;
    size_t e = 0, a = 0;
    while (e < expected.size()) {
        if (expected.compare(e, mask.size(), mask) == 0) {
            e += mask.size();
            const size_t lineEnd = actual.find_first_of("\r\n", a);
            if (lineEnd == std::string::npos) return SentComparison::Partial;
            a = lineEnd;
            continue;
        }
        if (a >= actual.size()) return SentComparison::Partial;
        if (actual[a] != expected[e]) return SentComparison::Differs;
        ++a;
        ++e;
    }
    used = a;
    return SentComparison::Whole;
}

// Created on first call; its destructor at normal exit closes the log and writes pending traffic.
SessionLog& TheSessionLog() {
    static SessionLog log;
    return log;
}

}  // namespace zorv
