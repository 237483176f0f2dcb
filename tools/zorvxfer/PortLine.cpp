/*
 * Runs a transfer session on a port of the port table. PortRun opens a serial device or the
 * network modem, optionally dials with ATDT and waits for DialAnswer to find CONNECT or a failure.
 * It then starts the session and feeds it what followed CONNECT. The line's callbacks route
 * received bytes by the dialing_ and transferring_ flags, and each drain refills the line through
 * Pump. RunUntil ticks the session every 50 ms until it finishes, then for up to five more seconds
 * while its last bytes leave.
 */
#include "tools/zorvxfer/PortLine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <memory>
#include <sstream>

#include "modem/ModemCommands.h"
#include "platform/comm/NetModem.h"
#include "platform/comm/PortConfig.h"
#include "platform/comm/PortDescription.h"
#include "platform/comm/SerialComm.h"
#include "util/Error.h"
#include "util/SessionLog.h"

namespace zorv::xfer {
namespace {

// The most output ever handed to the line unsent: Pump tops up to this, and the sink always
// reports it as room.
constexpr size_t kInFlight = 64 * 1024;  // session output handed to the line ahead
constexpr int kTickMs = 50;
constexpr double kDrainSeconds = 5;

// The modem's answer to a dial, from the lines received so far; "" while none decides.
std::string DialAnswer(std::string& text) {
    static const char* const kFailures[] = {"NO CARRIER", "BUSY", "NO ANSWER", "NO DIALTONE", "ERROR"};
    size_t end;
    // Consumes complete lines only; a line without its CR or LF stays in text for the next piece.
    // E.g. "ATDT555", CR CR LF, "CONNECT 2400", CR LF, "hi": the first line is dropped, "CONNECT
    // 2400" is returned and "hi" is left.
    while ((end = text.find_first_of("\r\n")) != std::string::npos) {
        const std::string line = text.substr(0, end);
        size_t next = end;
        while (next < text.size() && (text[next] == '\r' || text[next] == '\n')) ++next;
        // Any line beginning with CONNECT succeeds, whatever follows it; a failure must match a
        // whole line exactly.
        if (line.rfind("CONNECT", 0) == 0) {
            text.erase(0, next);  // what follows is the remote end's
            return line;
        }
        text.erase(0, next);
        for (const char* failure : kFailures)
            if (line == failure) return line;
    }
    return "";
}

class PortRun {
public:
    PortRun(TransferSession& session, const PortOptions& options) : session_(session), options_(options) {}

    PortOutcome Run(int& status) {
        std::unique_ptr<CommLine> line;
        LineSetup setup;
        try {
            const PortTarget target = ResolvePortFromIni(options_.port);
            if (target.kind == PortTarget::Kind::NetModem) {
                // The network modem starts in command mode: transfer bytes would reach it as
                // commands, so it is only used through a call.
                if (options_.dial.empty()) {
                    Say("port " + std::to_string(options_.port) + " is the network modem: give --dial NUMBER");
                    return PortOutcome::OpenFailed;
                }
                line = std::make_unique<NetModem>(target.modem);
            } else {
                line = std::make_unique<SerialComm>(target.device);
            }
            setup.settings = ParseLineSettings(options_.settings);
            // Set before Open because the sink's callbacks reach the line only through line_.
            line_ = line.get();
            line->Open(setup, Sink());
        } catch (const Error& error) {
            Say("port " + std::to_string(options_.port) + " cannot be opened: " + error.description());
            SayPortTable();
            return PortOutcome::OpenFailed;
        }
        clock_.start();
        if (!options_.dial.empty()) {
            dialing_ = true;
            const std::string command = "ATDT" + options_.dial + "\r";
            Say("dialling " + options_.dial);
            TheSessionLog().Sent(command.data(), command.size());
            line->Write(command.data(), command.size());
            // Fails on timeout, on an abort during the wait and on any failure answer, since
            // connected_ is set only by a CONNECT line.
            if (!RunUntil([this] { return !dialing_ || Aborted(); }, options_.dialSeconds) || !connected_) {
                Say(answer_.empty() ? "no answer to the dial"
                                    : "dial failed: " + WithCallFailure(answer_, line->CallFailure()));
                line->Close();
                return PortOutcome::DialFailed;
            }
            Say(answer_);
        }
        session_.Start(Seconds());
        transferring_ = true;
        // Bytes that came after the CONNECT line in the same reads are fed before anything newer,
        // keeping their order.
        if (!early_.empty()) session_.Feed(early_);
        // A carrier already gone after a dial is told to the session before it sends anything.
        if (!line->Carrier() && !options_.dial.empty()) session_.CarrierLost();
        Pump();
        RunUntil([this] { return session_.Finished(); }, -1);
        // The last frames (our ZFIN or the closing "OO") still go out, unless the line is gone.
        RunUntil([this] { return !line_->Carrier() || (!session_.WantsToSend() && line_->OutPending() == 0); },
                 kDrainSeconds);
        // From here received bytes are no longer fed and Pump does nothing; the final progress
        // report follows.
        transferring_ = false;
        if (options_.onProgress) options_.onProgress(session_);
        line->Close();
        // status is written only on this path; the failure outcomes leave it as the caller set it.
        status = session_.Status();
        return PortOutcome::Ran;
    }

private:
    LineSink Sink() {
        LineSink sink;
        sink.room = [] { return kInFlight; };
        sink.received = [this](const char* bytes, size_t length) { Received(bytes, length); };
        sink.carrierChanged = [this] {
            // A carrier drop reaches the session only during the transfer and only before the
            // session has finished.
            if (transferring_ && !line_->Carrier() && !session_.Finished()) session_.CarrierLost();
            if (dialing_ && !line_->Carrier() && connected_) dialing_ = false;
        };
        sink.drained = [this] { Pump(); };
        return sink;
    }

