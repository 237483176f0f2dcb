#pragma once
// What one call runs on the board's side: bytes in, bytes out, time given by the line.
// The board's own dialogue (BbsCaller) is one; a recorded call played back
// (ReplayCaller) is another.
#include <cstddef>
#include <string>

namespace zorv::bbs {

class CallSession {
public:
    virtual ~CallSession() = default;

    // The call stands.
    virtual void Start(double now) = 0;
    // Line data from the caller, at most `InputRoom()` bytes of it.
    virtual void Feed(const char* data, size_t length, double now) = 0;
    virtual size_t InputRoom() const = 0;
    // Time passes.
    virtual void Tick(double now) = 0;

    // Up to `room` bytes for the line.
    virtual std::string TakeOutput(size_t room) = 0;
    virtual bool HasOutput() = 0;

    // The board is done: hang up once the output is out.
    virtual bool HangUpRequested() const = 0;
    // The line dropped under the session.
    virtual void CarrierLost() = 0;

    virtual bool InTransfer() const { return false; }
    virtual long long TransferBytesOut() const { return 0; }
};

}  // namespace zorv::bbs
