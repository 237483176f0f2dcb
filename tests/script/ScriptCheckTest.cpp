// Checking scripts without running them: each fault of a table found at its line, the
// scripts the project writes and documents found clean.
#include "script/ScriptCheck.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "script/ScriptRecorder.h"
#include "script/results/RecordingTrace.h"

namespace zorv::test {
namespace {

// Joins lines with a CRLF after each one, the last included, as a script file would hold them.
std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

// Renders every finding through FormatFinding under a made-up file name, for failure messages
// only.
std::string Described(const std::vector<ScriptFinding>& findings) {
    std::string text;
    for (const ScriptFinding& finding : findings) text += FormatFinding("S.SCR", finding) + "\n";
    return text;
}

// line is 1-based. message is matched as a substring of the finding's message, so a case names
// just the telling part.
struct Expected {
    int line;
    ScriptFinding::Severity severity;
    std::string message;  // a part of the message
};

struct FaultCase {
    const char* name;
    std::vector<std::string> script;
    std::vector<Expected> findings;  // all of them, in line order
};

// Short names keep the case table readable.
constexpr auto E = ScriptFinding::Error;
constexpr auto W = ScriptFinding::Warning;

TEST(ScriptCheck, EachFaultIsFoundAtItsLine) {
    const std::vector<FaultCase> cases = {
        {"misspelt command",
         {"TIMEOUT 5", "WIATFOR \"login?\"", "END"},
         {{2, E, "unknown command \"WIATFOR\" (did you mean WAITFOR?); the run stops here"}}},
        {"a line that begins with a tab", {"TIMEOUT 5", "\tSEND \"x\"", "END"}, {{2, E, "the line begins with a tab"}}},
        {"a tab before an argument with a blank",
         {"TIMEOUT 5", "WAITFOR\t\"Name ?\"", "END"},
         {{2, E, "a tab separates the command from its argument only when the argument has no blank"}}},
        {"unclosed quote", {"SEND \"ATZ^M", "END"}, {{1, W, "SEND has no closing quote"}}},
        {"an apostrophe inside quotes cuts the line",
         {"TIMEOUT 5", "WAITFOR \"Since 'Last read'\"", "END"},
         {{2, W, "no closing quote: its text runs to the end of the line (an apostrophe ends the line"}}},
        {"the only quote last", {"SEND ATZ\"", "END"}, {{1, W, "\"ATZ\"\": its only double quote is the last"}}},
        {"text outside the quotes", {"SEND \"a\" \"b\"", "END"}, {{1, W, "\"\"b\"\" outside the quotes is ignored"}}},
        {"a number that is no number",
         {"TIMEOUT abc", "END"},
         {{1, W, "TIMEOUT \"abc\" is not a number: it reads as 0"}}},
        {"a number with a unit", {"PAUSE 2s", "END"}, {{1, W, "only its leading number counts (2)"}}},
        {"a number beyond 16 bits", {"TIMEOUT 99999", "END"}, {{1, W, "held at 32767"}}},
        {"port 0", {"PORT abc", "END"}, {{1, E, "PORT \"abc\" reads as port 0"}}},
        {"jump target without label",
         {"TIMEOUT 5", "ON_TIMEOUT_GOTO :NOWHERE", "WAITFOR \"?\"", "END"},
         {{2, W, "no label \":NOWHERE\": a time-out goes on with the next line"}}},
        {"label with trailing blanks does not match",
         {"TIMEOUT 5", "ON_TIMEOUT_GOTO :T", "WAITFOR \"?\"", "END", ":T  ", "HANGUP", "END"},
         {{2, W, "(line 5 has \":T  \", which does not match"},
          {5, W, "label \":T  \" is never jumped to"},
          {6, W, "this line never runs: END on line 4"}}},
        {"label nothing jumps to", {"SEND \"x\"", ":UNUSED", "END"}, {{2, W, "no ON_TIMEOUT_GOTO names it"}}},
        {"indented label",
         {"TIMEOUT 5", "ON_TIMEOUT_GOTO :T", "WAITFOR \"?\"", "END", "  :T", "END"},
         {{2, W, "(the label on line 5 is indented"},
          {5, W, "is indented: it is never a jump target"},
          {6, W, "this line never runs"}}},
        {"lines after END",
         {"SEND \"x\"", "END", "' farewell", "SEND \"y\"", "HANGUP"},
         {{4, W, "this line never runs: END on line 2 comes first"}}},
        {"wait with the implicit time-out",
         {"WAITFOR \"login?\"", "END"},
         {{1, W, "WAITFOR can run before any TIMEOUT line: its time-out is then 0 s"}}},
        {"variable read before INPUT",
         {"SEND NAME", "END"},
         {{1, W, "variable NAME is read before any INPUT sets it"}}},
        {"variable set on one way only: a time-out jumps past the INPUT",
         {"TIMEOUT 5", "ON_TIMEOUT_GOTO :SKIP", "WAITFOR \"Name?\"", "INPUT \"Name\", NAME", ":SKIP", "SEND NAME",
          "END"},
         {{6, W, "variable NAME is read before any INPUT sets it"}}},
        {"a comment where the text should be", {"SEND 'the name", "END"}, {{1, W, "the text is empty and unquoted"}}},
        {"INPUT without a comma",
         {"INPUT \"Name?\" NAME", "END"},
         {{1, E, "INPUT needs a prompt, a comma and a variable"}}},
        {"INPUT into quoted text",
         {"INPUT \"Name?\", \"NAME\"", "END"},
         {{1, E, "is quoted text, not a variable name"}}},
        {"second INPUT into one variable",
         {"INPUT \"Name?\", NAME", "INPUT \"Again?\", NAME", "END"},
         {{2, E, "variable NAME already has a value from an earlier INPUT"}}},
        {"empty wait text", {"TIMEOUT 5", "WAITFOR \"\"", "END"}, {{2, E, "WAITFOR has an empty text"}}},
        {"unknown protocol", {"PROTOCOL \"ZMODEN\"", "END"}, {{1, E, "unknown protocol \"ZMODEN\""}}},
        {"protocol from a variable nothing sets",
         {"PROTOCOL zmodem", "END"},
         {{1, W, "variable ZMODEM is read before any INPUT"}, {1, E, "PROTOCOL names the variable ZMODEM"}}},
        {"upload without protocol", {"UPLOAD \"a.txt\"", "END"}, {{1, E, "UPLOAD in a script without PROTOCOL"}}},
        {"argument on END", {"END now"}, {{1, W, "END takes no argument: \"now\" is ignored"}}},
        {"commas in a number without a count",
         {"TIMEOUT 5", "DIAL \"555,1234\"", "END"},
         {{2, W, "DIAL has no closing quote"}, {2, W, "needs an attempt count after it"}}},
        {"no END", {"SEND \"bye\""}, {{1, W, "the run can go past the last line without END"}}},
        {"the lines after an error are checked as if it were fixed",
         {"SNED \"x\"", "WAITFOR \"y\"", "END"},
         {{1, E, "(did you mean SEND?)"}, {2, W, "WAITFOR can run before any TIMEOUT line"}}},
    };
    for (const FaultCase& c : cases) {
        // Each script is checked from its text alone; nothing is run.
        const std::vector<ScriptFinding> findings = CheckScript(Lines(c.script));
        // The count is asserted first so the indexed comparisons below stay in range. A wrong
        // count ends the test at that case.
        ASSERT_EQ(findings.size(), c.findings.size()) << c.name << "\n" << Described(findings);
        for (size_t i = 0; i < findings.size(); ++i) {
            EXPECT_EQ(findings[i].line, c.findings[i].line) << c.name << "\n" << Described(findings);
            EXPECT_EQ(findings[i].severity, c.findings[i].severity) << c.name << "\n" << Described(findings);
            // A finding matches when its message contains the expected part.
            EXPECT_NE(findings[i].message.find(c.findings[i].message), std::string::npos) << c.name << "\n"
                                                                                          << Described(findings);
        }
    }
}

// Scripts that are valid in the language, however unusual, must give no finding at all, not even a
// warning.
TEST(ScriptCheck, WhatTheLanguageAcceptsIsNoError) {
    const std::vector<std::vector<std::string>> scripts = {
        // Lower case keywords, a label named without its colon, jumps back to a label
        // before the wait, a DIAL count after a number with commas.
        {"timeout 60", "on_timeout_goto RETRY", ":RETRY", "dial \"555,1234\",3", "waitfor \"ok\"", "end"},
        // INPUT, KEEPCASE, then the variable in use.
        {"TIMEOUT 60", "INPUT \"Password:\", SECRET1, KEEPCASE", "WAITFOR \"Password:\"", "SEND SECRET1", "END"},
        // A jump over END reaches the lines after it.
        {"TIMEOUT 5", "ON_TIMEOUT_GOTO :T", "WAITFOR \"x\"", "END", ":T", "HANGUP", "END"},
        // Line ends of every kind, no end after the last line.
        {"TIMEOUT 5\rWAITFOR \"a\"\nSEND \"b^M\"\r\nEND"},
    };
    for (const auto& script : scripts) {
        const std::vector<ScriptFinding> findings = CheckScript(Lines(script));
        EXPECT_TRUE(findings.empty()) << Lines(script) << Described(findings);
    }
    // An empty script gives nothing, not even the warning about a missing END.
    EXPECT_TRUE(CheckScript("").empty());
}

// Scripts the recorder writes from one trace, plain and guarded, must pass the check untouched.
TEST(ScriptCheck, RecordedScriptsCheckClean) {
    for (const bool guarded : {false, true}) {
        // TraceList is shared library state. It is cleared before each round and after the test so
        // no entries leak into other tests.
        TraceList.clear();
        ScriptTrace("PORT", "2");
        ScriptTrace("TIMEOUT", "60");
        ScriptTrace("ON_TIMEOUT_GOTO", ":TIMEOUT");
        ScriptTrace("SETTINGS", "9600,N,8,1");
        ScriptTrace("DIAL", "555-1234, 3");
        // The name echoes back in capitals and the password does not, which makes the guarded
        // script ask for the password with an INPUT.
        ScriptTraceIn("CONNECT\r\nName? ");
        ScriptTraceOut("joe\r");
        ScriptTraceIn("JOE\r\nPassword: ");
        ScriptTraceOut("Sesame7\r");
        ScriptTraceIn("\r\nMenu> ");
        ScriptTrace("HANGUP", "");
        RecordingOptions options;
        options.guarded = guarded;
        // RecordedScriptLines builds its lines straight from TraceList, with no recording started.
        const std::vector<ScriptFinding> findings = CheckScript(Lines(RecordedScriptLines(options)));
        EXPECT_TRUE(findings.empty()) << (guarded ? "guarded\n" : "plain\n") << Lines(RecordedScriptLines(options))
                                      << Described(findings);
    }
    TraceList.clear();
}

// Every script shown in a manual page, as a reader would copy it, checks clean; one
// shown with the findings it gives (the block after it) gives exactly those.
TEST(ScriptCheck, TheManualsExamplesCheckAsShown) {
    // The manual pages are read from the source tree this variable names. Without it the test is
    // skipped rather than failed.
    const char* source = std::getenv("ZORV_SOURCE_DIR");
    if (!source) GTEST_SKIP() << "ZORV_SOURCE_DIR is not set";
    int clean = 0, faulty = 0;
    for (const char* page : {"doc/man/zorvscript.5.scd", "doc/man/zorvscript.1.scd", "doc/man/zorvterm.1.scd"}) {
        std::ifstream in(std::string(source) + "/" + page);
        ASSERT_TRUE(in) << page;
        std::vector<std::string> blocks;
        std::string line;
        bool inBlock = false;
        // A line starting with ``` opens or closes a block. An opening one starts a new entry, and
        // the lines in between are collected, each ended by \n.
        while (std::getline(in, line)) {
            if (line.rfind("```", 0) == 0) {
                if (!inBlock) blocks.emplace_back();
                inBlock = !inBlock;
            } else if (inBlock) {
                blocks.back() += line + "\n";
            }
        }
        for (size_t i = 0; i < blocks.size(); ++i) {
            // A block is a script when it holds an END line.
            if (("\n" + blocks[i]).find("\nEND\n") == std::string::npos) continue;
            std::string described;
            for (const ScriptFinding& finding : CheckScript(blocks[i]))
                described += FormatFinding("demo.scr", finding) + "\n";
            // A script whose next block starts with "demo.scr:" is a shown example of findings.
            // Its formatted findings must equal that block exactly, in order, one line each.
            if (i + 1 < blocks.size() && blocks[i + 1].rfind("demo.scr:", 0) == 0) {
                ++faulty;
                EXPECT_EQ(described, blocks[i + 1]) << page << "\n" << blocks[i];
            } else {
                ++clean;
                EXPECT_EQ(described, "") << page << "\n" << blocks[i];
            }
        }
    }
    // At least two clean examples and exactly one faulty one must be found over the three pages. A
    // page that loses its examples or its fence marks therefore fails here.
    EXPECT_GE(clean, 2);
    EXPECT_EQ(faulty, 1);
}

}  // namespace
}  // namespace zorv::test
