// The progress window of a ZMODEM receive through the comm control, with lrzsz's sz on
// the far end of a line this test paces (and damages once), so the window can be seen
// while the file comes in.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>

#include "platform/comm/TransferProgressWindow.h"
#include "tests/platform/comm/CommTestSupport.h"

namespace zorv::test {
namespace {

// 300000 bytes at 100000 bytes per second makes the paced transfer last about three seconds before
// protocol overhead.
constexpr int kFileSize = 300000;
constexpr double kLineBytesPerSecond = 100000;

// Reads the whole file in binary; a missing file yields an empty string.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Looks a label up by object name; a missing label returns a marker text, so the failure shows in
// a comparison instead of crashing.
std::string Text(QWidget* window, const char* name) {
    QLabel* label = window->findChild<QLabel*>(name);
    return label ? label->text().toStdString() : "<no " + std::string(name) + ">";
}

// sz on a pseudo-terminal of its own; Carry() moves its bytes to the control's line at
// kLineBytesPerSecond, flipping one bit of the byte at `damageAt`, and the control's
// answers back at once.
class PacedSz {
public:
    // sz runs as a child process with stdin and stdout on szLine_'s slave; if exec fails, the
    // child exits with 127 so it never goes on into the test's code.
    PacedSz(PtyPair& line, const std::string& file) : line_(line) {
        szLine_.ReleaseSlave();
        pid_ = fork();
        if (pid_ == 0) {
            const int slave = open(szLine_.slavePath.c_str(), O_RDWR);
            dup2(slave, 0);
            dup2(slave, 1);
            execlp("sz", "sz", "-q", "-b", file.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // started_ is the reference time for Carry's byte budget.
        started_ = SystemTimeOfDay();
    }
    // SIGKILL followed by waitpid reaps the child whether or not sz has already finished.
    ~PacedSz() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }

    // Offset in the stream of the byte to damage; -1 leaves the stream intact.
    int64_t damageAt = -1;

    void Carry() {
        // Budget of bytes the line may have carried since the start, e.g. 50000 after 0.5 s; a new
        // read happens only when the last chunk is fully written, and it takes at most the rest of
        // the budget, capped at 4096.
        const int64_t allowed = static_cast<int64_t>((SystemTimeOfDay() - started_) * kLineBytesPerSecond);
        if (pending_.empty() && carried_ < allowed) {
            char buffer[4096];
            const ssize_t n = read(szLine_.master, buffer, std::min<int64_t>(sizeof buffer, allowed - carried_));
            if (n > 0) pending_.assign(buffer, static_cast<size_t>(n));
            // Flips bit 0x10 of the byte at damageAt when it falls inside this chunk, at index
            // damageAt - carried_; a failed read leaves n at or below zero, so the range is empty.
            if (damageAt >= carried_ && damageAt < carried_ + n) pending_[damageAt - carried_] ^= 0x10;
        }
        if (!pending_.empty()) {
            // Writes may be partial: the rest stays pending, and carried_ grows only by what was
            // written.
            const ssize_t n = write(line_.master, pending_.data(), pending_.size());
            if (n > 0) {
                pending_.erase(0, static_cast<size_t>(n));
                carried_ += n;
            }
        }
        // The control's answers go back to sz at once, without pacing.
        const std::string answers = line_.Take();
        if (!answers.empty()) write(szLine_.master, answers.data(), answers.size());
    }

private:
    PtyPair& line_;
    PtyPair szLine_;
    pid_t pid_ = -1;
    double started_ = 0;
    std::string pending_;
    int64_t carried_ = 0;
};

class TransferProgressTest : public ::testing::Test {
protected:
    // The fixed seed 5 gives the same 300000 random bytes on every run, so the received copy can
    // be compared byte for byte.
    void SetUp() override {
        ASSERT_FALSE(line.slavePath.empty());
        line.ReleaseSlave();
        std::mt19937 random(5);
        for (int i = 0; i < kFileSize; ++i) data += static_cast<char>(random() & 0xff);
        source = sendDir.path().toStdString() + "/report.bin";
        target = downloadDir.path().toStdString() + "/report.bin";
        std::ofstream(source, std::ios::binary) << data;
        comm.SetDownloadFolder(downloadDir.path().toStdString());
        // Started the way the main window starts it: on event 8, with the window.
        comm.SetEventHandler([this] {
            if (comm.EventCode() == COMM_EV_ZMODEM_START) {
                // Every later status change is recorded in order, so RunToEnd can look at the last
                // one.
                comm.SetXferStatusDialog(2);
                comm.SetXferProtocol(XFER_ZMODEM);
                comm.SetDownload("");
            } else if (comm.EventCode() == COMM_EV_XFER_STATUS) {
                statuses.push_back(comm.XferStatus());
            }
        });
        comm.SetPortOpen(true);
    }

