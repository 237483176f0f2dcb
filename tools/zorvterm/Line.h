#pragma once
// Which line the terminal opens: port N of the port table, a serial device named on
// the command line, or (neither given) the network modem, so a number or host:port can
// be dialled with no set-up.
#include <memory>
#include <optional>
#include <string>

#include "platform/comm/PortComm.h"

namespace zorv::term {

struct LineChoice {
    std::optional<int> port;
    std::string device;
    std::string settings = "115200,N,8,1";
};

// The control for the choice, its port number set (a device or the network modem gets
// the table's number for it when the table has one, so a recorded script's PORT line
// finds the same line again), not yet open. `name` says what the line is, for the user.
std::unique_ptr<PortComm> MakeLine(const LineChoice& choice, std::string& name);

// Runs the library's port search, asks the first modem found to identify itself and
// offers the closest modem of the database (from `database`, "" for the usual places)
// to store as the modem of that port. Questions are asked on standard input. Returns
// the exit status.
int FindModem(const std::string& settings, const std::string& database);

}  // namespace zorv::term
