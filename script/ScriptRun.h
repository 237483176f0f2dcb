#pragma once
// The script interpreter: runs one script file against one comm control, from its
// first line to its end. Every wait and pause inside runs window events, so the
// program stays alive while a script runs; an event handler stops the run by setting
// CancelRequested (modem/LineWait.h).
//
// On return the caller reads GETRESULT(), `lineNo` and `lineText`:
//   END reached, no time-out jump pending       5100, lineNo 0, lineText empty
//   END reached after a time-out jump           5100, the timed-out line's number and text
//     (only HANGUP may run between them; any other command clears the jump)
//   a command line failed (also a cancelled      the failure code, that line's number
//     wait)                                        and text
//   cancel seen before a line                   -102, the line that was to run next
//     (a cancel while an UPLOAD or DOWNLOAD runs also aborts that transfer at once,
//     XferStatus := 6, and the run ends before the line after it)
//   last line ran without END                   what the last command left,
//                                                 line count + 1, the last line's text
//   control unusable / script file unreadable   -105 / 5101, lineNo and lineText untouched
//
// `lineNo` is the run's own line counter while it runs (a time-out jump sets it), and
// `lineText` receives each line as it starts.
#include <string>

#include "modem/CommControl.h"
#include "script/ScriptLanguage.h"  // kMaxScriptBytes: a larger file is no script (5101)

namespace zorv {

void ScriptRun(CommControl& comm, const std::string& scriptFile, int& lineNo, std::string& lineText);

// The capture file a script left open. It stays open after the run (a later run of the
// host may still expect it), is flushed when the run ends, and is closed when the next
// run starts or the program ends. Returns whether one was open.
bool CloseLeftOverCapture();

}  // namespace zorv
