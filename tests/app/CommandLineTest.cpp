#include <gtest/gtest.h>

#include <QString>
#include <QVariant>
#include <algorithm>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/GetFileService.h"

namespace zorv {
namespace {

// Options come only before the fields; from the first field on everything is data.
TEST(CommandLine, OptionsComeOnlyBeforeTheFields) {
    using Action = ProgramOptions::Action;
    const struct {
        std::vector<std::string> args;
        Action action;
        std::string fields;  // with Run
        std::string logFile;
        std::string wrong;
    } cases[] = {
        {{"u", "p", "f"}, Action::Run, "u p f", "", ""},
        {{"--help"}, Action::Help, "", "", ""},
        {{"-h", "u", "p", "f"}, Action::Help, "", "", ""},
        {{"--version"}, Action::Version, "", "", ""},
        {{"--log", "s.log", "u", "p", "f", "1"}, Action::Run, "u p f 1", "s.log", ""},
        {{"--log", "s.log", "--", "--help", "p", "f"}, Action::Run, "--help p f", "s.log", ""},
        {{"--", "-h", "--version", "--log"}, Action::Run, "-h --version --log", "", ""},
        // Fields that read like options are data once the fields began.
        {{"u", "--help", "-h"}, Action::Run, "u --help -h", "", ""},
        {{"-x", "--log", "f"}, Action::Run, "-x --log f", "", ""},
        {{"--bogus", "u", "p", "f"}, Action::Wrong, "", "", "unknown option --bogus"},
        {{"--log"}, Action::Wrong, "", "", "--log needs a file"},
        {{"--log", "s.log"}, Action::Run, "", "s.log", ""},
        {{}, Action::Run, "", "", ""},
        // Service mode takes no fields (GetFile brings them).
        {{"--service"}, Action::Run, "", "", ""},
        {{"--log", "s.log", "--service"}, Action::Run, "", "s.log", ""},
        {{"--service", "u", "p", "f"}, Action::Wrong, "", "", "--service takes no user fields"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> storage = {"zorvdial"};
        storage.insert(storage.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        for (std::string& arg : storage) argv.push_back(arg.data());
        const int argc = static_cast<int>(argv.size());
        argv.push_back(nullptr);
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const ProgramOptions options = ReadProgramOptions(argc, argv.data());
        EXPECT_EQ(options.action, c.action);
        EXPECT_EQ(options.logFile, c.logFile);
        EXPECT_EQ(options.wrong, c.wrong);
        EXPECT_EQ(options.service, std::find(c.args.begin(), c.args.end(), "--service") != c.args.end());
        if (c.action == Action::Run) {
            EXPECT_EQ(FieldText(argc, argv.data(), options.firstField), c.fields);
        }
    }
}

TEST(CommandLine, SplitsFieldsAtSingleSpaces) {
    const struct {
        const char* arguments;
        const char* user;
        const char* password;
        const char* file;
        bool lastNameIsPassword;
        bool complete;
    } cases[] = {
        {"alice secret FILES.ZIP", "alice", "secret", "FILES.ZIP", false, true},
        {"alice secret FILES.ZIP 1", "alice", "secret", "FILES.ZIP", true, true},
        {"alice secret FILES.ZIP 0", "alice", "secret", "FILES.ZIP", false, true},
        {"alice secret FILES.ZIP yes", "alice", "secret", "FILES.ZIP", false, true},
        {"alice secret FILES.ZIP 0.4", "alice", "secret", "FILES.ZIP", false, true},
        {"alice secret FILES.ZIP 0.5", "alice", "secret", "FILES.ZIP", false, true},  // half goes to even 0
        {"alice secret FILES.ZIP 0.6", "alice", "secret", "FILES.ZIP", true, true},
        {"alice secret FILES.ZIP 1.5", "alice", "secret", "FILES.ZIP", true, true},
        // The number reader skips the blank between a fourth and fifth word: "1 2" is 12.
        {"alice secret FILES.ZIP 1 2", "alice", "secret", "FILES.ZIP", true, true},
        {"alice secret FILES.ZIP 0 0", "alice", "secret", "FILES.ZIP", false, true},
        // Two spaces leave the password empty; the rest shifts one field on.
        {"alice  secret FILES.ZIP", "alice", "", "secret", false, false},
        // One word is taken as the file name, two as user name and file name.
        {"FILES.ZIP", "", "", "FILES.ZIP", false, false},
        {"alice FILES.ZIP", "alice", "", "FILES.ZIP", false, false},
        {"", "", "", "", false, false},
        {"alice secret ", "alice", "secret", "", false, false},
    };
    for (const auto& c : cases) {
        const CommandLineFields f = SplitCommandLine(c.arguments);
        SCOPED_TRACE(c.arguments);
        EXPECT_EQ(f.userName, c.user);
        EXPECT_EQ(f.userPassword, c.password);
        EXPECT_EQ(f.downloadFile, c.file);
        EXPECT_EQ(f.passwordAsLastName, c.lastNameIsPassword);
        EXPECT_EQ(f.Complete(), c.complete);
    }
}

TEST(CommandLine, ArgumentTextJoinsArgumentsWithSingleSpaces) {
    char prog[] = "zorvdial", a[] = "alice", empty[] = "", b[] = "FILES.ZIP";
    char* argv[] = {prog, a, empty, b};
    // An empty argument leaves two spaces, so the password field comes out empty.
    EXPECT_EQ(ArgumentText(4, argv), "alice  FILES.ZIP");
    EXPECT_EQ(ArgumentText(1, argv), "");
}

// A name reaches the program as the locale's (UTF-8) bytes on the command line and as
// a QString through GetFile; both routes give the same single-byte text.
TEST(CommandLine, ArgumentsAreReadInTheLocalesEncodingAsGetFileReadsItsText) {
    const struct {
        const char* utf8;
        std::string text;
    } cases[] = {
        {"FILES.ZIP", "FILES.ZIP"},
        {"\xC3\x9C"
         "ber.zip",
         "\xDC"
         "ber.zip"},
        // A character the code page lacks becomes "?" either way.
        {"\xC5\x81\xC3\xB3"
         "d\xC5\xBA.zip",
         "?\xF3"
         "d?.zip"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        char prog[] = "zorvdial";
        std::string file = c.utf8;
        char* argv[] = {prog, file.data()};
        EXPECT_EQ(ArgumentText(2, argv), c.text);
        EXPECT_EQ(VariantText(QVariant(QString::fromUtf8(c.utf8))), c.text);
    }
}

}  // namespace
}  // namespace zorv
