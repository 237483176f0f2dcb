#pragma once
// The sending end of a Kermit session, one packet at a time, each waiting for its
// acknowledgement.
//
//   Start: S (our parameters, block check 1) ................. WaitInit (status 1)
//   ACK S -> agree; per file: F (name) ........................ status 2
//            with attribute packets on both ends: A (binary, size, date, "can prove");
//            refused -> Z "D", next file; "1"+length (the receiver holds that much) ->
//            A with the CRC-32 of our first that many bytes, data from where its
//            answer says (see FileAttributes)
//            D packets as output is taken ..................... status 3
//            Z ................................................ status 4, ACK -> 7
//   after the last file: B, ACK -> status 0 (every file taken) or -1; B unanswered
//   three times ends the same way, as every file was acknowledged already
//   Data packets go as the line takes them: with a window of W, up to W of them await
//   their ACKs; each is kept until acknowledged, the file's position moves with the
//   oldest; a NAK or an ACK's damage repeats only the packet concerned, silence repeats
//   the oldest. With a window the receiver asks for a missing packet again at each
//   damaged one that follows it: the limit on errors in a row counts the repeats of
//   each packet (maxErrors for one packet), not the NAKs. The Z goes once every data
//   packet is acknowledged. Streaming, data
//   packets are not acknowledged at all and a NAK ends the transfer (the line that was
//   said to be reliable was not).
//   ACK for the packet sent, or NAK for the next one -> go on
//   NAK, a broken packet or silence -> the same packet again, unchanged (the receiver
//   may already hold it); the packets after a repeat are shorter, and grow back after
//   a run of clean ones
//   ACK of the previous packet again, beyond the ones its repeats for silence may earn
//   (how some receivers answer a damaged packet) -> taken as a NAK
//   ACK to a D packet with "X" skips the file, with "Z" the rest of the batch
//   E -> -1; Abort -> E, 6, -1; CarrierLost -> 8; silence past the retries -> E, 9.
#include "protocols/core/FileStore.h"
#include "protocols/kermit/KermitEnd.h"

#include <deque>
#include <memory>
#include <vector>

namespace zorv::kermit {

class KermitSender : public KermitEnd {
public:
    KermitSender(std::vector<std::unique_ptr<SendFile>> files, KermitOptions options = {});
    bool WantsToSend() override;
    size_t TakeOutgoing(uint8_t* buffer, size_t max) override;

private:
    enum class Phase { WaitInit, WaitFile, WaitAttributes, WaitProof, WaitData, WaitEof, WaitBreak, Done };

    void onStart() override;
    void onPacket(const Packet& packet) override;
    void onTrouble(bool timedOut) override;
    void onFail() override {}
    bool isInitPacket(char type) const override { return phase_ == Phase::WaitInit; }

    void acknowledged(const std::string& data);
    void startFile();
    void startData(int64_t from);
    bool prefixCrc(int64_t length, uint32_t& crc);
    void produce();
    void dataAnswer(const Packet& packet);
    void slide();
    void grow();  // one more packet through clean: after a run of them, longer packets
    void sendEof(bool discard);
    void finish();
    void next(char type, const std::string& data);
    size_t packetRoom() const;  // the longest data field the receiver takes
    size_t dataRoom() const;    // the data field for file data on this line now

    std::vector<std::unique_ptr<SendFile>> files_;
    Phase phase_ = Phase::WaitInit;
    int seq_ = 0;
    size_t current_ = 0;
    // A data packet on its way, kept until acknowledged.
    struct Slot {
        int seq = 0;
        int64_t length = 0;  // file bytes it carries
        bool acked = false;
        int repeats = 0;  // sent again for a NAK or damage
        size_t room = 0;  // the data field length it was made for
        std::string wire;
    };
    std::deque<Slot> window_;  // oldest first
    bool sendAgain(Slot& slot);
    int64_t position_ = 0;  // file bytes acknowledged (streaming: sent)
    int64_t readPos_ = 0;   // file bytes put in packets
    bool dataEnd_ = false;  // no more data packets for this file
    size_t room_ = 0;       // data field length for new packets
    int cleanRun_ = 0;      // packets acknowledged since the last repeat
    bool stopBatch_ = false;
    bool skipped_ = false;  // the current file was refused or skipped
    int breakTimeouts_ = 0;
    int silentRepeats_ = 0;            // repeats for silence of the packet awaiting its answer
    int silentRepeatsOfPrevious_ = 0;  // ... and of the one before it
    int lateAnswers_ = 0;              // ACKs of the one before it since it was acknowledged
    std::vector<uint8_t> chunk_;
    std::string field_;
    std::string wire_;
};

}  // namespace zorv::kermit
