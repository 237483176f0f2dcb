#pragma once
// The sending end of an XMODEM or YMODEM transfer.
//
//   Start ........................................................ WaitStart (status 1)
//   WaitStart: NAK -> checksums, 'C' -> CRC, 'G' (YMODEM) -> CRC and streaming;
//              XMODEM -> data; YMODEM -> header block ............ WaitHeaderAck (status 2)
//   WaitHeaderAck: ACK -> WaitDataStart; NAK, time-out or a request to start that comes
//              a second or more after the header -> the header again; a request sooner
//              than that -> the header again if no ACK follows within the second
//   WaitDataStart: 'C' / 'G' / NAK -> data (status 3)
//   Data, one block at a time: ACK -> next block; NAK or time-out -> the same block again
//   (unchanged); after two failures of 1024-byte blocks with no clean one between, the
//   next blocks are 128 bytes, and 1024 again after 32 short ones went through at once
//   Data, streaming ('G'): every block goes out as the line takes it, no answers awaited
//   After the last block: EOT (status 4); ACK -> file done; NAK or time-out -> EOT again
//   YMODEM: after a file (status 7) the next 'C'/'G' gets the next header block, or the
//   empty one that ends the batch; its ACK ends the transfer (status 0)
//   Two CAN in a row -> -1; Abort -> cancel, 6, -1; CarrierLost -> 8, except once every
//   file's EOT is confirmed: then only the answer to the block that ends the batch is
//   missing, and the transfer ends 0. Some receivers throw away their own last ACK as they
//   exit, so a hang-up right there is the usual ending. An unanswered EOT is no such
//   ending: the receiver keeps a file only on its EOT (ours leaves NAME.part otherwise),
//   so without that ACK the file may not have arrived, and an XMODEM transfer ends 8;
//   maxRetries failures of one step in a row -> cancel, and 9 when the last was a time-out;
//   but where a hang-up would end 0, silence past the retries ends 0 too, and the end of
//   a batch is not awaited past three time-outs (every file is confirmed already).
// Answers carry no block number, so what came in one piece after a byte we answered by
// sending is dropped: it was on the line before our answer could be heard (more requests
// to start, the NAK of a block that came twice, the ACK of a repeated EOT).
// XMODEM sends only the first file. 1024-byte blocks go out only under CRC: a one-byte
// checksum is too weak for them, so a receiver that asks for checksums gets 128-byte
// blocks. The tail of a file shorter than 1024 bytes goes in 128-byte blocks, so no file
// gains more than 127 bytes of padding at a receiver that keeps it.
#include "protocols/core/SessionEnd.h"
#include "protocols/xymodem/XymodemBlocks.h"

#include <memory>
#include <vector>

namespace zorv::xymodem {

class XymodemSender : public SessionEnd {
public:
    XymodemSender(std::vector<std::unique_ptr<SendFile>> files, Options options);

    void Start(double now) override;
    void Tick(double now) override;
    void Feed(const uint8_t* data, size_t length) override;
    using TransferSession::Feed;
    bool WantsToSend() override;
    void CarrierLost() override;
    size_t TakeOutgoing(uint8_t* buffer, size_t max) override;

private:
    enum class Phase {
        WaitStart,
        WaitHeaderAck,
        WaitDataStart,
        WaitAck,
        Streaming,
        WaitEotAck,
        WaitNextStart,
        WaitEndAck,
        Done
    };

    void onByte(uint8_t c);
    bool takeStartRequest(uint8_t c);
    void sendHeader();
    void beginData();
    bool appendDataBlock();
    void sendEot();
    void fileDone();
    void resend();
    void blockFailed();
    void blockConfirmed();
    bool waitingForBatchEnd() const;
    void endConfirmed(const std::string& why);
    void onFail() override;

    std::vector<std::unique_ptr<SendFile>> files_;
    Options options_;
    size_t fileIndex_ = 0;
    Phase phase_ = Phase::WaitStart;
    bool crc_ = false;
    bool stream_ = false;
    int64_t position_ = 0;      // confirmed (or, streaming, sent) bytes of the current file
    size_t blockData_ = 0;      // file bytes in the block awaiting its answer
    bool longBlock_ = false;    // ... and whether it is a 1024-byte one
    bool shortBlocks_ = false;  // new blocks are 128 bytes: long ones failed too often
    int longFailures_ = 0;      // failures of long blocks since one went through at once
    int cleanRun_ = 0;          // short blocks in a row that went through at once
    uint8_t blockNumber_ = 1;
    ByteQueue lastSent_;  // what a NAK or a time-out repeats
    int failures_ = 0;
    int cans_ = 0;
    double now_ = 0;
    double waitingSince_ = 0;
    double repeatedAt_ = -1e9;  // when a block last went again for silence
};

}  // namespace zorv::xymodem
