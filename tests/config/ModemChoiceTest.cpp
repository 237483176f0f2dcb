#include <gtest/gtest.h>

#include "config/ModemCatalogSource.h"
#include "config/ModemChoice.h"
#include "util/TextUtils.h"

namespace zorv {
namespace {

std::vector<ModemRecord> Catalogue() {
    const std::string source =
        "Make=Generic\nModel=Generic 56K Modem\nHighestBaud=115200\nInit=AT&F^M\n\n"
        "Make=Hayes\nModel=Hayes Smartmodem 2400\nHighestBaud=2400\nInit=AT&F^M\n\n"
        "Make=U.S. Robotics\nModel=Sportster 14400 Fax\nHighestBaud=38400\nInit=AT&F1^M\n\n"
        "Make=U.S. Robotics\nModel=Courier V.Everything\nHighestBaud=115200\nInit=AT&F1^M\n\n"
        "Make=ZyXEL\nModel=U-1496E\nHighestBaud=38400\nInit=AT&F^M\n\n"
        "Make=Boca Research\nModel=Boca 14400 Modem\nHighestBaud=38400\nInit=AT&F^M\n\n"
        "Make=Null Modem\nModel=Null Modem\nHighestBaud=115200\nInit=\n";
    const CatalogParseResult parsed = ParseModemCatalog(source, "modems.txt");
    EXPECT_EQ(parsed.error, "");
    return parsed.records;
}

std::string ModelOf(const std::vector<ModemRecord>& records, int index) {
    return index < 0 ? "(none)" : TrimBlanks(records[static_cast<size_t>(index)].ModemName.Text());
}

TEST(ClosestModemRecord, ProposesTheRecordWhoseTellingWordsTheAnswerHolds) {
    const std::vector<ModemRecord> records = Catalogue();
    const struct {
        const char* said;
        const char* model;
    } cases[] = {
        // ATI answers as modems give them, echo and OK included.
        {"ATI\r\r\nU.S. Robotics Sportster 14,400 Fax\r\n\r\nOK\r\n", "Sportster 14400 Fax"},
        {"USRobotics Courier V.Everything\r\nOK", "Courier V.Everything"},
        {"ATI3\r\nHayes Smartmodem 2400 v1.2\r\nOK", "Hayes Smartmodem 2400"},
        {"zyxel u-1496e v4.10", "U-1496E"},
        // A speed many records share tells less than a model name only one has.
        {"14400 Sportster", "Sportster 14400 Fax"},
        // Equal scores: the record with fewer words left over.
        {"U.S. Robotics", "Sportster 14400 Fax"},
        // Nothing telling: no proposal rather than a guess.
        {"ZORV Network Modem\r\nOK", "(none)"},
        {"OK", "(none)"},
        {"", "(none)"},
    };
    for (const auto& c : cases) EXPECT_EQ(ModelOf(records, ClosestModemRecord(c.said, records)), c.model) << c.said;
}

TEST(ClosestModemRecord, PassesOverDeletedRecords) {
    std::vector<ModemRecord> records = Catalogue();
    records[4].Deleted = -1;  // ZyXEL U-1496E
    EXPECT_EQ(ModelOf(records, ClosestModemRecord("ZyXEL 1496E", records)), "(none)");
    EXPECT_EQ(ClosestModemRecord("Hayes", {}), -1);
}

}  // namespace
}  // namespace zorv
