#include "script/results/RecordingTrace.h"

#include "util/EventPump.h"

namespace zorv {

int16_t RecordingActive = 0;
std::vector<TraceEntry> TraceList;

void ScriptTrace(const std::string& tag, const std::string& text) { TraceList.push_back({tag, text, TimeOfDay()}); }

void ScriptTraceOut(const std::string& text) {
    if (RecordingActive != 0) ScriptTrace("OUT", text);
}

void ScriptTraceIn(const std::string& text) {
    if (RecordingActive != 0) ScriptTrace("IN", text);
}

}  // namespace zorv
