/*
 * Runs two programs on separate pseudo-terminals and relays bytes between their masters from one
 * polling loop, so a test controls line speed, damage, stalls, injected bytes and hang-ups. spawn
 * starts each child with a raw terminal as standard input and output, and reap records exit
 * statuses without blocking. RunPeers keeps one Direction buffer per way and reads a source only
 * after its previous chunk has been fully written to the other master. The loop ends when both
 * children have exited or the limit passes, and leftover children are then killed.
 * ExpectBatchBetweenPeers uses RunPeers to check whole batch transfers.
 */
#include "tests/protocols/kit/PtyPeers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <random>
#include <thread>

namespace zorv::transfertest {
namespace {

// Parent-side record of one child: pid and master stay -1 if openpty fails, and exitStatus is
// filled by reap or by the kill at the end of RunPeers.
struct Child {
    pid_t pid = -1;
    int master = -1;
    bool exited = false;
    int exitStatus = -1;
    bool open = true;  // the master still gives data
};

// Raw mode with VMIN 1 and VTIME 0 keeps the terminal from translating or buffering bytes, so a
// read on the slave returns as soon as one byte arrives and the relayed stream reaches the program
// unchanged.
Child spawn(const Program& p) {
    Child c;
    int slave = -1;
    struct termios raw {};
    cfmakeraw(&raw);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (openpty(&c.master, &slave, nullptr, &raw, nullptr) != 0) return c;
    c.pid = fork();
    if (c.pid == 0) {
        // A new session plus TIOCSCTTY makes the slave this child's controlling terminal, so the
        // program sees a real terminal line.
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, 0);
        dup2(slave, 1);
        // Standard error goes to the program's log, truncated first, or to /dev/null when no log
        // is given.
        int err = open(p.errorLog.empty() ? "/dev/null" : p.errorLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(err, 2);
        // This matters for the second child, which would otherwise keep the first child's master
        // open, so the parent's close at a hang-up would not end that line.
        for (int fd = 3; fd < 256; ++fd) close(fd);
        // 126 marks a folder that could not be entered and 127 a failed exec, so the test sees
        // either as an exit status.
        if (chdir(p.folder.c_str()) != 0) _exit(126);
        std::vector<char*> args;
        for (const auto& a : p.argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    // The parent keeps only the master; the slave now belongs to the child alone.
    close(slave);
    // Non-blocking, so pump's reads and writes return EAGAIN instead of holding up the single
    // relay loop.
    fcntl(c.master, F_SETFL, fcntl(c.master, F_GETFL) | O_NONBLOCK);
    return c;
}

void reap(Child& c) {
    // Called after each poll; the status follows PeersResult: the exit code, or 128 plus the
    // signal number, e.g. 137 for SIGKILL.
    if (c.exited || c.pid <= 0) return;
    int status = 0;
    if (waitpid(c.pid, &status, WNOHANG) == c.pid) {
        c.exited = true;
        c.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
}

// One direction of the line: bytes read from one master wait here until the other
// takes them.
struct Direction {
    // The chunk in flight; head counts the bytes of it already written, so empty() means
    // everything was delivered even though pending is not cleared.
    std::string pending;
    size_t head = 0;
    double busyUntil = 0;  // with a line speed: when what it carried so far is through
    bool empty() const { return head >= pending.size(); }
};

}  // namespace

// ZORV_BIN_DIR when set, else the current folder: ZORV_BIN_DIR=/b gives /b/zorvxfer.
std::string ZorvxferPath() {
    const char* bin = std::getenv("ZORV_BIN_DIR");
    return std::string(bin ? bin : ".") + "/zorvxfer";
}

Program InFolder(std::vector<std::string> argv, const TempDir& dir, const TempDir& logs, const std::string& log) {
    Program p;
    p.argv = std::move(argv);
    p.folder = dir.Path();
    p.errorLog = logs.File(log);
    return p;
}

// argv is the binary, then options, mode and args in that order: options {o1}, mode send, args {f}
// give [path, o1, send, f].
Program Zorvxfer(const std::vector<std::string>& options, const std::string& mode, const std::vector<std::string>& args,
                 const TempDir& dir, const TempDir& logs, const std::string& log) {
    std::vector<std::string> argv = {ZorvxferPath()};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(mode);
    argv.insert(argv.end(), args.begin(), args.end());
    return InFolder(std::move(argv), dir, logs, log);
}

PeersResult RunPeers(const Program& senderProgram, const Program& receiverProgram, const Faults& faults,
                     double limitSeconds, const RelayEvents& events) {
    PeersResult result;
    Child sender = spawn(senderProgram);
    Child receiver = spawn(receiverProgram);
    // The same seed gives the same sequence of draws, but which bytes they hit still depends on
    // how reads split the stream.
    std::mt19937 rng(faults.seed);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    auto damage = [&](std::string& bytes, bool forward) {
        // Each direction is damaged only when its channel flag is set; forward means sender to
        // receiver.
        if (forward ? !faults.forwardChannelToo : !faults.backChannelToo) return;
        if (faults.flipRate <= 0 && faults.dropRate <= 0) return;
        std::string out;
        out.reserve(bytes.size());
        for (char c : bytes) {
            // A drop draw comes first and a dropped byte takes no flip draw; a flip XORs one of
            // its eight bits.
            if (faults.dropRate > 0 && uniform(rng) < faults.dropRate) continue;
            if (faults.flipRate > 0 && uniform(rng) < faults.flipRate) c = static_cast<char>(c ^ (1 << (rng() % 8)));
            out.push_back(c);
        }
        bytes.swap(out);
    };

    auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    Direction toReceiver, toSender;
    char buf[65536];
    bool cut = false;
    bool injected = false;
    // Time when the first of the two programs was seen to have exited; -1 until then.
    double oneEnded = -1;
    while (!(sender.exited && receiver.exited)) {
        double t = elapsed();
        if ((sender.exited || receiver.exited) && oneEnded < 0) oneEnded = t;
        // hangUpAfter counts from oneEnded: with the default 2, both masters are closed once 2 s
        // have passed since the first exit was noticed.
        if (oneEnded >= 0 && events.hangUpAfter >= 0 && t > oneEnded + events.hangUpAfter && !cut) {
            cut = true;
            close(sender.master);
            close(receiver.master);
            sender.open = receiver.open = false;
        }
        // Happens once, when the forward count reaches injectAt; appended bytes follow any unsent
        // remainder, while head stays past what was already written.
        if (events.injectAt >= 0 && result.carried >= events.injectAt && !injected) {
            injected = true;
            if (!events.injectToReceiver.empty()) toReceiver.pending.append(events.injectToReceiver);
            if (!events.injectToSender.empty()) toSender.pending.append(events.injectToSender);
        }
        if (t > limitSeconds) {
            result.timedOut = true;
            break;
        }
        // From stallAt for stallFor seconds no bytes move, though polling and reaping go on.
        bool stalled = faults.stallAt >= 0 && t >= faults.stallAt && t < faults.stallAt + faults.stallFor;
        // carried grows by whole chunks as read, so the cut comes after the chunk that crossed
        // cutAfter, not at that exact byte.
        if (faults.cutAfter >= 0 && result.carried >= faults.cutAfter && !cut) {
            // A hang-up: both programs lose their line.
            cut = true;
            close(sender.master);
            close(receiver.master);
            sender.open = receiver.open = false;
        }
        // What the line's speed lets through in the next tick (an idle line saves nothing up).
        auto roomFor = [&](const Direction& dir) {
            // At 1000 bytes/s with busyUntil at or before t this allows 1000 × 0.02 = 20 bytes;
            // busyUntil at t+0.015 leaves 5; past t+0.02 the result is below 1 and reading waits.
            if (faults.bytesPerSecond <= 0) return sizeof buf;
            double allowed = faults.bytesPerSecond * (t + 0.02 - std::max(dir.busyUntil, t));
            return allowed < 1 ? size_t(0) : std::min(sizeof buf, size_t(allowed));
        };
        // poll ignores entries whose fd is -1, which is how a cut, stalled or closed side is left
        // out.
        struct pollfd fds[2] = {{-1, 0, 0}, {-1, 0, 0}};
        if (!cut) {
            fds[0].fd = sender.open ? sender.master : -1;
            fds[1].fd = receiver.open ? receiver.master : -1;
            if (!stalled) {
                // Each way waits either for the destination to take its pending chunk or, when
                // nothing is pending and the speed allows, for the source to have bytes; a source
                // is not read while its chunk is undelivered.
                if (!toReceiver.empty()) fds[1].events |= POLLOUT;
                else if (roomFor(toReceiver) > 0) fds[0].events |= POLLIN;
                if (!toSender.empty()) fds[0].events |= POLLOUT;
                else if (roomFor(toSender) > 0) fds[1].events |= POLLIN;
            }
        }
        // The 20 ms timeout is the tick that roomFor's 0.02 s window assumes.
        poll(fds, 2, 20);
        reap(sender);
        reap(receiver);
        // After a cut or during a stall the loop only waits for exits or the time limit.
        if (cut || stalled) continue;

        auto pump = [&](Child& from, Child& to, Direction& dir, bool forward) {
            size_t room = roomFor(dir);
            // Reading only into an empty Direction keeps one chunk in flight per way.
            if (dir.empty() && from.open && room > 0) {
                ssize_t n = read(from.master, buf, room);
                if (n > 0) {
                    if (faults.bytesPerSecond > 0)
                        dir.busyUntil = std::max(dir.busyUntil, t) + n / faults.bytesPerSecond;
                    dir.pending.assign(buf, static_cast<size_t>(n));
                    dir.head = 0;
                    // Counted as read, before drops; injected bytes are not counted.
                    if (forward) result.carried += n;
                    damage(dir.pending, forward);
                } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                    from.open = false;
                }
            }
            if (!dir.empty()) {
                // A closed destination discards the chunk so the source can be read again.
                if (!to.open) {
                    dir.pending.clear();
                    dir.head = 0;
                    return;
                }
                ssize_t n = write(to.master, dir.pending.data() + dir.head, dir.pending.size() - dir.head);
                // A partial write only advances head; the rest goes on a later tick.
                if (n > 0) dir.head += static_cast<size_t>(n);
                else if (n < 0 && errno != EAGAIN && errno != EINTR) to.open = false;
            }
        };
        // Forward runs first, so onProgress sees this tick's count.
        pump(sender, receiver, toReceiver, true);
        pump(receiver, sender, toSender, false);
        if (events.onProgress) events.onProgress(result.carried, sender.pid, receiver.pid);
    }
    // Children still running are killed and waited for and reported as 128 + SIGKILL; masters are
    // closed here only when a cut has not already closed them.
    for (Child* c : {&sender, &receiver}) {
        if (!c->exited && c->pid > 0) {
            kill(c->pid, SIGKILL);
            int status;
            waitpid(c->pid, &status, 0);
            c->exitStatus = 128 + SIGKILL;
        }
        if (!cut && c->master >= 0) close(c->master);
    }
    result.senderExit = sender.exitStatus;
    result.receiverExit = receiver.exitStatus;
    return result;
}

// Each run gets a fresh download folder while the source and log folders are shared, with no
// faults and a 120 s limit; a receiver exit of 1 passes only when its log contains unconfirmedEnd.
void ExpectBatchBetweenPeers(const std::vector<NamedData>& files, const std::vector<PeerRun>& runs,
                             const MakeProgram& sender, const MakeProgram& receiver) {
    TempDir src, logs;
    PutFiles(src, files);
    for (const PeerRun& run : runs) {
        SCOPED_TRACE(run.what);
        TempDir dst;
        const Program from = sender(run, src, logs);
        const Program to = receiver(run, dst, logs);
        RelayEvents events;
        if (run.lineStaysUp) events.hangUpAfter = -1;
        const PeersResult r = RunPeers(from, to, {}, 120, events);
        // A program's standard error, shown when it ended other than expected.
        auto log = [](const Program& p) {
            Bytes text;
            ReadWholeFile(p.errorLog, text);
            return text;
        };
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.senderExit, 0) << log(from);
        if (run.unconfirmedEnd && r.receiverExit == 1) {
            const Bytes text = log(to);
            EXPECT_NE(text.find(run.unconfirmedEnd), std::string::npos) << text;
        } else {
            EXPECT_EQ(r.receiverExit, 0) << log(to);
        }
        ExpectReceived(dst, files);
    }
}

}  // namespace zorv::transfertest
