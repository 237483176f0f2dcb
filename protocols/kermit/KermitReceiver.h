#pragma once
// The receiving end of a Kermit session.
//
//   Start ..................................................... WaitInit (status 1)
//   WaitInit:  S -> ACK with our parameters (block check 1), agree ... WaitFile (2)
//   WaitFile:  F -> note the name (one without lower-case letters in lower case,
//              unless literalNames), ACK ............................ WaitData (2)
//              B -> ACK, status 0 (every file whole) or -1
//   WaitData:  A -> note size, date and type, open the file in the store, ACK "Y"; with a
//              partial copy in the store and a sender that can prove (see FileAttributes):
//              ACK "1"+length, then the proof A -> continue there, or when it does not
//              match, leave that copy and start a new file; ACK "1"+where
//              D -> (the file opened, if no A came) write, ACK (status 3)
//              Z -> the file gets its final name when its length matches what the
//              attributes gave, unless they called it text (status 4, then 7);
//              Z "D" keeps it partial; ACK ...................... WaitFile
//   With a window of W: a packet up to W-1 ahead of the expected one is kept (a data
//   packet is acknowledged at once) and the ones skipped over are NAKed once; packets
//   are handled in order as the gaps fill; a packet of the window before is answered
//   with its ACK again. Whether the sender streams is its own decision (C-Kermit announces
//   that it can stream whatever it will do), so data packets are always acknowledged: a
//   streaming sender ignores the ACKs and ends the transfer at a NAK.
//   The packet before the expected one again -> the same ACK again
//   A broken packet or silence -> NAK for the expected one; a packet of the wrong type
//   -> E, -1. E -> -1; Abort -> E, 6, -1; CarrierLost -> 8; silence past the retries
//   -> E, 9. A file the store cannot open -> E, -1.
// Data is written only after its packet's check passed; the file keeps ".part" until
// its Z arrives.
#include "protocols/core/FileStore.h"
#include "protocols/kermit/KermitEnd.h"

#include <memory>
#include <vector>

namespace zorv::kermit {

class KermitReceiver : public KermitEnd {
public:
    explicit KermitReceiver(ReceiveStore& store, KermitOptions options = {});
    // The session keeps the store for its lifetime.
    explicit KermitReceiver(std::unique_ptr<ReceiveStore> store, KermitOptions options = {});
    ~KermitReceiver() override;

private:
    enum class Phase { WaitInit, WaitFile, WaitData, Done };

    void onStart() override {}
    void onPacket(const Packet& packet) override;
    void onTrouble(bool timedOut) override;
    void onFail() override;
    bool isInitPacket(char type) const override { return type == 'S'; }

    void ack(const std::string& data = "", bool checkOne = false);
    void handle(const Packet& packet);
    bool early(const Packet& packet, int ahead);
    void openFile(const std::string& field);
    void attributes(const std::string& field);
    bool openStore(bool allowResume);
    void checkProof(const FileAttributes& attributes);
    void data(const std::string& field);
    void endOfFile(const std::string& field);
    void protocolError(const std::string& why);

    std::unique_ptr<ReceiveStore> ownedStore_;
    ReceiveStore& store_;
    Phase phase_ = Phase::WaitInit;
    int seq_ = 0;                   // the packet expected next
    std::vector<Packet> kept_;      // packets ahead of the expected one, by sequence number
    std::vector<char> have_;        // ... which of them are there
    std::vector<char> ackedEarly_;  // ... and which were acknowledged on arrival
    int highest_ = 0;               // how far ahead of the expected one a packet has come
    std::unique_ptr<ReceivedFile> file_;
    FileOffer offer_;
    bool awaitingProof_ = false;  // we offered to continue a partial copy
    int64_t position_ = 0;
    int64_t offeredSize_ = -1;
    bool textFile_ = false;
    std::string bytes_;  // a data packet decoded
};

}  // namespace zorv::kermit
