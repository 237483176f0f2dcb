#pragma once
// The checks a comm-control operation starts with, before it touches anything, in one
// place for every operation of the library.
#include "modem/CommControl.h"

namespace zorv {

// Reading CommPort is the library's test that the control can be used at all: false,
// with LastResult -105, when it raises an error. With `portOpen`, the port's open state
// is read under the same trap (the operations that open or reopen the port themselves).
bool ControlUsable(CommControl& comm, bool* portOpen = nullptr);

// ControlUsable, and the port must be open (else LastResult -104). Returns whether the
// control can be used.
bool OpeningChecks(CommControl& comm);

}  // namespace zorv