    // Carries the line until the transfer ends; `during` sees every step of it.
    bool RunToEnd(PacedSz& sz, const std::function<void()>& during) {
        // Each poll carries one step, runs the test's probe and stops once the last status is
        // XFER_IDLE or XFER_FAILED; it gives up after 60 seconds.
        return WaitFor(
            [&] {
                sz.Carry();
                during();
                return !statuses.empty() && (statuses.back() == XFER_IDLE || statuses.back() == XFER_FAILED);
            },
            60);
    }

    // Returns 0 while the control reports no progress.
    int64_t BytesDone() {
        TransferProgress progress;
        return comm.TransferProgressOf(progress) ? progress.bytesDone : 0;
    }

    PtyPair line;
    QTemporaryDir sendDir, downloadDir;
    std::string data, source, target;
    // Declared after line, so the control is built with the pseudo-terminal's slave path already
    // known.
    PortComm comm{Ports(line.slavePath)};
    std::vector<int> statuses;
};

TEST_F(TransferProgressTest, WindowShowsTheFileWhileItArrivesAndClosesAtTheEnd) {
    PacedSz sz(line, source);
    // Damages byte 60000, inside the first fifth, so one error is recovered well before the
    // halfway point where the window is sampled.
    sz.damageAt = kFileSize / 5;
    std::map<std::string, std::string> shown;
    int barValue = -1, barMaximum = -1;
    bool cancelEnabled = false;
    int64_t doneWhenShown = 0;
    // The probe captures the window once: the first time it is visible past half the file with a
    // measured rate and a nonzero error count. After that, shown is no longer empty and each later
    // step returns at once.
    ASSERT_TRUE(RunToEnd(sz, [&] {
        QWidget* window = comm.ProgressWindow();
        const int64_t done = BytesDone();
        if (!shown.empty() || !window || !window->isVisible() || done < kFileSize / 2) return;
        // Past half way: the window has measured a rate and shows the recovered error.
        if (Text(window, "LblRate") == "-" || Text(window, "LblErrors") == "0") return;
        for (const char* name : {"LblFile", "LblSize", "LblBytes", "LblRate", "LblTimeLeft", "LblErrors", "LblStatus"})
            shown[name] = Text(window, name);
        auto* bar = window->findChild<QProgressBar*>("BarProgress");
        barValue = bar->value();
        barMaximum = bar->maximum();
        cancelEnabled = window->findChild<QPushButton*>("CmdCancel")->isEnabled();
        doneWhenShown = done;
        // When ZORV_BIN_DIR is set, a picture of the window is saved in a screenshots folder next
        // to it.
        if (const char* bin = std::getenv("ZORV_BIN_DIR")) {
            const QString folder = QString::fromLocal8Bit(bin) + "/../screenshots";
            QDir().mkpath(folder);
            window->grab().save(folder + "/TransferProgress.png");
        }
    }));
    EXPECT_EQ(statuses.back(), XFER_IDLE);
    EXPECT_TRUE(ReadAll(target) == data);

    ASSERT_FALSE(shown.empty()) << "the window never showed the transfer under way";
    EXPECT_EQ(shown["LblFile"], "report.bin");
    EXPECT_EQ(shown["LblSize"], std::to_string(kFileSize) + " bytes");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(shown["LblBytes"], match, std::regex("(\\d+) bytes"))) << shown["LblBytes"];
    const int64_t bytesShown = std::stoll(match[1]);
    EXPECT_GT(bytesShown, 0);
    // The label can lag behind the control, so it may show less than was done when it was sampled,
    // but never more.
    EXPECT_LE(bytesShown, doneWhenShown);
    // The bar shows the same part of the file as the byte count.
    EXPECT_NEAR(double(barValue) / barMaximum, double(bytesShown) / kFileSize, 0.01);
    ASSERT_TRUE(std::regex_match(shown["LblRate"], match, std::regex("(\\d+) bytes/s"))) << shown["LblRate"];
    const double rate = std::stod(match[1]);
    EXPECT_GT(rate, 0);
    EXPECT_LT(rate, 2 * kLineBytesPerSecond);  // never more than the line carried
    EXPECT_TRUE(std::regex_match(shown["LblTimeLeft"], std::regex("\\d+:\\d\\d"))) << shown["LblTimeLeft"];
    EXPECT_NE(shown["LblTimeLeft"], "0:00");
    EXPECT_GE(std::stoi(shown["LblErrors"]), 1);
    EXPECT_EQ(shown["LblStatus"], "Transferring");
    EXPECT_TRUE(cancelEnabled);

