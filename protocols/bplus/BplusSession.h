#pragma once
// A B Plus session, either end. The host (a BBS) drives: it starts the session and says
// which way the file goes; the terminal (the dialer) answers.
//
//   host                                   terminal
//   Start: ENQ ............................ (terminal mode) DLE + + DLE 0
//   '+' our Transport Parameters (seq 1) .. ACK, '+' its parameters (seq 2)
//   ACK; both use the agreement ........... (agreement in force once the host's '+' is in)
//   T D B name (download) ................. ACK, opens the file in its download folder
//     [T I file info] N data ... T C ...... ACK each; T C: the file gets its final name
//   T U B name (upload) ................... ACK, then [T I] N data ... T C from the terminal
//
// A host whose ENQ is answered without "DLE + +" talks classic B: no '+' exchange, 512
// bytes, checksum, one packet at a time. A terminal whose first packet is not '+' does
// the same.
//
// Both directions share one sequence number, 0-9: each packet carries the last one sent
// or taken, plus one. The sending end keeps up to the agreed window of packets in
// flight; an ACK takes back every packet up to its number, and a packet from the other
// end takes back all of ours. A NAK, or no answer within the time-out, starts the
// resynchronisation: ENQ ENQ, and the first two equal ACKs tell where the other end
// stands; what came after goes again. The receiving end ACKs a packet it takes, ACKs
// its last one again for a repeat, and NAKs (once, until asked with ENQ) a bad or
// out-of-order packet; after a silence it NAKs again.
//
// Statuses: 1 waiting, 2 negotiating ('+' and the T request), 3 data, 4 T C sent or
// taken, 7 file whole, then 0; an F packet from the other end: ACK, -1; our own failure
// or Abort: an F packet and the panic abort (DLE x4), -1 (6 then -1 for Abort); silence
// past the retries: 9; a panic abort from the other end: -1 with nothing sent.
// Data is written only after its packet's check passed; a received file keeps ".part"
// until T C arrives, and with file info (T I) its length must match.
#include "protocols/bplus/BplusPacket.h"
#include "protocols/core/FileStore.h"
#include "protocols/core/SessionEnd.h"

#include <deque>
#include <memory>
#include <string>

namespace zorv::bplus {

struct BplusOptions {
    double timeout = 10.0;  // seconds without progress before asking again
    int maxRetries = 10;    // time-outs in a row before giving up
    int maxErrors = 30;     // bad packets and NAKs in a row before giving up
    int sendAhead = 1;      // packets we send and take ahead of an ACK (WS, WR), 0..4
    int blockSize = 1024;   // data bytes per packet we offer, 128..2048 in steps of 128
    bool crc = true;        // offer the CRC-16 check
    bool quoteAll = false;  // ask for every control character to be quoted
    bool fileInfo = true;   // offer and use the T I packet
};

enum class Role { Host, Terminal };

class BplusSession : public SessionEnd {
public:
    // Host: sends `file` to the terminal (download). `store` may be null.
    // Host: asks the terminal for `uploadName` and stores it in `store` (file null).
    // Terminal: takes a download into `store` (null: refuses downloads) and answers an
    // upload request with `file` (null: refuses uploads).
    BplusSession(Role role, ReceiveStore* store, std::unique_ptr<SendFile> file, BplusOptions options = {},
                 std::string uploadName = "");
    // The same, keeping the store for the session's lifetime.
    BplusSession(Role role, std::unique_ptr<ReceiveStore> store, std::unique_ptr<SendFile> file,
                 BplusOptions options = {}, std::string uploadName = "");
    ~BplusSession() override;

    void Start(double now) override;
    void Tick(double now) override;
    void Feed(const uint8_t* data, size_t length) override;
    using TransferSession::Feed;
    size_t TakeOutgoing(uint8_t* buffer, size_t max) override;
    void Abort() override;

private:
    enum class Phase { Idle, Enquire, Params, Request, Sending, Closing, Receiving, Done };
    struct InFlight {
        int seq;
        char type;
        char sub;  // first body byte ('D', 'U', 'C', 'I' of a T packet)
        std::string wire;
        int64_t positionAfter;  // N packets: the file position once this one is taken
    };

    void onFail() override;
    void queueCancel(const std::string& why) override;

    void handle(Reader::Event event);
    void onEnq();
    void onAck(int seq);
    void onNak();
    void onPacket(int seq, char type, const std::string& body);
    void takeBack(int seq);  // the other end has every packet up to `seq`
    void acked(const InFlight& packet);
    void application(char type, const std::string& body);
    void onTransfer(const std::string& body);

    void send(char type, const std::string& body, int64_t positionAfter = -1);
    void control(const char* bytes, size_t length);
    void ack(int seq);
    void resync();
    void fillWindow();
    void sendParams();
    void useAgreement(const Params& theirs);
    void sendRequest();
    void startSending();
    bool openReceived(const std::string& name);
    void receiveData(const std::string& body);
    void fileInfo(const std::string& body);
    void closeReceived();
    void refuse(char code, const std::string& why);
    void progressMade();
    bool countTrouble(bool timedOut);

    std::unique_ptr<ReceiveStore> ownedStore_;
    ReceiveStore* store_;
    std::unique_ptr<SendFile> file_;
    BplusOptions options_;
    Role role_;
    std::string uploadName_;

    Phase phase_ = Phase::Idle;
    Reader reader_;
    Agreement agreed_;
    Params ours_;
    bool plusSeen_ = false;   // host: the terminal answered "DLE + +"
    bool inSession_ = false;  // terminal: the host's first packet is in
    int seq_ = 0;             // last sequence number sent or taken
    int lastTaken_ = 0;       // last sequence number taken from the other end
    std::deque<InFlight> inFlight_;
    bool resyncing_ = false;
    int resyncAck_ = -1;  // the first ACK after our ENQ ENQ
    bool nakSent_ = false;

    std::unique_ptr<ReceivedFile> received_;
    int64_t position_ = 0;    // received: bytes written; sent: bytes put in packets
    int64_t announced_ = -1;  // size from T I
    bool infoSent_ = false;

    char failCode_ = 'E';
    double now_ = 0;
    double lastHeard_ = 0;
    int timeouts_ = 0;
    int errors_ = 0;
};

}  // namespace zorv::bplus
