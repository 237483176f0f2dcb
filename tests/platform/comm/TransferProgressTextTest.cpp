// Transfer progress in words: the line itself, and when a plain or a redrawn line is due.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modem/CommControl.h"
#include "platform/comm/TransferProgressText.h"

namespace zorv {
namespace {

TransferProgress At(const std::string& name, int64_t size, int64_t done) {
    TransferProgress progress;
    progress.fileName = name;
    progress.fileSize = size;
    progress.bytesDone = done;
    return progress;
}

TEST(TransferProgressText, FileBytesPercentRateAndTimeLeft) {
    TransferProgress recovered = At("A.ZIP", 1000, 500);
    recovered.errorsRecovered = 2;
    const struct {
        TransferProgress progress;
        double rate;
        std::string text;
    } cases[] = {
        {At("SAMPLE.BIN", 200000, 90000), 12595.2, "SAMPLE.BIN 45% 90000/200000 bytes 12.3 KiB/s 0:09 left"},
        {At("SAMPLE.BIN", 200000, 0), 0, "SAMPLE.BIN 0% 0/200000 bytes"},  // no rate yet: no time left
        {At("SAMPLE.BIN", 200000, 200000), 5e6, "SAMPLE.BIN 100% 200000/200000 bytes 4.8 MiB/s"},
        {At("BIG.ISO", 4LL << 30, 1LL << 30), 300, "BIG.ISO 25% 1073741824/4294967296 bytes 300 B/s 2982:36:58 left"},
        // A size not known (XMODEM, a sender that does not say): no percent, no time left.
        {At("download.dat", -1, 4096), 2048, "download.dat 4096 bytes 2.0 KiB/s"},
        {At("EMPTY", 0, 0), 0, "EMPTY 0 bytes"},
        // A resumed file reports more than its size while the sender rounds up.
        {At("R.BIN", 1000, 1024), 0, "R.BIN 100% 1024/1000 bytes"},
        {At("\x1b[2Jevil", -1, 1), 0, "^[[2Jevil 1 bytes"},
        {recovered, 100, "A.ZIP 50% 500/1000 bytes 100 B/s 0:05 left, 2 errors recovered"},
    };
    for (const auto& c : cases) EXPECT_EQ(ProgressText(c.progress, c.rate), c.text);
}

struct Recorder {
    std::vector<std::string> lines, redraws;
    ProgressReport Plain() {
        return ProgressReport([this](const std::string& text) { lines.push_back(text); });
    }
    ProgressReport Terminal() {
        return ProgressReport([this](const std::string& text) { lines.push_back(text); },
                              [this](const std::string& text) { redraws.push_back(text); });
    }
};

// Plain lines: the start, each tenth (not each update), at least every 5 seconds while
// nothing moves, the end of each file of a batch once, and the outcome.
TEST(TransferProgressText, PlainLinesAtFileStartEachTenthEveryFiveSecondsAndTheEnd) {
    Recorder out;
    ProgressReport report = out.Plain();
    report.Update(At("", -1, 0), 0.0);  // negotiating: no file yet
    report.Update(At("A.BIN", 1000, 0), 1.0);
    report.Update(At("A.BIN", 1000, 50), 1.1);   // within the first tenth
    report.Update(At("A.BIN", 1000, 100), 2.0);  // a tenth
    report.Update(At("A.BIN", 1000, 150), 2.5);
    report.Update(At("A.BIN", 1000, 150), 7.1);  // stalled for 5 s
    report.Update(At("A.BIN", 1000, 950), 9.0);  // several tenths at once: one line
    TransferProgress done = At("A.BIN", 1000, 1000);
    done.filesDone = 1;
    report.Update(done, 10.0);
    report.Update(done, 10.5);  // the finished file is not started again
    TransferProgress second = At("B.BIN", -1, 0);
    second.filesDone = 1;
    second.lastMessage = "skipped C.BIN: exists";
    report.Update(second, 11.0);
    second.filesFailed = 1;
    report.Finish(second, XFER_FAILED, 12.0);
    EXPECT_EQ(out.lines, (std::vector<std::string>{
                             "file A.BIN (1000 bytes)",
                             "A.BIN 0% 0/1000 bytes",
                             "A.BIN 10% 100/1000 bytes 100 B/s 0:09 left",
                             "A.BIN 15% 150/1000 bytes 25 B/s 0:35 left",
                             "A.BIN 95% 950/1000 bytes 119 B/s 0:00 left",
                             "file done: A.BIN",
                             "skipped C.BIN: exists",
                             "file B.BIN",
                             "file not whole: B.BIN",
                             "transfer failed",
                         }));
}

// A transfer that fails inside a file ends on the failure's reason and the outcome: no
// progress of that file after them, in plain lines or redrawn, and nothing once finished.
TEST(TransferProgressText, AFailureIsTheLastWordAboutItsFile) {
    for (const bool terminal : {false, true}) {
        SCOPED_TRACE(terminal ? "terminal" : "plain");
        Recorder out;
        ProgressReport report = terminal ? out.Terminal() : out.Plain();
        report.Update(At("MID.BIN", 1000, 0), 1.0);
        report.Update(At("MID.BIN", 1000, 500), 2.0);
        TransferProgress failed = At("MID.BIN", 1000, 550);
        failed.lastMessage = "cannot write MID.BIN: No space left on device";
        report.Finish(failed, XFER_FAILED, 8.0);
        report.Update(At("MID.BIN", 1000, 600), 9.0);
        report.Finish(failed, XFER_FAILED, 9.5);
        std::vector<std::string> lines = {"file MID.BIN (1000 bytes)", "MID.BIN 0% 0/1000 bytes",
                                          "MID.BIN 50% 500/1000 bytes 500 B/s 0:01 left"};
        if (terminal) lines.resize(1);
        lines.insert(lines.end(), {"cannot write MID.BIN: No space left on device", "transfer failed"});
        EXPECT_EQ(out.lines, lines);
        if (terminal) {
            EXPECT_EQ(out.redraws, (std::vector<std::string>{"MID.BIN 0% 0/1000 bytes",
                                                             "MID.BIN 50% 500/1000 bytes 500 B/s 0:01 left"}));
        }
    }
}

// On a terminal the progress is redrawn at most four times a second; the kept lines
// are the same events without the tenths.
TEST(TransferProgressText, ATerminalGetsRedrawsAtMostFourTimesASecond) {
    Recorder out;
    ProgressReport report = out.Terminal();
    for (int i = 0; i <= 10; ++i) report.Update(At("A.BIN", 1000, i * 100), 1.0 + i * 0.1);
    TransferProgress done = At("A.BIN", 1000, 1000);
    done.filesDone = 1;
    report.Finish(done, XFER_IDLE, 2.5);
    EXPECT_EQ(out.lines, (std::vector<std::string>{"file A.BIN (1000 bytes)", "file done: A.BIN", "transfer done"}));
    EXPECT_EQ(out.redraws, (std::vector<std::string>{"A.BIN 0% 0/1000 bytes", "A.BIN 30% 300/1000 bytes",
                                                     "A.BIN 60% 600/1000 bytes 1000 B/s 0:00 left",
                                                     "A.BIN 90% 900/1000 bytes 1000 B/s 0:00 left"}));
}

// A resumed file's rate counts only what came in this session, also when the resume
// point becomes known after the file's start.
TEST(TransferProgressText, AResumedFileCountsItsRateFromWhereItContinued) {
    Recorder out;
    ProgressReport report = out.Plain();
    report.Update(At("R.BIN", 10000, 0), 0.0);
    TransferProgress resumed = At("R.BIN", 10000, 9000);
    resumed.resumedFrom = 8000;
    report.Update(resumed, 2.0);
    EXPECT_EQ(out.lines.back(), "R.BIN 90% 9000/10000 bytes 500 B/s 0:02 left");
}

}  // namespace
}  // namespace zorv
