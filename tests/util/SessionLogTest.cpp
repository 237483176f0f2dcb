// The session log: its line form, the traffic a line at a time, and secrets masked
// however the text reaches it.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "util/SessionLog.h"

namespace zorv::test {
namespace {

struct LogFile {
    QTemporaryDir dir;
    std::string path = dir.filePath("session.log").toStdString();
    SessionLog log;

    LogFile() {
        std::string why;
        EXPECT_TRUE(log.Open(path, why)) << why;
    }
    // The lines written so far, without their timestamps.
    std::vector<std::string> Lines() const {
        std::ifstream in(path);
        std::vector<std::string> lines;
        const std::regex stamp(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} (.*)$)");
        for (std::string line; std::getline(in, line);) {
            std::smatch match;
            EXPECT_TRUE(std::regex_match(line, match, stamp)) << line;
            lines.push_back(match[1]);
        }
        return lines;
    }
};

TEST(SessionLog, TrafficIsWrittenALineAtATimeAsItHappensWithControlsVisible) {
    LogFile file;
    file.log.Write("status", "Dialing 555-9678");
    file.log.Sent("ATDT", 4);
    file.log.Sent("5559678\r", 8);
    file.log.Received("\r\nCONN", 6);
    // Written at once: a reader (tail -f) sees each line without waiting for the end.
    EXPECT_EQ(file.Lines(), (std::vector<std::string>{"status Dialing 555-9678", "> ATDT5559678^M", "< ^M^J"}));
    file.log.Received("ECT 2400\r\nPassword: ", 20);
    file.log.Sent("x", 1);  // the prompt is written before the answer to it
    file.log.Write("transfer", "file \x1b]0;A\x07.ZIP (12 bytes)");
    file.log.Received("tail", 4);
    file.log.Close();
    EXPECT_EQ(file.Lines(),
              (std::vector<std::string>{"status Dialing 555-9678", "> ATDT5559678^M", "< ^M^J", "< CONNECT 2400^M^J",
                                        "< Password: ", "> x", "transfer file ^[]0;A^G.ZIP (12 bytes)", "< tail"}));
}

TEST(SessionLog, ASecretNeverReachesTheLogHoweverItArrives) {
    LogFile file;
    file.log.AddSecret("s3cr3t");
    file.log.AddSecret("S3CR3T-LONGER");  // a secret holding another is masked whole
    file.log.AddSecret("");               // nothing to mask
    // Sent one character at a time, as a slow SEND would.
    for (char c : std::string("s3cr3t\r")) file.log.Sent(&c, 1);
    file.log.Received("echo s3c", 8);
    file.log.Received("r3t and s3cr3ts3cr3t\r\n", 22);
    file.log.Write("status", "Sending S3CR3T-LONGER");
    file.log.Close();
    EXPECT_EQ(file.Lines(), (std::vector<std::string>{"> ********^M", "< echo ******** and ****************^M^J",
                                                      "status Sending ********"}));
}

TEST(SessionLog, ClosedItWritesNothingAndAnUnwritablePathIsRefused) {
    SessionLog log;
    log.Write("status", "nowhere");
    log.Sent("x\r", 2);
    std::string why;
    EXPECT_FALSE(log.Open("/nonexistent-folder/session.log", why));
    EXPECT_FALSE(why.empty());
    EXPECT_FALSE(log.IsOpen());
}

}  // namespace
}  // namespace zorv::test
