/*
 * Exposes one comm line, a NetModem or a SerialComm picked by the resolver, through property-style
 * setters. Received bytes go to a running transfer session, or to the screen while autoProcess_ is
 * on, or else into inBuffer_, which raises receive events. A transfer is driven three ways: by a
 * 50 ms timer, by incoming data and by the line's drained notice, all through PumpTransfer. Status
 * changes are queued and raised only afterwards in ReportStatuses. Closed lines and ended sessions
 * are moved to retired lists instead of being freed, so their last failure text and progress can
 * still be read.
 */
#include "platform/comm/PortComm.h"

#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <string_view>

#include "platform/comm/LineSettings.h"
#include "platform/comm/NetModem.h"
#include "platform/comm/SerialComm.h"
#include "platform/comm/TransferFactory.h"
#include "platform/comm/TransferProgressText.h"
#include "platform/comm/TransferProgressWindow.h"
#include "util/Error.h"
#include "util/EventHandler.h"
#include "util/SessionLog.h"

namespace zorv {

namespace {

// The literal is split so that "B00" is not absorbed into the hex escape. The length of six is
// given explicitly.
constexpr std::string_view kZmodemStart{
    "**\x18"
    "B00",
    6};
// ReceiveRoom offers this fixed room whenever data is consumed at once instead of piling up in
// inBuffer_.
constexpr size_t kRoomWhileConsuming = 64 * 1024;  // screen or transfer take data at once
// This is both the stack buffer size in PumpTransfer and the most unsent transfer output let into
// the line.
constexpr size_t kTransferInFlight = 64 * 1024;    // engine output handed to the line ahead
constexpr int kTransferTickMs = 50;
// Opening a port drops the oldest retired line once more than this many are held.
constexpr size_t kRetiredLinesKept = 4;

const char* ProtocolName(int protocol) {
    // The protocol number indexes this table directly, so it is used as a zero-based position
    // among these eight names.
    static const char* const kNames[] = {"XMODEM",   "XMODEM-CRC", "XMODEM-1K", "YMODEM",
                                         "YMODEM-G", "ZMODEM",     "Kermit",    "B+"};
    return kNames[protocol];
}

[[noreturn]] void BadValue(const std::string& member) {
    throw Error(ErrorNumber::InvalidPropertyValue, "Invalid property value: " + member);
}

}  // namespace

PortComm::PortComm(PortResolver resolver) : resolver_(std::move(resolver)) {
    clock_.start();
    // Screen answers go out only while the port is open and autoProcess_ is on, and are logged as
    // sent data.
    screen_.SetAnswerHandler([this](const std::string& answer) {
        if (open_ && autoProcess_ != 0) {
            TheSessionLog().Sent(answer.data(), answer.size());
            line_->Write(answer.data(), answer.size());
        }
    });
}

PortComm::~PortComm() {
    handler_ = nullptr;  // no notifications while going away
    if (open_) CloseLine();
}

void PortComm::RequireOpen(const char* member) const {
    if (!open_) throw Error(ErrorNumber::PortNotOpen, std::string("Port not open (") + member + ")");
}

void PortComm::Raise(int code) {
    eventCode_ = code;
    if (handler_) {
        auto handler = handler_;  // the handler may replace itself
        RunEventHandler(handler);
    }
}

// --- port ---

void PortComm::SetCommPort(int port) {
    if (open_) throw Error(ErrorNumber::PortAlreadyOpen, "Port already open");
    if (port < 1 || port > 255) throw Error(ErrorNumber::InvalidPortNumber, "Invalid Port Number");
    port_ = port;
}

void PortComm::SetSettings(const std::string& settings) {
    const LineSettings parsed = ParseLineSettings(settings);
    // Parsing comes first, so a bad string throws before the open line or the stored text change.
    // The stored text is then re-formatted from the parsed value.
    if (open_) line_->ApplySettings(parsed);
    settings_ = FormatLineSettings(parsed);
}

void PortComm::SetPortOpen(bool open) {
    if (!open) {
        if (open_) CloseLine();
        return;
    }
    if (open_) throw Error(ErrorNumber::PortAlreadyOpen, "Port already open");
    const PortTarget target = resolver_(port_);
    std::unique_ptr<CommLine> line;
    if (target.kind == PortTarget::Kind::NetModem) line = std::make_unique<NetModem>(target.modem);
    else line = std::make_unique<SerialComm>(target.device);

    LineSetup setup;
    setup.settings = ParseLineSettings(settings_);
    setup.dtr = dtr_;
    setup.rts = rts_;
    setup.handshaking = handshaking_;
    setup.intervalMs = interval_;
    LineSink sink;
    sink.room = [this] { return ReceiveRoom(); };
    sink.received = [this](const char* bytes, size_t length) { Received(bytes, length); };
    sink.carrierChanged = [this] { CarrierChanged(); };
    sink.drained = [this] { PumpTransfer(); };

    // Trimming happens on open, not on close, so the line just closed stays available to
    // LastCallFailure.
    if (retired_.size() > kRetiredLinesKept) retired_.erase(retired_.begin());
    inBuffer_.clear();
    zmodemTail_.clear();
    line_ = std::move(line);
    open_ = true;  // the line may report (a modem's first words) while opening
    try {
        line_->Open(setup, std::move(sink));
    } catch (...) {
        open_ = false;
        retired_.push_back(std::move(line_));
        throw;
    }
    carrier_ = line_->Carrier();
    TheSessionLog().Write("line", "port " + std::to_string(port_) + " open, " + settings_);
}

void PortComm::CloseLine() {
    if (TransferRunning()) {
        // The abort is pumped once so whatever the engine sends for it is written while the line
        // is still open.
        session_->Abort();
        PumpTransfer();
    }
    EndTransfer();
    // open_ is cleared before Close, so Received and CarrierChanged ignore any notices the line
    // gives while closing.
    open_ = false;
    line_->Close();
    retired_.push_back(std::move(line_));
    inBuffer_.clear();
    carrier_ = false;
    ReportStatuses();  // a transfer cut off by the close ends with its final status
    TheSessionLog().Write("line", "port " + std::to_string(port_) + " closed");
}

std::string PortComm::LastCallFailure() const {
    // A closed line is the newest retired one; a failed call often closes the port.
    const CommLine* line = line_ ? line_.get() : retired_.empty() ? nullptr : retired_.back().get();
    return line ? line->CallFailure() : "";
}

// --- data ---

void PortComm::SetOutput(const std::string& data) {
    RequireOpen("Output");
    TheSessionLog().Sent(data.data(), data.size());
    line_->Write(data.data(), data.size());
}

std::string PortComm::Input() {
    RequireOpen("Input");
    // InputLen 0 takes everything. With InputLen 10 and 25 bytes buffered, 10 are returned and 15
    // stay; taking all swaps the string out instead of copying it.
    const size_t n = inputLen_ > 0 ? std::min<size_t>(inputLen_, inBuffer_.size()) : inBuffer_.size();
    std::string out;
    if (n == inBuffer_.size()) {
        out.swap(inBuffer_);
    } else {
        out = inBuffer_.substr(0, n);
        inBuffer_.erase(0, n);
    }
    // Freed room lets the line read again after ReceiveRoom had returned 0.
    if (n > 0) line_->ResumeReceive();
    return out;
}

void PortComm::SetInputLen(int length) {
    if (length < 0) BadValue("InputLen");
    inputLen_ = length;
}

void PortComm::SetInBufferCount(int count) {
    // Only 0 is accepted, meaning discard both the local buffer and the line's own input.
    if (count != 0) BadValue("InBufferCount");
    inBuffer_.clear();
    if (open_) {
        line_->DiscardInput();
        line_->ResumeReceive();
    }
}

int PortComm::OutBufferCount() const {
    // Clamped so a very large pending count still fits the int property.
    return open_ ? static_cast<int>(std::min<size_t>(line_->OutPending(), 0x7fffffff)) : 0;
}

void PortComm::SetOutBufferCount(int count) {
    if (count != 0) BadValue("OutBufferCount");
    if (open_) line_->DiscardOutput();
}

bool PortComm::CDHolding() const { return open_ && line_->Carrier(); }

void PortComm::SetDTREnable(bool on) {
    dtr_ = on;
    if (open_) line_->SetDtr(on);
}

void PortComm::SetRTSEnable(bool on) {
    rts_ = on;
    if (open_) line_->SetRts(on);
}

void PortComm::SetHandshaking(int mode) {
    if (mode < 0 || mode > 3) BadValue("Handshaking");
    if (open_) line_->SetHandshaking(mode);
    handshaking_ = mode;
}

void PortComm::SetRThreshold(int count) {
    if (count < 0) BadValue("RThreshold");
    rThreshold_ = count;
}

void PortComm::SetInterval(int milliseconds) {
    if (milliseconds < 0) BadValue("Interval");
    interval_ = milliseconds;
    if (open_) line_->SetInterval(milliseconds);
}

size_t PortComm::ReceiveRoom() const {
    if (TransferRunning() || autoProcess_ != 0) return kRoomWhileConsuming;
    // Without a consumer, room is what remains below kInputLimit, and 0 once that is reached,
    // which stops the line reading.
    return inBuffer_.size() >= kInputLimit ? 0 : kInputLimit - inBuffer_.size();
}

bool PortComm::SpotZmodemStart(const char* bytes, size_t length) {
    // Look at the seam with the previous read first, then inside this one.
    const size_t keep = kZmodemStart.size() - 1;
    std::string seam = zmodemTail_;
    seam.append(bytes, std::min(length, keep));
    bool found = seam.find(kZmodemStart) != std::string::npos ||
                 std::string_view(bytes, length).find(kZmodemStart) != std::string_view::npos;
    // After a read shorter than five bytes, the tail is the last five bytes of the seam, so
    // earlier bytes carry forward.
    if (length >= keep) zmodemTail_.assign(bytes + length - keep, keep);
    else zmodemTail_ = seam.substr(seam.size() > keep ? seam.size() - keep : 0);
    return found;
}

void PortComm::Received(const char* bytes, size_t length) {
    if (!open_) return;
    if (TransferRunning()) {
        // While a transfer runs, bytes go straight to the engine, bypassing the session log, the
        // screen and inBuffer_.
        session_->Feed(reinterpret_cast<const uint8_t*>(bytes), length);
        PumpTransfer();
        ReportStatuses();
        return;
    }
    TheSessionLog().Received(bytes, length);
    const bool zmodemStart = SpotZmodemStart(bytes, length);
    if (autoProcess_ != 0) {
        screen_.Feed(bytes, length);
    } else {
        inBuffer_.append(bytes, length);
        // An RThreshold of 0 disables receive events. Otherwise the event fires on every read
        // while the buffer holds at least the threshold.
        if (rThreshold_ > 0 && inBuffer_.size() >= static_cast<size_t>(rThreshold_)) Raise(COMM_EV_RECEIVE);
    }
    // open_ and TransferRunning are checked again because the receive handler may have closed the
    // port or started a transfer.
    if (zmodemStart && open_ && !TransferRunning()) Raise(COMM_EV_ZMODEM_START);
}

void PortComm::CarrierChanged() {
    if (!open_) return;
    const bool now = line_->Carrier();
    // Only a drop raises events; a rising carrier just updates carrier_.
    const bool dropped = carrier_ && !now;
    carrier_ = now;
    if (!dropped) return;
    if (TransferRunning()) {
        session_->CarrierLost();
        ReportStatuses();
    }
    // Rechecked because status handlers run by ReportStatuses may have closed the port.
    if (open_) Raise(COMM_EV_CARRIER_DROP);
}

// --- transfers ---

void PortComm::SetXferProtocol(int protocol) {
    if (protocol < XFER_XMODEM_CHECKSUM || protocol > XFER_CSERVE_BPLUS) BadValue("XferProtocol");
    xferProtocol_ = protocol;
}

void PortComm::SetDownload(const std::string& fileName) { StartTransfer(TransferDirection::Receive, fileName); }

void PortComm::SetUpload(const std::string& fileName) { StartTransfer(TransferDirection::Send, fileName); }

bool PortComm::TransferProgressOf(TransferProgress& progress) const {
    const TransferSession* session = session_                   ? session_.get()
                                     : retiredSessions_.empty() ? nullptr
                                                                : retiredSessions_.back().get();
    if (!session) return false;
    progress = session->Progress();
    return true;
}

bool PortComm::TransferRunning() const { return session_ && !session_->Finished(); }

void PortComm::StartTransfer(TransferDirection direction, const std::string& fileName) {
    const bool receiving = direction == TransferDirection::Receive;
    RequireOpen(receiving ? "Download" : "Upload");
    if (TransferRunning()) throw Error(ErrorNumber::OperationNotValid, "A file transfer is already running");
    TransferRequest request;
    request.protocol = xferProtocol_;
    request.direction = direction;
    // A receive without a file name leaves files empty; a send always passes the name given.
    if (request.direction == TransferDirection::Send || !fileName.empty()) request.files = {fileName};
    if (!downloadFolder_.empty()) request.folder = downloadFolder_;
    // The line's Reliable answer goes into the request, and a NetModem gives true while a call is
    // up.
    request.reliableLine = line_ && line_->Reliable();
    std::unique_ptr<TransferSession> session = MakeTransferSession(request);
    EndTransfer();
    retiredSessions_.clear();  // none of them is running any more
    session_ = std::move(session);
    // Statuses are only queued here; ReportStatuses raises them after the engine call returns.
    session_->SetStatusHandler([this](int status) { statusQueue_.push_back(status); });
    if (TheSessionLog().IsOpen()) {
        TheSessionLog().Write("xfer", std::string(ProtocolName(xferProtocol_)) + (receiving ? " receive" : " send") +
                                          (fileName.empty() ? "" : " " + fileName) + " started");
        logReport_ =
            std::make_unique<ProgressReport>([](const std::string& text) { TheSessionLog().Write("xfer", text); });
    }
    // Start comes before the early bytes are fed, so the session is running when it sees them.
    session_->Start(Seconds());
    // What arrived before the start (a sender's first frames) belongs to the transfer.
    if (receiving && !inBuffer_.empty()) {
        const std::string early = std::move(inBuffer_);
        inBuffer_.clear();
        session_->Feed(reinterpret_cast<const uint8_t*>(early.data()), early.size());
    }
    // A window needs a QApplication; a program without one runs its transfers unseen.
    if (xferStatusDialog_ != 0 && qobject_cast<QApplication*>(QCoreApplication::instance())) {
        if (!progressWindow_)
            progressWindow_ = std::make_unique<TransferProgressWindow>([this] { SetXferStatus(XFER_ABORT); });
        progressWindow_->Begin(std::string(ProtocolName(xferProtocol_)) + (receiving ? " receive" : " send"));
        // -1 makes the next ShowProgress update the window at once.
        progressShownAt_ = -1;
    } else if (progressWindow_) {
        progressWindow_->hide();
    }
    transferTimer_ = std::make_unique<QTimer>();
    transferTimer_->setInterval(kTransferTickMs);
    // Using the timer as context disconnects this lambda when transferTimer_ is replaced. Each
    // tick gives the engine time, then sends, reports, redraws and logs.
    QObject::connect(transferTimer_.get(), &QTimer::timeout, transferTimer_.get(), [this] {
        if (!session_) return;
        session_->Tick(Seconds());
        PumpTransfer();
        ReportStatuses();
        ShowProgress(false);
        if (logReport_ && session_) logReport_->Update(session_->Progress(), Seconds());
    });
    transferTimer_->start();
    PumpTransfer();
    ReportStatuses();
}

void PortComm::PumpTransfer() {
    uint8_t buffer[kTransferInFlight];
    // A write can come back through the line's own notices (a network modem that hangs
    // up reports the lost carrier at once), whose handlers may end the transfer or close
    // the port: look again before every round.
    while (session_ && open_ && session_->WantsToSend()) {
        const size_t pending = line_->OutPending();
        // For example, 40 KiB already pending lets at most 24 KiB more be taken.
        if (pending >= kTransferInFlight) return;  // the line's drain brings us back
        const size_t n = session_->TakeOutgoing(buffer, kTransferInFlight - pending);
        // With nothing to send now, a later Feed, tick or drain notice calls back in.
        if (n == 0) return;
        line_->Write(reinterpret_cast<const char*>(buffer), n);
    }
}

// Status changes are announced only here, after the engine call that made them has
// returned, so a handler may abort the transfer or close the port safely.
void PortComm::ReportStatuses() {
    while (!statusQueue_.empty()) {
        xferStatus_ = statusQueue_.front();
        statusQueue_.pop_front();
        ShowProgress(true);
        LogStatus();
        Raise(COMM_EV_XFER_STATUS);
    }
    // A finished session is ended only once it has nothing left to send. While the last status is
    // XFER_TIMED_OUT it stays in session_ and the timer keeps ticking it.
    if (session_ && session_->Finished() && !session_->WantsToSend() && xferStatus_ != XFER_TIMED_OUT) EndTransfer();
}

// Brings the progress window up to date: at every status change, else four times a second.
void PortComm::ShowProgress(bool force) {
    if (!progressWindow_ || !progressWindow_->isVisible() || !session_) return;
    const double now = Seconds();
    // Unforced updates are spaced at least 0.25 s apart: one shown at 1.0 s suppresses ticks until
    // 1.25 s.
    if (!force && progressShownAt_ >= 0 && now - progressShownAt_ < 0.25) return;
    progressShownAt_ = now;
    progressWindow_->Update(session_->Progress(), xferStatus_);
}

void PortComm::LogStatus() {
    if (!logReport_) return;
    TransferProgress progress;
    // The result is ignored, because the session_ or the newest retired session always exists
    // while logReport_ does.
    TransferProgressOf(progress);
    if (!FinalTransferStatus(xferStatus_)) {
        logReport_->Update(progress, Seconds());
        return;
    }
    // A final status closes the report and drops it, so later statuses are not logged.
    logReport_->Finish(progress, xferStatus_, Seconds());
    logReport_.reset();
}

void PortComm::EndTransfer() {
    if (transferTimer_) transferTimer_->stop();
    if (progressWindow_) progressWindow_->hide();
    if (session_) {
        session_->SetStatusHandler(nullptr);
        // Kept until the port closes: this may run inside one of the session's calls.
        retiredSessions_.push_back(std::move(session_));
    }
}

void PortComm::SetXferStatus(int status) {
    // Writing 6 asks a running transfer to stop; other values describe the engine's
    // state and are not the caller's to set.
    if (status != XFER_ABORT || !session_) return;
    // The abort is pumped and reported at once, so its outgoing bytes and its final status come
    // out before this setter returns.
    session_->Abort();
    PumpTransfer();
    ReportStatuses();
}

}  // namespace zorv
