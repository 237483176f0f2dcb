#pragma once
// A recorded call played back from the board's side: what the remote end said in a
// session log (zorvscript --log, zorvterm's record beside a script) goes to the caller
// at its recorded pace, each part once the caller has sent what was sent before it in
// the recording. So any program, ours or not, can be tried against what a board once
// said. The recorded modem dialogue (up to the CONNECT) is the caller's modem's part
// and is left out; a recorded transfer is not replayed. Where the caller sends something
// else than was recorded (a mask, ********, stands for any text up to the line end),
// the log says what and where, and the board hangs up.
#include <functional>
#include <string>
#include <vector>

#include "tools/zorvbbs/CallSession.h"
#include "util/SessionLog.h"

namespace zorv::bbs {

class ReplayCaller : public CallSession {
public:
    ReplayCaller(const std::vector<SessionTurn>& turns, std::function<void(const std::string&)> log);

    void Start(double now) override;
    void Feed(const char* data, size_t length, double now) override;
    size_t InputRoom() const override;
    void Tick(double now) override;
    std::string TakeOutput(size_t room) override;
    bool HasOutput() override;
    bool HangUpRequested() const override { return hangUp_ && due_.empty() && out_.empty(); }
    void CarrierLost() override {}

private:
    void HandOver(double now);
    void Match(double now);

    const std::vector<SessionTurn>& turns_;
    std::function<void(const std::string&)> log_;
    size_t next_ = 0;        // the first turn not yet matched or handed over
    size_t firstPiece_ = 0;  // in the first turn: the pieces before it were the modem's
    double anchor_ = 0;      // recorded time of the last turn matched or handed over
    struct Due {
        double at;
        std::string text;
    };
    std::vector<Due> due_;  // received text waiting for its time
    std::string out_;
    std::string input_;  // sent by the caller, not yet matched
    bool hangUp_ = false;
};

}  // namespace zorv::bbs