    // It closed itself at the end.
    ASSERT_NE(comm.ProgressWindow(), nullptr);
    EXPECT_FALSE(comm.ProgressWindow()->isVisible());
}

TEST_F(TransferProgressTest, CancelButtonAbortsAndLeavesNoCompleteFile) {
    PacedSz sz(line, source);
    bool clicked = false;
    ASSERT_TRUE(RunToEnd(sz, [&] {
        QWidget* window = comm.ProgressWindow();
        // Cancel is clicked only once, while the window is visible and after at least a quarter of
        // the file has arrived.
        if (clicked || !window || !window->isVisible() || BytesDone() < kFileSize / 4) return;
        clicked = true;
        window->findChild<QPushButton*>("CmdCancel")->click();
    }));
    ASSERT_TRUE(clicked);
    EXPECT_EQ(statuses.back(), XFER_FAILED);
    // The abort appears as XFER_ABORT somewhere in the status list before the final XFER_FAILED.
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), XFER_ABORT), statuses.end());
    struct stat info {};
    // stat fails when no file exists under the target name, so a nonzero return means no
    // complete-looking file was left.
    EXPECT_NE(stat(target.c_str(), &info), 0) << "an aborted file must not look complete";
    EXPECT_FALSE(comm.ProgressWindow()->isVisible());
}

TEST(TransferProgressWindowTest, DurationText) {
    // Seconds are rounded (59.6 gives 1:00), hours appear only from 3600 up (3723 gives 1:02:03),
    // and negative values show 0:00.
    const std::vector<std::pair<double, std::string>> cases = {{0, "0:00"},    {7.4, "0:07"},     {59.6, "1:00"},
                                                               {754, "12:34"}, {3723, "1:02:03"}, {-3, "0:00"}};
    for (const auto& [seconds, text] : cases) EXPECT_EQ(TransferProgressWindow::DurationText(seconds), text) << seconds;
}

// A sender's name is shown with its controls visible and its letters as letters.
TEST(TransferProgressWindowTest, RemoteNameIsShownWithItsControlsVisible) {
    // Built with an empty cancel callback and updated directly, with no transfer behind it.
    TransferProgressWindow window([] {});
    window.Begin("ZMODEM receive");
    TransferProgress progress;
    progress.fileName = "\xd0\xbe\xd1\x82\x1b[2J\xe2\x80\xaetxt.exe";
    window.Update(progress, XFER_TRANSFERRING, 0);
    // Control characters appear in caret form, and the U+202E character appears as the text
    // <U+202E>, while the letters keep their form.
    EXPECT_EQ(window.findChild<QLabel*>("LblFile")->toolTip(),
              QString::fromUtf8("\xd0\xbe\xd1\x82^[[2J<U+202E>txt.exe"));
    window.hide();
}

}  // namespace
}  // namespace zorv::test
