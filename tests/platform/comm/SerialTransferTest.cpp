// A file received with ZMODEM through the comm control on a pseudo-terminal, sent by
// lrzsz's sz, started the way the main window starts it: on event 8.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <QLabel>
#include <QTemporaryDir>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>

#include "platform/comm/TransferProgressWindow.h"
#include "tests/platform/comm/CommTestSupport.h"

namespace zorv::test {
namespace {

// A missing file reads as an empty string, which then fails the comparison with the sent data.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(SerialTransferTest, FileFromSzArrivesWholeAndEveryStatusIsAnnounced) {
    QTemporaryDir sendDir, downloadDir;
    std::string data;
    std::mt19937 random(7);
    // The first 256 bytes run through every byte value in order, so bytes that ZMODEM must escape
    // are sure to appear. The remaining 299744 bytes come from seed 7, so every run sends the same
    // file.
    for (int i = 0; i < 300000; ++i) data += static_cast<char>(i < 256 ? i : random() & 0xff);
    const std::string source = sendDir.path().toStdString() + "/report.bin";
    std::ofstream(source, std::ios::binary) << data;

    PtyPair pty;
    ASSERT_FALSE(pty.slavePath.empty());
    pty.ReleaseSlave();
    PortComm comm{Ports(pty.slavePath)};
    comm.SetDownloadFolder(downloadDir.path().toStdString());
    std::vector<int> statuses;
    std::string shownStatus;
    // The handler starts the transfer as the main window does: progress dialog mode 2, ZMODEM, and
    // a download given no file name. The file is saved as report.bin, the name sz sends, as the
    // check further down confirms.
    comm.SetEventHandler([&] {
        if (comm.EventCode() == COMM_EV_ZMODEM_START) {
            comm.SetXferStatusDialog(2);
            comm.SetXferProtocol(XFER_ZMODEM);
            comm.SetDownload("");
        } else if (comm.EventCode() == COMM_EV_XFER_STATUS) {
            statuses.push_back(comm.XferStatus());
            QWidget* window = comm.ProgressWindow();
            // The label is read only while the window is visible, so `shownStatus` stays empty if
            // the dialog never appeared.
            if (comm.XferStatus() == XFER_TRANSFERRING && window && window->isVisible())
                shownStatus = window->findChild<QLabel*>("LblStatus")->text().toStdString();
        }
    });
    comm.SetPortOpen(true);

    const pid_t sender = fork();
    if (sender == 0) {
        fcntl(pty.master, F_SETFL, fcntl(pty.master, F_GETFL) & ~O_NONBLOCK);
        // The master end becomes sz's standard input and output, so sz talks to `comm` across the
        // pseudo-terminal.
        dup2(pty.master, 0);
        dup2(pty.master, 1);
        // In lrzsz, -q silences sz's messages on the terminal and -b sends the file as binary.
        // Exit code 127 marks a failed exec.
        execlp("sz", "sz", "-q", "-b", source.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(sender, 0);
    const bool ended =
        WaitFor([&] { return !statuses.empty() && (statuses.back() == 0 || statuses.back() == -1); }, 60);
    // sz is killed and reaped before the assertion, so a timed-out wait does not leave it running.
    kill(sender, SIGTERM);
    waitpid(sender, nullptr, 0);
    ASSERT_TRUE(ended);
    EXPECT_EQ(statuses.back(), XFER_IDLE);
    EXPECT_EQ(statuses.front(), XFER_WAITING);
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), XFER_TRANSFERRING), statuses.end());
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), XFER_FILE_DONE), statuses.end());
    // Each status change is announced once: no two neighbouring entries are equal.
    for (size_t i = 1; i < statuses.size(); ++i) EXPECT_NE(statuses[i], statuses[i - 1]) << "repeated at " << i;
    EXPECT_TRUE(ReadAll(downloadDir.path().toStdString() + "/report.bin") == data);
    EXPECT_EQ(comm.XferStatus(), XFER_IDLE);
    // XferStatusDialog 2 showed the progress window while the file came in.
    EXPECT_EQ(shownStatus, "Transferring");
    // The progress window still exists after the transfer but has been hidden.
    ASSERT_NE(comm.ProgressWindow(), nullptr);
    EXPECT_FALSE(comm.ProgressWindow()->isVisible());
}

