#pragma once
// Two programs, each on a pseudo-terminal of its own, with this process carrying the
// bytes between them: so the test decides what the line does (damage, stalls, a hang-up)
// and sees both programs' exit statuses. When one program has ended, the other loses its
// line two seconds later, as a modem would hang up (RelayEvents::hangUpAfter).
#include "tests/protocols/kit/TransferTestKit.h"

#include <sys/types.h>
#include <functional>
#include <string>
#include <vector>

namespace zorv::transfertest {

struct Program {
    std::vector<std::string> argv;
    std::string folder;    // working folder
    std::string errorLog;  // its standard error goes here
};

struct PeersResult {
    int senderExit = -1;  // exit status, or 128 + signal
    int receiverExit = -1;
    bool timedOut = false;  // the test's own limit ended the run
    int64_t carried = 0;    // bytes carried towards the receiver
};

struct RelayEvents {
    // Called with the bytes carried towards the receiver so far; may signal a program.
    std::function<void(int64_t carried, pid_t sender, pid_t receiver)> onProgress;
    // Once this many bytes went towards the receiver, these are put on the line as if
    // the other end had sent them.
    int64_t injectAt = -1;
    std::string injectToReceiver, injectToSender;
    // Seconds after one program ended that the other loses its line; below 0 the line
    // stays up (a remote shell that goes on after its sender ended).
    double hangUpAfter = 2;
};

PeersResult RunPeers(const Program& sender, const Program& receiver, const Faults& faults = {},
                     double limitSeconds = 120, const RelayEvents& events = {});

// The zorvxfer built beside this test.
std::string ZorvxferPath();

// `argv` run in `dir`, its standard error kept as logs/<log>.
Program InFolder(std::vector<std::string> argv, const TempDir& dir, const TempDir& logs, const std::string& log);
// zorvxfer with `options` (protocol, time-out), then `mode` ("send", "receive") and `args`.
Program Zorvxfer(const std::vector<std::string>& options, const std::string& mode, const std::vector<std::string>& args,
                 const TempDir& dir, const TempDir& logs, const std::string& log);

// One run of a batch between two programs: which end is ours, and how.
struct PeerRun {
    const char* what;
    bool oursSend, oursReceive;
    std::string protocol;      // for a suite whose runs differ in it
    bool lineStaysUp = false;  // after the sender ended (else it drops two seconds later)
    // The receiver cannot tell the end of the batch from a sender that stopped: it may
    // end with status 1 and this in its message (the files still all whole).
    const char* unconfirmedEnd = nullptr;
};
using MakeProgram = std::function<Program(const PeerRun& run, const TempDir& dir, const TempDir& logs)>;
// Puts `files` in a folder and carries them, for each run, from `sender` (started in that
// folder) to `receiver` (in a fresh one): both exit 0 before the test's limit, and the
// download folder holds every file whole under its own name and nothing else.
void ExpectBatchBetweenPeers(const std::vector<NamedData>& files, const std::vector<PeerRun>& runs,
                             const MakeProgram& sender, const MakeProgram& receiver);

}  // namespace zorv::transfertest
