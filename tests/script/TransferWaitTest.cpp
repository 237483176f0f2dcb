// How a script's DOWNLOAD waits for the transfer the control runs.
#include <gtest/gtest.h>
#include <QFileInfo>
#include <QTemporaryDir>
#include <fstream>
#include <memory>
#include <random>

#include "modem/CommControl.h"
#include "modem/LineWait.h"
#include "platform/comm/TransferFactory.h"
#include "script/ScriptRun.h"
#include "script/results/ResultCodes.h"
#include "tests/support/CleanLibraryState.h"
#include "tests/support/FakeComm.h"
#include "tests/support/TestWorld.h"

namespace zorv::test {
namespace {

TEST(TransferWait, EndsOnEveryFinalStatusAndTheScriptGoesOn) {
    const struct { int last; } cases[] = {{XFER_IDLE}, {XFER_FAILED}, {XFER_CARRIER_LOST}, {XFER_TIMED_OUT}};
    for (const auto& c : cases) {
        TestWorld world;
        FakeComm comm(world.pump);
        comm.SetPortOpen(true);
        comm.SetCarrier(true);
        comm.onDownload = [&](const std::string&) {
            comm.ReportXferStatusAfter(0.5, XFER_WAITING);
            comm.ReportXferStatusAfter(1.0, XFER_TRANSFERRING);
            comm.ReportXferStatusAfter(3.0, c.last);
        };
        QTemporaryDir folder;
        const std::string script = folder.filePath("t.scr").toStdString();
        std::ofstream(script) << "PROTOCOL \"ZMODEM\"\r\nDOWNLOAD\r\nSEND \"after^M\"\r\nEND\r\n";
        int lineNo = 0;
        std::string lineText;
        ScriptRun(comm, script, lineNo, lineText);
        SCOPED_TRACE(c.last);
        EXPECT_EQ(GETRESULT(), RC_SCRIPT_COMPLETED);
        EXPECT_EQ(lineNo, 0);
        EXPECT_EQ(comm.sent(), "after\r");
        EXPECT_LT(world.pump.Now() - 36000, 60);  // ended with the transfer, not by a limit
    }
}

// A control whose DOWNLOAD runs the ZMODEM receiver against a ZMODEM sender of `source`,
// a few kilobytes of the stream each hundredth of a second of virtual time, as a line
// would carry them; the receiver's statuses are announced as the control announces them.
class EngineComm : public FakeComm {
public:
    EngineComm(VirtualPump& pump, std::string source, std::string folder)
        : FakeComm(pump), pump_(pump), source_(std::move(source)), folder_(std::move(folder)) {}

    void SetDownload(const std::string& fileName) override {
        FakeComm::SetDownload(fileName);
        TransferRequest in;
        in.protocol = XFER_ZMODEM;
        in.direction = TransferDirection::Receive;
        in.folder = folder_;
        receiver_ = MakeTransferSession(in);
        TransferRequest out;
        out.protocol = XFER_ZMODEM;
        out.direction = TransferDirection::Send;
        out.files = {source_};
        sender_ = MakeTransferSession(out);
        receiver_->SetStatusHandler([this](int status) { statuses_.push_back(status); });
        receiver_->Start(pump_.Now());
        sender_->Start(pump_.Now());
        Carry();
    }
    void SetXferStatus(int status) override {
        FakeComm::SetXferStatus(status);
        if (status != XFER_ABORT || !receiver_) return;
        aborted_ = true;
        receiver_->Abort();
        Exchange();
    }
    // Ends both sessions (a received file not finished is kept as its partial copy).
    void Release() {
        receiver_.reset();
        sender_.reset();
    }
    const std::string& sentAfterAbort() const { return sentAfterAbort_; }
    int SenderStatus() const { return sender_ ? sender_->Status() : XFER_IDLE; }
    bool SenderFinished() const { return sender_ && sender_->Finished(); }

private:
    void Carry() {
        Exchange();
        if (!receiver_->Finished() || !sender_->Finished()) pump_.After(0.01, [this] { Carry(); });
    }
    void Exchange() {
        const double now = pump_.Now();
        receiver_->Tick(now);
        sender_->Tick(now);
        uint8_t buffer[4096];
        if (sender_->WantsToSend()) receiver_->Feed(buffer, sender_->TakeOutgoing(buffer, sizeof buffer));
        while (receiver_->WantsToSend()) {
            const size_t n = receiver_->TakeOutgoing(buffer, sizeof buffer);
            if (n == 0) break;
            if (aborted_) sentAfterAbort_.append(reinterpret_cast<const char*>(buffer), n);
            sender_->Feed(buffer, n);
        }
        while (!statuses_.empty()) {
            const int status = statuses_.front();
            statuses_.erase(statuses_.begin());
            ReportXferStatus(status);
        }
    }

