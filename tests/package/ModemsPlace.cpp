// Loads MODEMS.DAT from the places the programs look in and prints where it was found
// and how many modems it holds. The package check runs it from an installed bin/.
#include <cstdio>

#include "config/ModemDatabase.h"

int main() {
    zorv::ModemDatabase database;
    if (!database.Load()) return 1;
    std::printf("%s %d\n", database.DatabasePath().c_str(), database.ModemCount());
    return 0;
}
