#pragma once
// Replaying a script against a recorded call: the script runs as ScriptRun runs it, on
// virtual time, and the remote end (modem and board) is the session log of an earlier
// call (--log FILE). What the remote said is handed to the script in the recorded order,
// each piece once the script has sent what was sent before it in the recording; nothing
// real is dialed. A recorded transfer counts as matched when the script starts a
// transfer at that point (no bytes are replayed). Text the log shows as ********
// (a secret) matches whatever the script sends up to the end of that line, and an INPUT
// is answered without asking anyone.
//
// The report says, step by step, which lines did what was recorded and where the
// script and the recording part:
//   line 12: SEND "guest^M" differs from what was sent here in the recording ("demo^M")
//   line 14: WAITFOR "Password:" would time out after 60 s: the board said "Login incorrect^M^J" here
#include <string>
#include <vector>

namespace zorv {

struct ReplayOutcome {
    enum Status { Matched = 0, Parted = 1, Unusable = 2 };
    Status status = Unusable;
    std::vector<std::string> steps;  // the report, one line each
};

// Replays `scriptFile` against the session log `sessionFile`. Unusable: the log cannot
// be read as one (missing, binary, too large, no traffic in it), or the script cannot
// be read or has errors (ScriptCheck). Parted: the script sent something else, waited
// for something that did not come, started a transfer where none was recorded, or
// ended before the recorded call did. Matched: it reached END with nothing left over.
ReplayOutcome ReplayScript(const std::string& sessionFile, const std::string& scriptFile);

}  // namespace zorv