    void Received(const char* bytes, size_t length) {
        if (transferring_) {
            session_.Tick(Seconds());
            session_.Feed(reinterpret_cast<const uint8_t*>(bytes), length);
            Pump();
        } else if (dialing_) {
            TheSessionLog().Received(bytes, length);
            dialText_.append(bytes, length);
            answer_ = DialAnswer(dialText_);
            if (!answer_.empty()) {
                connected_ = answer_.rfind("CONNECT", 0) == 0;
                dialing_ = false;
                // Moves what remains after the CONNECT line, the remote end's first bytes, into
                // early_ for Run.
                if (connected_) early_ = std::move(dialText_);
            }
        }
    }

    // Hands the line as much of the session's output as it may have in flight.
    void Pump() {
        if (!transferring_) return;
        // 64 KB on the stack per call. Each pass asks for no more than the line's free share: e.g.
        // 61440 bytes pending leaves room for 4096.
        uint8_t buffer[kInFlight];
        while (session_.WantsToSend()) {
            const size_t pending = line_->OutPending();
            if (pending >= kInFlight) return;  // the line's drain brings us back
            const size_t n = session_.TakeOutgoing(buffer, kInFlight - pending);
            // A session that wants to send but gives nothing ends the loop instead of spinning.
            if (n == 0) return;
            line_->Write(reinterpret_cast<const char*>(buffer), n);
        }
    }

    bool Aborted() const { return options_.abortRequested && *options_.abortRequested; }

    // Runs the event loop, ticking the session, until `done` or `seconds` pass (< 0: no limit).
    bool RunUntil(const std::function<bool()>& done, double seconds) {
        QEventLoop loop;
        QTimer tick;
        const double end = seconds < 0 ? -1 : Seconds() + seconds;
        double lastReport = -1;
        bool result = false;
        auto check = [&] {
            if (transferring_) {
                // The abort is sent once per run and only during the transfer; during a dial, an
                // abort only satisfies the dial's done condition.
                if (Aborted() && !abortSent_) {
                    abortSent_ = true;
                    line_->DiscardOutput();  // the cancel goes out before anything still queued
                    session_.Abort();
                }
                session_.Tick(Seconds());
                Pump();
                if (options_.onProgress && Seconds() - lastReport >= 0.5) {
                    lastReport = Seconds();
                    options_.onProgress(session_);
                }
            }
            if (done()) {
                result = true;
                loop.quit();
            } else if (end >= 0 && Seconds() > end) {
                loop.quit();
            }
        };
        QObject::connect(&tick, &QTimer::timeout, &loop, check);
        tick.start(kTickMs);
        // Checks once before the loop, so a condition already met or a limit already passed
        // returns without a 50 ms wait.
        check();
        if (!result && !(end >= 0 && Seconds() > end)) loop.exec();
        return result;
    }

    double Seconds() const { return clock_.elapsed() / 1000.0; }
    void Say(const std::string& text) const {
        if (options_.say) options_.say(text);
    }

    // Each port with what the system says of its device, so the user sees which to give.
    void SayPortTable() const {
        std::istringstream lines(PortTableListing());
        for (std::string line; std::getline(lines, line);) Say(line);
    }

    TransferSession& session_;
    const PortOptions& options_;
    CommLine* line_ = nullptr;
    QElapsedTimer clock_;
    bool dialing_ = false;
    bool connected_ = false;
    bool transferring_ = false;
    bool abortSent_ = false;
    std::string dialText_, answer_, early_;
};

}  // namespace

PortOutcome RunOnPort(TransferSession& session, const PortOptions& options, int& status) {
    return PortRun(session, options).Run(status);
}

}  // namespace zorv::xfer
