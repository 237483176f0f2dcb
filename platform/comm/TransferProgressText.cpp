#include "platform/comm/TransferProgressText.h"

#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "modem/CommControl.h"
#include "protocols/core/RemoteText.h"

namespace zorv {

namespace {

constexpr double kPlainEverySeconds = 5.0;
constexpr double kRedrawEverySeconds = 0.25;
constexpr double kRateAfterSeconds = 0.5;  // before that a rate says little

std::string Quantity(double bytes, const char* unit) {
    static const char* const kPrefixes[] = {"", "Ki", "Mi", "Gi", "Ti"};
    int prefix = 0;
    while (bytes >= 1024 && prefix < 4) {
        bytes /= 1024;
        ++prefix;
    }
    char text[32];
    if (prefix == 0) std::snprintf(text, sizeof text, "%.0f %s", bytes, unit);
    else std::snprintf(text, sizeof text, "%.1f %s%s", bytes, kPrefixes[prefix], unit);
    return text;
}

std::string Duration(double seconds) {
    const long long total = static_cast<long long>(seconds + 0.5);
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
    else std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
    return text;
}

}  // namespace

std::string TransferStatusWord(int status) {
    switch (status) {
    case XFER_IDLE: return "done";
    case XFER_FAILED: return "failed";
    case XFER_WAITING: return "waiting";
    case XFER_NEGOTIATING: return "negotiating";
    case XFER_TRANSFERRING: return "transferring";
    case XFER_FINISHING: return "finishing";
    case XFER_ABORT: return "aborted";
    case XFER_FILE_DONE: return "file done";
    case XFER_CARRIER_LOST: return "line lost";
    case XFER_TIMED_OUT: return "timed out";
    default: return "?";
    }
}

bool FinalTransferStatus(int status) {
    return status == XFER_IDLE || status == XFER_FAILED || status == XFER_CARRIER_LOST || status == XFER_TIMED_OUT;
}

std::string ProgressText(const TransferProgress& progress, double rate) {
    std::string text = VisibleText(progress.fileName);
    char numbers[64];
    if (progress.fileSize > 0) {
        const int64_t done = std::min(progress.bytesDone, progress.fileSize);
        std::snprintf(numbers, sizeof numbers, " %d%% %" PRId64 "/%" PRId64 " bytes",
                      static_cast<int>(done * 100 / progress.fileSize), progress.bytesDone, progress.fileSize);
    } else {
        std::snprintf(numbers, sizeof numbers, " %" PRId64 " bytes", progress.bytesDone);
    }
    text += numbers;
    if (rate > 0) {
        text += " " + Quantity(rate, "B/s");
        if (progress.fileSize > 0 && progress.bytesDone < progress.fileSize)
            text += " " + Duration(double(progress.fileSize - progress.bytesDone) / rate) + " left";
    }
    if (progress.errorsRecovered > 0) text += ", " + std::to_string(progress.errorsRecovered) + " errors recovered";
    return text;
}

ProgressReport::ProgressReport(Sink line, Sink redraw) : line_(std::move(line)), redraw_(std::move(redraw)) {}

double ProgressReport::Rate(const TransferProgress& progress, double now) const {
    const double seconds = now - fileStartedAt_;
    if (seconds < kRateAfterSeconds) return 0;
    // A resumed file counts from where it continued, also when that became known late.
    return double(progress.bytesDone - std::max(fileStartBytes_, progress.resumedFrom)) / seconds;
}

void ProgressReport::Update(const TransferProgress& progress, double now) {
    if (ended_) return;
    if (!Events(progress)) return;
    ProgressLine(progress, now);
}

bool ProgressReport::Events(const TransferProgress& progress) {
    if (progress.lastMessage != message_) {
        message_ = progress.lastMessage;
        if (!message_.empty()) line_(VisibleText(message_));
    }
    if (progress.filesDone > filesDone_ || progress.filesFailed > filesFailed_) {
        if (!file_.empty() && !fileEnded_)
            line_((progress.filesDone > filesDone_ ? "file done: " : "file not whole: ") + VisibleText(file_));
        fileEnded_ = true;
        filesDone_ = progress.filesDone;
        filesFailed_ = progress.filesFailed;
    }
    // The progress keeps naming the last file after it ended, until the next one starts.
    return !progress.fileName.empty() && !(progress.fileName == file_ && fileEnded_);
}

void ProgressReport::ProgressLine(const TransferProgress& progress, double now) {
    if (progress.fileName != file_) {
        file_ = progress.fileName;
        fileEnded_ = false;
        fileStartedAt_ = now;
        fileStartBytes_ = progress.bytesDone;
        tenth_ = -1;
        std::string start = "file " + VisibleText(file_);
        if (progress.fileSize >= 0) start += " (" + std::to_string(progress.fileSize) + " bytes)";
        if (progress.resumedFrom > 0) start += ", continuing at " + std::to_string(progress.resumedFrom);
        line_(start);
        lineAt_ = now;
    }
    const std::string text = ProgressText(progress, Rate(progress, now));
    if (redraw_) {
        if (redrawAt_ >= 0 && now - redrawAt_ < kRedrawEverySeconds) return;
        redrawAt_ = now;
        redraw_(text);
        return;
    }
    const int tenth = progress.fileSize > 0
                          ? static_cast<int>(std::min(progress.bytesDone, progress.fileSize) * 10 / progress.fileSize)
                          : -1;
    if (tenth > tenth_ || now - lineAt_ >= kPlainEverySeconds) {
        tenth_ = std::max(tenth, tenth_);
        lineAt_ = now;
        line_(text);
    }
}

void ProgressReport::Finish(const TransferProgress& progress, int status, double now) {
    if (ended_) return;
    // After a failure the last progress would read as if the file were still coming in:
    // the failure's reason is the last word about it.
    if (Events(progress) && status == XFER_IDLE) ProgressLine(progress, now);
    ended_ = true;
    line_("transfer " + TransferStatusWord(status));
}

ProgressReport StandardErrorProgress() {
    auto line = [](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); };
    if (!::isatty(2)) return ProgressReport(line);
    // Each kept line first clears the redrawn one it takes the place of.
    return ProgressReport([](const std::string& text) { std::fprintf(stderr, "\r\033[K%s\n", text.c_str()); },
                          [](const std::string& text) {
                              std::fprintf(stderr, "\r\033[K%s", text.c_str());
                              std::fflush(stderr);
                          });
}

}  // namespace zorv