// The far end of the pty runs `argv` in `folder`; killed and reaped at the end.
class FarEnd {
public:
    // The child changes into `folder` so that rz saves its file there; it exits with 126 if that
    // fails. The `args` pointers point into the child's copy of `argv` and stay valid until exec.
    FarEnd(PtyPair& pty, std::vector<std::string> argv, const std::string& folder) {
        pid_ = fork();
        if (pid_ == 0) {
            if (chdir(folder.c_str()) != 0) _exit(126);
            fcntl(pty.master, F_SETFL, fcntl(pty.master, F_GETFL) & ~O_NONBLOCK);
            dup2(pty.master, 0);
            dup2(pty.master, 1);
            std::vector<char*> args;
            for (auto& a : argv) args.push_back(a.data());
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
    }
    // The destructor stops the child, so a test that leaves early through an ASSERT still kills
    // and reaps it.
    ~FarEnd() { Stop(); }
    // Setting `pid_` to -1 makes a second call do nothing. A failed fork also leaves -1, so
    // nothing is killed.
    void Stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

class TransferEndsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(pty.slavePath.empty());
        pty.ReleaseSlave();
        std::mt19937 random(11);
        // 4 MiB from seed 11 keeps the transfer running long enough for a test to act on
        // XFER_TRANSFERRING before it ends.
        for (int i = 0; i < 4 * 1024 * 1024; ++i) data += static_cast<char>(random() & 0xff);
        source = sendDir.path().toStdString() + "/big.bin";
        std::ofstream(source, std::ios::binary) << data;
        comm.SetDownloadFolder(downloadDir.path().toStdString());
        comm.SetXferProtocol(XFER_ZMODEM);
        // Transfer statuses and all other events go to separate lists. `onStatus` runs after the
        // status is recorded, from inside the control's event handler.
        comm.SetEventHandler([this] {
            if (comm.EventCode() == COMM_EV_XFER_STATUS) statuses.push_back(comm.XferStatus());
            else events.push_back(comm.EventCode());
            if (onStatus && comm.EventCode() == COMM_EV_XFER_STATUS) onStatus(comm.XferStatus());
        });
        comm.SetPortOpen(true);
    }
    // This waits until the last status is one that ends a transfer: idle, failed or carrier lost.
    bool Ended(double seconds = 60) {
        return WaitFor(
            [&] {
                return !statuses.empty() && (statuses.back() == XFER_IDLE || statuses.back() == XFER_FAILED ||
                                             statuses.back() == XFER_CARRIER_LOST);
            },
            seconds);
    }

    PtyPair pty;
    QTemporaryDir sendDir, downloadDir;
    std::string data, source;
    // `comm` is declared after `pty`, so `pty.slavePath` is already set when `comm` is built, and
    // `comm` is destroyed before `pty`.
    PortComm comm{Ports(pty.slavePath)};
    std::vector<int> statuses, events;
    std::function<void(int)> onStatus;
};

TEST_F(TransferEndsTest, UploadArrivesWholeAtRz) {
    // The upload is set up before rz starts. rz runs in the download folder, so the file arrives
    // there.
    comm.SetUpload(source);
    FarEnd rz(pty, {"rz", "-q", "-b"}, downloadDir.path().toStdString());
    ASSERT_TRUE(Ended());
    EXPECT_EQ(statuses.back(), XFER_IDLE);
    EXPECT_TRUE(ReadAll(downloadDir.path().toStdString() + "/big.bin") == data);
}

TEST_F(TransferEndsTest, AbortEndsTheTransferAndNoCompleteFileIsLeft) {
    bool aborted = false;
    // The abort is made from inside the status handler, on the first report that data is flowing.
    onStatus = [&](int status) {
        if (status == XFER_TRANSFERRING && !aborted) {
            aborted = true;
            comm.SetXferStatus(XFER_ABORT);
        }
    };
    comm.SetDownload("");
    FarEnd sz(pty, {"sz", "-q", "-b", source}, sendDir.path().toStdString());
    ASSERT_TRUE(Ended());
    EXPECT_EQ(statuses.back(), XFER_FAILED);
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), XFER_ABORT), statuses.end());
    struct stat info {};
    // No big.bin may be left in the download folder after the abort.
    EXPECT_NE(stat((downloadDir.path().toStdString() + "/big.bin").c_str(), &info), 0);
    EXPECT_EQ(comm.XferStatus(), XFER_FAILED);
}

TEST_F(TransferEndsTest, CarrierLossEndsTheTransferWithStatus8) {
    // `sz` is a pointer so the lambda can refer to it before it is made. No status reaches the
    // lambda's check until sz is sending.
    std::unique_ptr<FarEnd> sz;
    bool cut = false;
    onStatus = [&](int status) {
        if (status == XFER_TRANSFERRING && !cut) {
            cut = true;
            sz->Stop();
            pty.CloseMaster();
        }
    };
    comm.SetDownload("");
    sz =
        std::make_unique<FarEnd>(pty, std::vector<std::string>{"sz", "-q", "-b", source}, sendDir.path().toStdString());
    ASSERT_TRUE(Ended());
    EXPECT_EQ(statuses.back(), XFER_CARRIER_LOST);
    // Carrier drop is the only event besides transfer statuses.
    EXPECT_EQ(events, std::vector<int>{COMM_EV_CARRIER_DROP});
    struct stat info {};
    EXPECT_NE(stat((downloadDir.path().toStdString() + "/big.bin").c_str(), &info), 0);
}

}  // namespace
}  // namespace zorv::test
