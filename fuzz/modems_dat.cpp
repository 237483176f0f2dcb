// MODEMS.DAT of any content: loading, the make chains, a record decoded and encoded
// again, and packing (which keeps every live record).
#include "config/ModemDatabase.h"
#include "fuzz/FuzzSupport.h"
#include "tests/support/TestWorld.h"

#include <fstream>

using namespace zorv;
using namespace zorv::fuzz;

namespace {

constexpr size_t kRecordSize = kModemRecordSize;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    if (bytes.size() >= kRecordSize) {
        const std::string once = EncodeModemRecord(DecodeModemRecord(bytes));
        if (once.size() != kRecordSize) Fail("an encoded record is not 447 bytes");
        if (EncodeModemRecord(DecodeModemRecord(once)) != once) Fail("a record changed in a second round trip");
    }

    test::TestWorld world;  // message boxes are recorded, not shown
    ScratchFolder folder;
    std::ofstream(JoinPath(folder.Download(), kDatabaseFileName), std::ios::binary) << bytes;
    ModemDatabase database(folder.Download());
    if (!database.Load()) return 0;
    int live = 0;
    for (int n = 1; n <= database.ModemCount(); ++n) {
        const ModemRecord& record = database.Record(n);
        if (!IsLiveRecord(record)) continue;
        ++live;
        const std::string make = record.Make.Text();
        for (int r : database.MakeChain(n, make))
            if (r < 1 || r > database.ModemCount()) Fail("a make chain left the table");
        if (database.FirstRecordOfMake(make) == 0) Fail("a live record's make has no first record");
        (void)database.FindModelRecord(record.ModemName.Text());
    }
    if (!database.PackDatabase()) return 0;
    if (database.ModemCount() != live) Fail("packing changed the number of live records");
    folder.CheckContained();
    return 0;
}