    VirtualPump& pump_;
    std::string source_, folder_;
    std::unique_ptr<TransferSession> receiver_, sender_;
    std::vector<int> statuses_;
    bool aborted_ = false;
    std::string sentAfterAbort_;
};

// A cancel made by an event handler while the file comes in stops the transfer then,
// not once the whole file is in: the receiver's cancel goes out to the sender, the part
// received stays for a resume, and the run ends canceled after the DOWNLOAD line.
TEST(TransferWait, CancelDuringTheTransferAbortsItAndKeepsThePart) {
    TestWorld world;
    QTemporaryDir sendDir, receiveDir;
    const std::string source = sendDir.filePath("big.bin").toStdString();
    {
        std::mt19937 random(5);
        std::string data;
        for (int i = 0; i < 2 * 1024 * 1024; ++i) data += static_cast<char>(random() & 0xff);
        std::ofstream(source, std::ios::binary) << data;
    }
    EngineComm comm(world.pump, source, receiveDir.path().toStdString());
    comm.SetPortOpen(true);
    comm.SetCarrier(true);
    CleanLibraryState clean;
    comm.SetEventHandler([&] {
        if (comm.EventCode() == COMM_EV_XFER_STATUS && comm.XferStatus() == XFER_TRANSFERRING) CancelRequested = 1;
    });
    const std::string script = receiveDir.filePath("get.scr").toStdString();
    std::ofstream(script) << "PROTOCOL \"ZMODEM\"\r\nDOWNLOAD\r\nSEND \"after^M\"\r\nEND\r\n";
    int lineNo = 0;
    std::string lineText;
    ScriptRun(comm, script, lineNo, lineText);
    const int result = GETRESULT();
    CleanLibraryState::Clear();  // before the checks, which may end the test

    EXPECT_EQ(result, RC_CANCELED);
    EXPECT_EQ(lineNo, 3);
    EXPECT_EQ(lineText, "DOWNLOAD");
    EXPECT_EQ(comm.sent(), "");
    EXPECT_NE(std::find(comm.writes().begin(), comm.writes().end(), "XferStatus=6"), comm.writes().end());
    EXPECT_EQ(comm.XferStatus(), XFER_FAILED);
    EXPECT_NE(comm.sentAfterAbort().find(std::string(5, '\x18')), std::string::npos);
    // The sender ends on that cancel, long before its own time-outs would end it.
    EXPECT_TRUE(world.pump.RunUntil([&] { return comm.SenderFinished(); }, 5));
    EXPECT_EQ(comm.SenderStatus(), XFER_FAILED);
    comm.Release();
    const QFileInfo part(receiveDir.filePath("big.bin.part"));
    EXPECT_TRUE(part.exists());
    EXPECT_GT(part.size(), 0);
    EXPECT_LT(part.size(), QFileInfo(QString::fromStdString(source)).size());
    EXPECT_FALSE(QFileInfo::exists(receiveDir.filePath("big.bin")));
}

}  // namespace
}  // namespace zorv::test
