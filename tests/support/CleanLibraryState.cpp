/*
 * Resets the cancel flag, carried-over wait text, last result and recording trace to their idle
 * values.
 */
#include "tests/support/CleanLibraryState.h"

#include "modem/LineWait.h"
#include "script/results/RecordingTrace.h"
#include "script/results/ResultCodes.h"

namespace zorv::test {

void CleanLibraryState::Clear() {
    CancelRequested = 0;
    WaitCarryOver.clear();
    SETRESULT(RC_NONE);
    RecordingActive = 0;
    TraceList.clear();
}

}  // namespace zorv::test
