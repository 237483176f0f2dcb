#include "modem/PortChecks.h"

#include "script/results/ResultCodes.h"
#include "util/Error.h"

namespace zorv {

bool ControlUsable(CommControl& comm, bool* portOpen) {
    try {
        (void)comm.CommPort();
        if (portOpen) *portOpen = comm.PortOpen();
    } catch (const Error&) {
        SETRESULT(RC_NO_COMM_CONTROL);
        return false;
    }
    return true;
}

bool OpeningChecks(CommControl& comm) {
    if (!ControlUsable(comm)) return false;
    if (!comm.PortOpen()) {
        SETRESULT(RC_PORT_NOT_OPEN);
        return false;
    }
    return true;
}

}  // namespace zorv
