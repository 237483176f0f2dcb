#pragma once
// What the sending and the receiving end of a Kermit session share: options, the
// parameters announced and agreed, packets out (with the last one kept for a repeat)
// and in. The ways a session ends early are every protocol's (SessionEnd); Kermit's
// cancel is an error packet.
// Until the Send-Init exchange is done both ends use block check 1; the Send-Init and
// its acknowledgement always do, also when repeated later.
#include "protocols/core/SessionEnd.h"
#include "protocols/kermit/KermitPacket.h"
#include "protocols/kermit/KermitParams.h"

#include <string>

namespace zorv::kermit {

struct KermitOptions {
    double timeout = 10.0;    // seconds without a packet before asking again
    int maxRetries = 10;      // time-outs in a row before giving up
    int maxErrors = 30;       // bad or refused packets in a row before giving up
    int checkType = 3;        // block check we ask for
    size_t maxPacket = 4000;  // longest long packet we announce and send (DATA + CHECK)
    bool longPackets = true;
    bool repeatCounts = true;
    bool eighthBitPrefix = false;  // ask for the 8th-bit prefix (for 7-bit lines)
    bool allowResume = true;       // continue a partial file the sender proves a prefix of its own
    int window = kMaxWindow;       // sliding window we offer (1: one packet at a time)
    bool reliableLine = false;     // the line loses nothing (a network or a local pty): stream
    // Receiving: names as sent. Otherwise a name without lower-case letters (senders
    // commonly turn names into capitals) is stored in lower case.
    bool literalNames = false;
};

class KermitEnd : public SessionEnd {
public:
    void Start(double now) override;
    void Tick(double now) override;
    void Feed(const uint8_t* data, size_t length) override;
    using TransferSession::Feed;

protected:
    explicit KermitEnd(const KermitOptions& options);

    virtual void onStart() = 0;
    // A packet that passed its check.
    virtual void onPacket(const Packet& packet) = 0;
    // A packet that failed its check, or none within the time-out (timedOut).
    virtual void onTrouble(bool timedOut) = 0;
    // Packets that always travel with block check 1 (the Send-Init and its answer).
    virtual bool isInitPacket(char type) const = 0;

    void queueCancel(const std::string& why) override;
    // Sends a packet with the block check in force; unless `once`, it is kept for repeat().
    void send(int seq, char type, const std::string& data, bool checkOne = false, bool once = false);
    void repeat();
    // Appends a packet with the block check in force to `wire` (the line, or a copy kept).
    void encode(std::string& wire, int seq, char type, const char* data, size_t length);
    // Counts one bad exchange; false (and the session ended) past the limit.
    bool countError(bool timedOut);
    void progressMade() {
        timeouts_ = 0;
        errors_ = 0;
    }
    Params ourParams() const;
    // Takes what the other end announced: the agreement holds from here on.
    void agree(const Params& theirs);
    std::string encodeText(const std::string& text) const;

    KermitOptions options_;
    Agreement agreed_;  // block check 1 and plain prefixes until the exchange is done
    bool negotiated_ = false;
    double now_ = 0;
    double lastHeard_ = 0;  // last packet in, or last packet out we wait on

private:
    PacketDecoder decoder_;
    Packet in_;  // the packet being handled (its storage kept between packets)
    std::string lastPacket_;
    int timeouts_ = 0;
    int errors_ = 0;
    int sentSeq_ = 0;
};

}  // namespace zorv::kermit
