#pragma once
// The script recorder: turns a live session into a script file the interpreter can
// replay. While a recording runs, library operations and the application's hooks add
// entries to the recording trace (RecordingTrace.h); when it stops, the trace is cleaned
// (the remote's echo of what was sent removed, consecutive pieces joined) and written
// out as script lines, ending with a ":TIMEOUT" label and END.
#include <string>
#include <vector>

#include "modem/CommControl.h"
#include "script/results/RecordingTrace.h"

namespace zorv {

// When non-zero, only that many trailing characters of each recorded WAITFOR text are
// written (the end of a prompt is what a replay needs to wait for). Set when a
// recording starts; a negative value keeps whole texts.
extern int RecordTailLength;

// How a recording is written. By default the library's own script: the opening lines,
// one line per cleaned entry (received text as WAITFOR, sent text as SEND, every
// other entry as its keyword and its text), then ":TIMEOUT" and END.
struct RecordingOptions {
    // The guarded script, for replays a person did not read first: every WAITFOR gets
    // its own TIMEOUT (three times the reply's recorded time, at least 60 s) and
    // ON_TIMEOUT_GOTO :TIMEOUT before it, and the script ends with END, then the label,
    // HANGUP and END, so a replay against a board that changed hangs up. Typing that
    // never showed on the remote (no echo at all, or '*' for every character), typing
    // that answers a password prompt, and text a quoted line cannot carry are not
    // written: each line of it becomes INPUT "<the remote's prompt>", SECRETn, KEEPCASE
    // and SEND SECRETn (the same text typed again reuses its variable). Typing the
    // remote showed back differently is written as typed.
    bool guarded = false;
    // When set, the guarded script's writing fills it with the typed texts it asks for
    // (INPUT) instead of holding them, so a session log kept beside the script can
    // mask them too.
    std::vector<std::string>* askedTexts = nullptr;
};

// A non-empty `fileName` starts recording into that file: the trace starts over with
// PORT, TIMEOUT 60 and ON_TIMEOUT_GOTO :TIMEOUT, and the control is set to hand every
// received character to the application (AutoProcess 0, RThreshold 1). An empty
// `fileName` stops the recording, gives the control back its own AutoProcess and
// RThreshold and writes the script the way the start's `options` asked; stopping when
// nothing is recorded only shows a message box. Writing the file can raise Error (the
// file cannot be written).
void ScriptRecord(CommControl& comm, const std::string& fileName, int tailLength, RecordingOptions options = {});

// The script lines (without line breaks) TraceList turns into. The trace itself is
// left as it is.
std::vector<std::string> RecordedScriptLines(RecordingOptions options = {});

// Writes the lines of RecordedScriptLines(options) to `fileName`, each ended by CR LF,
// replacing an existing file as a whole. Raises Error when it cannot be written; the
// old file is then left as it was.
void ScriptWrite(const std::string& fileName, RecordingOptions options = {});

}  // namespace zorv
