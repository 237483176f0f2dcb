#include "util/SessionLog.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

#include "protocols/core/RemoteText.h"

namespace zorv {

namespace {

constexpr const char* kMask = "********";
constexpr size_t kLongestLine = 4096;

std::string Timestamp() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    const int millis = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[40];
    const size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    std::snprintf(text + n, sizeof text - n, ".%03d", millis);
    return text;
}

}  // namespace

SessionLog::~SessionLog() { Close(); }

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

void SessionLog::AddSecret(const std::string& text) {
    if (text.empty() || std::find(secrets_.begin(), secrets_.end(), text) != secrets_.end()) return;
    secrets_.push_back(text);
    // Longest first, so a secret that contains another is masked whole.
    std::sort(secrets_.begin(), secrets_.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

std::string SessionLog::Masked(std::string text) const {
    for (const std::string& secret : secrets_) {
        for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + std::strlen(kMask)))
            text.replace(at, secret.size(), kMask);
    }
    return text;
}

void SessionLog::WriteLine(const std::string& kind, const std::string& text) {
    std::fprintf(file_, "%s %s %s\n", Timestamp().c_str(), kind.c_str(), VisibleText(Masked(text)).c_str());
    std::fflush(file_);
}

void SessionLog::Write(const std::string& kind, const std::string& text) {
    if (!file_) return;
    FlushTraffic();
    WriteLine(kind, text);
}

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

void SessionLog::FlushTraffic() {
    if (pending_.empty()) return;
    const std::string text = std::move(pending_);
    pending_.clear();
    WriteLine(direction_ == kSent ? ">" : "<", text);
}

SessionLog& TheSessionLog() {
    static SessionLog log;
    return log;
}

}  // namespace zorv
