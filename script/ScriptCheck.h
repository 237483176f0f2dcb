#pragma once
// Checking a script without running it: the file is read exactly as ScriptRun reads it
// (same loading, line kinds, command words and argument forms), and what a run would
// trip over is reported with its line, before any call is placed.
//
// Errors are lines a run cannot carry out when it reaches them (an unknown command, an
// ill-formed INPUT, an empty WAITFOR or CAPTURE text, an unknown PROTOCOL name, PORT 0,
// UPLOAD in a script without PROTOCOL, a second INPUT into a variable that already has
// a value). Warnings are what the language accepts but seldom means: an unclosed quote,
// a number argument that is no number, a jump target no label matches, a label nothing
// jumps to, lines that never run, a WAITFOR that may run with the implicit time-out of
// 0 s, a variable read before any INPUT sets it, a run that can pass the last line
// without END. The interpreter keeps its rules: checking changes nothing it does.
#include <cstdio>
#include <string>
#include <vector>

namespace zorv {

struct ScriptFinding {
    enum Severity { Warning, Error };
    int line = 0;  // 1-based; 0 for the file as a whole
    Severity severity = Warning;
    std::string message;
};

// The findings for a script's content, in line order.
std::vector<ScriptFinding> CheckScript(const std::string& content);

// The same for a file. False, with the reason in `why`, when it cannot be read as a
// script (missing, a directory, larger than any script).
bool CheckScriptFile(const std::string& path, std::vector<ScriptFinding>& findings, std::string& why);

bool HasErrors(const std::vector<ScriptFinding>& findings);

// "FILE:LINE: error: message" (or warning), the form editors jump to.
std::string FormatFinding(const std::string& file, const ScriptFinding& finding);

// Checks one file and writes its findings to `to` (only the errors when `errorsOnly`).
// Returns 0 when it is clean, 1 with warnings only, 2 with errors or when it cannot be
// read (then "FILE: error: why").
int ReportScriptCheck(const std::string& file, std::FILE* to, bool errorsOnly = false);

}  // namespace zorv
