#pragma once
// Helpers for the comm control tests: a pseudo-terminal pair, a bounded wait that runs
// the Qt event loop, and a PortComm whose ports lead where the test says.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "platform/QtEventPump.h"
#include "platform/comm/PortComm.h"
#include "util/Error.h"

namespace zorv::test {

// Runs the event loop until `done` or `seconds` pass; returns `done()`.
inline bool WaitFor(const std::function<bool()>& done, double seconds = 5) {
    static QtEventPump pump;
    const double end = SystemTimeOfDay() + seconds;
    while (!done()) {
        if (SystemTimeOfDay() > end) return done();
        pump.DoEvents();
    }
    return true;
}

// Runs the event loop for a while (to show that something does NOT happen).
inline void Settle(double seconds) {
    WaitFor([] { return false; }, seconds);
}

// A pseudo-terminal pair: the control opens `slavePath`, the test plays the far end
// on `master` (raw, non-blocking).
struct PtyPair {
    int master = -1;
    int slave = -1;
    std::string slavePath;

    PtyPair() {
        char name[128];
        struct termios raw {};
        cfmakeraw(&raw);
        if (openpty(&master, &slave, name, &raw, nullptr) == 0) slavePath = name;
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    }
    ~PtyPair() {
        CloseMaster();
        if (slave >= 0) close(slave);
    }
    void CloseMaster() {
        if (master >= 0) close(master);
        master = -1;
    }
    // Closes the test's own slave descriptor, so only the control holds the device.
    void ReleaseSlave() {
        if (slave >= 0) close(slave);
        slave = -1;
    }
    void Send(const std::string& data) const {
        size_t done = 0;
        while (done < data.size()) {
            const ssize_t n = write(master, data.data() + done, data.size() - done);
            if (n > 0) done += static_cast<size_t>(n);
            else WaitFor([] { return true; }, 0);
        }
    }
    std::string Take() const {
        std::string out;
        char buffer[4096];
        ssize_t n;
        while ((n = read(master, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
        return out;
    }
};

// The far end of a line read in a thread of its own, a little at a time, so the control
// can block in a close (which waits for its output) while the far end still reads. It
// starts reading when told to (Start) and stops at `expected` bytes, at the end of the
// stream, or once Finish was called and the line reports an error (a pseudo-terminal
// whose other side closed); `seconds` bound it all.
class SlowReader {
public:
    SlowReader(int fd, size_t expected, size_t chunk = 1024, double seconds = 60)
        : thread_([this, fd, expected, chunk, seconds] { Run(fd, expected, chunk, seconds); }) {}
    ~SlowReader() { Finish(); }
    void Start() { go_ = true; }
    // Waits for the reader to stop; what it read.
    const std::string& Finish() {
        go_ = true;
        finishing_ = true;
        if (thread_.joinable()) thread_.join();
        return got_;
    }

private:
    void Run(int fd, size_t expected, size_t chunk, double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        std::string buffer(chunk, '\0');
        while (got_.size() < expected && std::chrono::steady_clock::now() < end) {
            if (!go_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            struct pollfd p {
                fd, POLLIN, 0
            };
            poll(&p, 1, 20);
            const ssize_t n = read(fd, buffer.data(), chunk);
            if (n > 0) got_.append(buffer.data(), static_cast<size_t>(n));
            if (n == 0) return;
            // Before the end, a pseudo-terminal's master also reads EIO while no slave is open.
            if (n < 0 && errno != EAGAIN && errno != EINTR && finishing_) return;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }

    std::atomic<bool> go_{false};
    std::atomic<bool> finishing_{false};
    std::string got_;
    std::thread thread_;
};

// Bytes that show where a loss happened: no run of them repeats within 251 bytes.
inline std::string Pattern(size_t size) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>(i % 251 + i / 251 % 3);
    return s;
}

// A control whose port 1 is `device` and port 2 the network modem with `modem`.
inline PortComm::PortResolver Ports(const std::string& device, NetModemConfig modem = {}) {
    return [device, modem](int port) {
        PortTarget target;
        if (port == 1) {
            target.device = device;
        } else if (port == 2) {
            target.kind = PortTarget::Kind::NetModem;
            target.modem = modem;
        } else {
            throw Error(ErrorNumber::InvalidPortNumber, "Invalid Port Number");
        }
        return target;
    };
}

}  // namespace zorv::test
