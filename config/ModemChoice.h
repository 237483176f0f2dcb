#pragma once
// Choosing the modem of a comm control: storing a MODEMS.DAT record as the control's
// modem (what the modem database window does when the user confirms a choice), and
// proposing the record that best fits what a modem says of itself (its answer to ATI).
#include <string>
#include <vector>

#include "modem/ModemRecord.h"

namespace zorv {

// Writes the record's number, name, speed and command and response strings into the
// control's [Modem_TAG] section of the INI file. False when a key could not be written.
bool StoreModemChoice(const std::string& tag, const ModemRecord& record);

// The index in `records` of the live record whose make and model share the most telling
// words with `identity` (a modem's answer to ATI, any number of lines), -1 when none
// shares one. Words are runs of letters and digits, letter case ignored; a word found in
// many records ("Modem", "Generic") tells less than a rare one (a model name, a speed),
// and words every modem answer may hold ("MODEM", "OK", "FAX", "DATA", "BAUD") tell
// nothing. Of records that score the same, the one with fewer words left unmatched wins,
// then the first in file order.
int ClosestModemRecord(const std::string& identity, const std::vector<ModemRecord>& records);

}  // namespace zorv
