#pragma once
// Transfer progress in words, for a terminal and for the session log: one formatter,
// and the rule for when a plain line is due. zorvxfer, zorvscript and the comm
// control's log all use it.
#include <functional>
#include <string>

#include "protocols/core/TransferSession.h"

namespace zorv {

// The word for an XferStatus code: "done", "failed", "transferring", ...
std::string TransferStatusWord(int status);
// True for the statuses a transfer ends with: 0, -1, 8 and 9.
bool FinalTransferStatus(int status);

// "SAMPLE.BIN 45% 90000/200000 bytes 12.3 KiB/s 0:09 left". `rate` is in bytes a
// second, 0 while not known yet; without a known size there is no percent and no time
// left ("SAMPLE.BIN 90000 bytes 12.3 KiB/s").
std::string ProgressText(const TransferProgress& progress, double rate);

// Follows a transfer's progress and writes it out:
//   - `line` gets lines to keep: a file's start and end, the session's messages, the
//     outcome, and in plain form the progress at every tenth of a file and at least
//     every 5 seconds;
//   - `redraw`, when given (a terminal), gets the progress line to show in place of the
//     last one, at most 4 times a second; the tenths then go there instead. A kept line
//     is written over the redrawn one.
class ProgressReport {
public:
    using Sink = std::function<void(const std::string&)>;
    explicit ProgressReport(Sink line, Sink redraw = nullptr);

    // With the progress as it is at `now` (seconds, monotonic).
    void Update(const TransferProgress& progress, double now);
    // The transfer ended with `status`: the last file's end and the outcome; after a
    // failure no more progress. Once finished, the report says nothing more.
    void Finish(const TransferProgress& progress, int status, double now);

private:
    double Rate(const TransferProgress& progress, double now) const;
    // The messages and a file's end; true when the progress of a file is still to show.
    bool Events(const TransferProgress& progress);
    void ProgressLine(const TransferProgress& progress, double now);

    Sink line_;
    Sink redraw_;
    std::string file_;
    bool fileEnded_ = false;
    std::string message_;
    int filesDone_ = 0;
    int filesFailed_ = 0;
    double fileStartedAt_ = 0;
    int64_t fileStartBytes_ = 0;
    int tenth_ = -1;
    double lineAt_ = -1;
    double redrawAt_ = -1;
    bool ended_ = false;
};

// A report on standard error: redrawn in place when it is a terminal, else plain
// lines without escape codes.
ProgressReport StandardErrorProgress();

}  // namespace zorv
