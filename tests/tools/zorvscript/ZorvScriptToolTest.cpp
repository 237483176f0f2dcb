// zorvscript run as a program against a BBS made here on the loopback network, through
// the network modem.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>

namespace zorv::test {
namespace {

// A one-call BBS: greets with a login prompt and, once `login` arrives, answers with
// `ready` (nothing when it is empty), then hangs up when told to. Telnet negotiation
// from the caller is ignored. Everything received is kept.
class LoopbackBbs {
public:
    // Binds a listening socket on the loopback address, reads back the port the system chose, then
    // starts Serve on its own thread. The thread is started last, so every member Serve reads is
    // already set when it runs.
    LoopbackBbs(std::string login, std::string ready, bool hangUpAfterReady)
        : login_(std::move(login)), ready_(std::move(ready)), hangUpAfterReady_(hangUpAfterReady) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system pick a free port; getsockname below reports which one, so
        // parallel runs never fight over a fixed number.
        address.sin_port = 0;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 1);
        // getsockname takes the buffer size in and writes the real address length back through
        // this variable.
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        // The port comes back in network byte order; ntohs turns it into the number written into
        // the script's DIAL line.
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    // Setting stop_ first makes WaitReadable give up within one 100 ms poll, so the join does not
    // sit out the full 30 s. The listener is closed only after the join, because Serve may still
    // be polling or accepting on it.
    ~LoopbackBbs() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        ::close(listener_);
    }
    // Used for the DIAL line and the phone book entries; it is valid as soon as the constructor
    // returns.
    int port() const { return port_; }
    // Everything the caller sent, once the call is over.
    std::string received() {
        // Joining first means received_ is no longer being appended to when it is copied. A second
        // call finds the thread already joined and just returns the same bytes.
        if (thread_.joinable()) thread_.join();
        return received_;
    }

private:
    // Polls in 100 ms slices for up to 30 s in all (300 slices), stopping early with false once
    // stop_ is set. Any event counts as readable, including a hangup; the recv that follows then
    // returns 0 or -1 and ends the call.
    bool WaitReadable(int fd) {
        for (int waited = 0; waited < 30000 && !stop_; waited += 100) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) return true;
        }
        return false;
    }
    // Serves exactly one call: the greeting, then reading until the caller closes, 30 s of
    // silence, stop_, or the answer when hangUpAfterReady_ is set. With nobody calling within 30 s
    // it returns without a call and received_ stays empty.
    void Serve() {
        if (!WaitReadable(listener_)) return;
        const int call = ::accept(listener_, nullptr, nullptr);
        if (call < 0) return;
        const std::string greeting = "Welcome to the test BBS\r\nlogin? ";
        ::send(call, greeting.data(), greeting.size(), MSG_NOSIGNAL);
        // The answer goes out at most once: the first time login_ shows up, not again for later
        // repeats of it.
        bool answered = false;
        char buffer[4096];
        while (WaitReadable(call)) {
            const ssize_t n = ::recv(call, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            received_.append(buffer, static_cast<size_t>(n));
            // The search runs over everything received so far, so a login split across two recv
            // chunks still matches, and telnet negotiation bytes in front of it do no harm. An
            // empty login_ would match at once.
            if (!answered && received_.find(login_) != std::string::npos) {
                answered = true;
                // An empty ready_ sends nothing. The time-out cases use this, so the script's
                // WAITFOR "ready>" never sees its prompt.
                if (!ready_.empty()) ::send(call, ready_.data(), ready_.size(), MSG_NOSIGNAL);
                // Leaving the loop closes the call right after the answer. That is the board
                // cutting off the case's DOWNLOAD.
                if (hangUpAfterReady_) break;
            }
        }
        ::close(call);
    }

    std::string login_;
    std::string ready_;
    bool hangUpAfterReady_;
    int listener_ = -1;
    int port_ = 0;
    // Atomic because the test thread writes it in the destructor while Serve reads it in
    // WaitReadable.
    std::atomic<bool> stop_ = false;
    // Written only by Serve; the test reads it through received(), after the join.
    std::string received_;
    std::thread thread_;
};

// Each case writes a script around its own login lines, runs zorvscript against a fresh
// LoopbackBbs, and checks the exit status, the end of standard output, standard error, and what
// the board received.
TEST(ZorvScriptTool, RunsAScriptThroughTheNetworkModem) {
    const char* binDir = std::getenv("ZORV_BIN_DIR");
    // The path is built even when binDir is null, so no std::string is made from a null pointer;
    // the next line decides whether to skip.
    const std::string tool = std::string(binDir ? binDir : "") + "/zorvscript";
    if (!binDir || ::access(tool.c_str(), X_OK) != 0) GTEST_SKIP() << "zorvscript is not built";

    struct Case {
        const char* name;
        bool portOption;         // --port 9, else the script's own PORT line
        std::string loginLines;  // how the script answers the login prompt
        std::string typed;       // what the terminal gets for INPUT lines
        std::string login;       // what the BBS waits for
        std::string ready;       // the BBS's answer to the login
        int exitCode;
        std::string lastLines;  // the end of standard output
        // The line after WAITFOR "ready>": a plain HANGUP, or a transfer for the download case.
        std::string afterReady = "HANGUP";
        bool bbsHangsUp = false;          // right after its answer to the login
        std::string failedLines = "END";  // after the time-out label
        std::string errorText = "";       // standard error must hold it
    };
    // Exit statuses seen here: 0 completed, 1 timed out, 5 the file did not come. In the INPUT
    // case "guest" is typed but the board waits for "GUEST\r", so the name is upper-cased; with
    // KEEPCASE, "Se7en" arrives as typed.
    const std::vector<Case> cases = {
        {"--port opens the network modem", true, "SEND \"guest^M\"", "", "guest\r", "Hello GUEST\r\nready> ", 0,
         "RESULT 5100 Script Completed\nLINENO 0\nLINETEXT \n"},
        {"the script's PORT line opens it, INPUT asks the terminal", false, "INPUT \"Login name?\", NAME\r\nSEND NAME",
         "guest\n", "GUEST\r", "ready> ", 0, "RESULT 5100 Script Completed\nLINENO 0\nLINETEXT \n"},
        {"a prompt that never comes", true, "SEND \"guest^M\"", "", "guest\r", "", 1,
         "LINENO 7\nLINETEXT WAITFOR \"ready>\"\n", "HANGUP", false, "END",
         "zorvscript: timed out at line 7 (WAITFOR \"ready>\")"},
        // As the recorder writes it: the password asked for and sent as typed, and a
        // time-out label that hangs up.
        {"a password kept as typed", true, "INPUT \"Password:\", PW, KEEPCASE\r\nSEND PW", "Se7en\n", "Se7en\r",
         "ready> ", 0, "RESULT 5100 Script Completed\nLINENO 0\nLINETEXT \n", "HANGUP", false, "HANGUP\r\nEND"},
        {"a time-out label that hangs up still ends as timed out", true, "SEND \"guest^M\"", "", "guest\r", "", 1,
         "RESULT 5100 Script Completed\nLINENO 7\nLINETEXT WAITFOR \"ready>\"\n", "HANGUP", false, "HANGUP\r\nEND",
         "zorvscript: timed out at line 7"},
        // The script goes on past a failed transfer to its END; the exit status says
        // that the file did not come.
        {"a download the board cuts off", true, "SEND \"guest^M\"", "", "guest\r", "ready> ", 5,
         "RESULT 5100 Script Completed\nLINENO 0\nLINETEXT \n", "PROTOCOL \"ZMODEM\"\r\nDOWNLOAD", true},
    };
    // Every iteration gets its own board, port, script and directory, so nothing a case received
    // or wrote carries over into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackBbs bbs(c.login, c.ready, c.bbsHangsUp);
        QTemporaryDir dir;
        const std::string script = dir.filePath("LOGIN.SCR").toStdString();
        {
            // Binary mode, so the "\r\n" line ends reach the script file exactly as written.
            std::ofstream out(script, std::ios::binary);
            out << (c.portOption ? "; opened by the caller\r\n" : "PORT 9\r\n") << "TIMEOUT 3\r\n"
                << "ON_TIMEOUT_GOTO :FAILED\r\n"
                << "DIAL \"127.0.0.1:" << bbs.port() << "\"\r\n"
                << "WAITFOR \"login?\"\r\n"
                << c.loginLines << "\r\n"
                << "WAITFOR \"ready>\"\r\n"
                << c.afterReady << "\r\nEND\r\n:FAILED\r\n"
                << c.failedLines << "\r\n";
        }
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Points zorvscript's configuration lookup at the case's empty directory; the later tests
        // put zorvdial/lines.INI under this same variable.
        env.insert("XDG_CONFIG_HOME", dir.path());
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(dir.path());  // where a download lands
        QStringList args;
        // With --port the script's first line is only a comment; without it, "PORT 9" in the
        // script must open the same network modem.
        if (c.portOption)
            args << "--port"
                 << "9";
        args << QString::fromStdString(script);
        process.start(QString::fromStdString(tool), args);
        // The typed text feeds the INPUT lines through standard input. Closing the channel gives
        // end of file, so a script that asks for more input than was given does not wait forever.
        process.write(c.typed.c_str());
        process.closeWriteChannel();
        ASSERT_TRUE(process.waitForFinished(60000)) << "zorvscript did not end";
        const std::string out = process.readAllStandardOutput().toStdString();
        const std::string err = process.readAllStandardError().toStdString();
        EXPECT_EQ(process.exitCode(), c.exitCode) << out << err;
        // Asserted first so the substr below never starts before the beginning; out.size() -
        // lastLines.size() would wrap around as size_t.
        ASSERT_GE(out.size(), c.lastLines.size()) << out << err;
        EXPECT_EQ(out.substr(out.size() - c.lastLines.size()), c.lastLines) << err;
        // Every case dials the loopback board, so the dialing message must always appear.
        EXPECT_NE(err.find("Script: Dialing 127.0.0.1:"), std::string::npos) << err;
        // An empty errorText is found at position 0, so this check only bites in the cases that
        // set one.
        EXPECT_NE(err.find(c.errorText), std::string::npos) << err;
        // Checks both directions: "timed out at line" appears when, and only when, the exit status
        // is 1.
        EXPECT_EQ(err.find("timed out at line") != std::string::npos, c.exitCode == 1) << err;
        // received() joins the board's thread. The call is already over, since zorvscript hung up
        // or exited.
        EXPECT_NE(bbs.received().find(c.login), std::string::npos);
    }
}

// Ctrl-C reaches a script that sleeps in a wait on a silent line: the wait ends at once
// as canceled, and so does the run.
TEST(ZorvScriptTool, CtrlCCancelsAWaitOnASilentLine) {
    const char* binDir = std::getenv("ZORV_BIN_DIR");
    const std::string tool = std::string(binDir ? binDir : "") + "/zorvscript";
    if (!binDir || ::access(tool.c_str(), X_OK) != 0) GTEST_SKIP() << "zorvscript is not built";
    // The login "never sent" never arrives, so after its greeting the board stays silent until
    // zorvscript gives up or the test ends.
    LoopbackBbs bbs("never sent", "", false);
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("zorvdial"));
    // The shared file makes port 5 the network modem and maps 5551234 to this board. The script
    // dials "555-1234", so the dash must not stop the lookup, or WAITFOR "login?" would never
    // pass.
    std::ofstream(dir.filePath("zorvdial/lines.INI").toStdString(), std::ios::binary)
        << "[Ports]\r\n5=net\r\n[PhoneBook]\r\n5551234=127.0.0.1:" << bbs.port() << ",raw\r\n";
    const std::string script = dir.filePath("WAIT.SCR").toStdString();
    // TIMEOUT 60 is far beyond the 10 s allowed after the signal, so an end in time shows the
    // cancel rather than a time-out.
    std::ofstream(script, std::ios::binary) << "TIMEOUT 60\r\nDIAL \"555-1234\"\r\nWAITFOR \"login?\"\r\n"
                                               "WAITFOR \"nothing like this\"\r\nEND\r\n";
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", dir.path());
    process.setProcessEnvironment(env);
    process.start(QString::fromStdString(tool), {"--port", "5", QString::fromStdString(script)});
    std::string err;
    // Collects standard error in 50 ms steps, for up to 30 s, until the progress line of the
    // second wait appears. Only then is the script known to be asleep in that wait, ready for the
    // signal.
    for (int waited = 0; err.find("Waiting For nothing like this") == std::string::npos && waited < 30000;
         waited += 50) {
        process.waitForReadyRead(50);
        err += process.readAllStandardError().toStdString();
    }
    ASSERT_NE(err.find("Waiting For nothing like this"), std::string::npos) << err;
    ::kill(static_cast<pid_t>(process.processId()), SIGINT);
    ASSERT_TRUE(process.waitForFinished(10000)) << "zorvscript did not end";
    const std::string out = process.readAllStandardOutput().toStdString();
    EXPECT_EQ(process.exitCode(), 1) << out;
    // The cancel result must name the wait that was running when the signal came.
    EXPECT_NE(out.find("RESULT -102"), std::string::npos) << out;
    EXPECT_NE(out.find("LINETEXT WAITFOR \"nothing like this\""), std::string::npos) << out;
}

// A board that sends one file with lrzsz's sz as soon as it is called, at about
// 200 KB/s so that a transfer is still running when the caller is interrupted. It
// keeps everything the caller sent.
class LoopbackSz {
public:
    // Sets up the listener the same way as LoopbackBbs; sin_port stays 0 from the value
    // initialization, so the system picks the port here too.
    explicit LoopbackSz(std::string file) : file_(std::move(file)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 1);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~LoopbackSz() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        ::close(listener_);
    }
    int port() const { return port_; }
    // Read by the test thread while Serve adds to it, which is why forwarded_ is atomic.
    size_t forwarded() const { return forwarded_; }
    // Everything the caller sent, once the call is over.
    std::string received() {
        if (thread_.joinable()) thread_.join();
        return received_;
    }

private:
    // Waits for one caller, starts sz on a pair of pipes, then relays in both directions: caller
    // bytes into sz's standard input, sz's output to the caller.
    void Serve() {
        pollfd p{listener_, POLLIN, 0};
        // The loop has no body: it polls the listener in 100 ms steps and ends on a connection,
        // stop_, a poll error, or after 30 s.
        for (int waited = 0; waited < 30000 && !stop_ && ::poll(&p, 1, 100) == 0; waited += 100) {
        }
        // A non-blocking call socket means recv never blocks; poll alone decides when there is
        // something to read.
        const int call = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK);
        if (call < 0) return;
        // toSz carries the caller's bytes to sz's standard input; fromSz carries sz's standard
        // output back to the caller.
        int toSz[2], fromSz[2];
        if (::pipe(toSz) != 0 || ::pipe(fromSz) != 0) return;
        const pid_t sz = ::fork();
        // In the child, the pipe ends become standard input and output, and sz sends the file
        // quietly (-q) in binary mode (-b). Status 127 is what is left if the exec fails.
        if (sz == 0) {
            ::dup2(toSz[0], 0);
            ::dup2(fromSz[1], 1);
            ::close(toSz[1]);
            ::close(fromSz[0]);
            ::execlp("sz", "sz", "-q", "-b", file_.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(toSz[0]);
        ::close(fromSz[1]);
        char buffer[1024];
        // Once sz's output has ended, its pipe is no longer polled (events 0), so its hangup
        // cannot wake every poll.
        bool szOpen = true;
        // The relay ends on stop_, when the caller closes, or after 6000 idle polls of 5 ms each,
        // about 30 s with no traffic either way.
        for (int idle = 0; idle < 6000 && !stop_;) {
            pollfd fds[2] = {{call, POLLIN, 0}, {fromSz[0], static_cast<short>(szOpen ? POLLIN : 0), 0}};
            if (::poll(fds, 2, 5) == 0) {
                ++idle;
                continue;
            }
            // Any traffic resets the idle count, so a slow but steady transfer never times out.
            idle = 0;
            if (fds[0].revents != 0) {
                const ssize_t n = ::recv(call, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                received_.append(buffer, static_cast<size_t>(n));
                // This is a blocking pipe write, and its result is deliberately ignored.
                [[maybe_unused]] const ssize_t w = ::write(toSz[1], buffer, static_cast<size_t>(n));
            }
            if (szOpen && fds[1].revents != 0) {
                const ssize_t n = ::read(fromSz[0], buffer, sizeof buffer);
                // sz has closed its output; relaying from the caller goes on until the caller
                // closes or the idle limit is reached.
                if (n <= 0) {
                    szOpen = false;
                    continue;
                }
                ::send(call, buffer, static_cast<size_t>(n), MSG_NOSIGNAL);
                forwarded_ += static_cast<size_t>(n);
                // At most 1024 bytes per 5 ms pause caps the rate near 1024 / 0.005 s ≈ 200 KB/s,
                // which keeps the 2 MiB transfer running for about ten seconds.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        ::close(call);
        ::close(toSz[1]);
        ::close(fromSz[0]);
        ::kill(sz, SIGKILL);
        ::waitpid(sz, nullptr, 0);
    }

    std::string file_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_ = false;
    // Atomic because the test polls forwarded() while the transfer is still running.
    std::atomic<size_t> forwarded_ = 0;
    std::string received_;
    std::thread thread_;
};

// One Ctrl-C while a DOWNLOAD runs cancels the transfer then, not once the file is in:
// the board gets the ZMODEM cancel, the part received stays for a resume, and the run
// ends with the cancel result.
TEST(ZorvScriptTool, CtrlCCancelsARunningDownload) {
    const char* binDir = std::getenv("ZORV_BIN_DIR");
    const std::string tool = std::string(binDir ? binDir : "") + "/zorvscript";
    if (!binDir || ::access(tool.c_str(), X_OK) != 0) GTEST_SKIP() << "zorvscript is not built";
    // The board needs lrzsz's sz on the PATH; without it the test is skipped, not failed.
    if (std::system("command -v sz >/dev/null 2>&1") != 0) GTEST_SKIP() << "sz is not installed";
    QTemporaryDir boardDir, dir;
    const std::string file = boardDir.filePath("big.bin").toStdString();
    {
        // A fixed seed gives the same pseudo-random 2 MiB on every run.
        std::mt19937 random(3);
        std::string data;
        // 2 * 1024 * 1024 = 2,097,152 bytes, about ten seconds at the board's rate, so the
        // transfer is certain to be mid-way at the signal.
        for (int i = 0; i < 2 * 1024 * 1024; ++i) data += static_cast<char>(random() & 0xff);
        std::ofstream(file, std::ios::binary) << data;
    }
    LoopbackSz board(file);
    QDir().mkpath(dir.filePath("zorvdial"));
    std::ofstream(dir.filePath("zorvdial/lines.INI").toStdString(), std::ios::binary)
        << "[Ports]\r\n5=net\r\n[PhoneBook]\r\n5551234=127.0.0.1:" << board.port() << ",raw\r\n";
    const std::string script = dir.filePath("GET.SCR").toStdString();
    std::ofstream(script, std::ios::binary) << "TIMEOUT 30\r\nDIAL \"555-1234\"\r\nPROTOCOL \"ZMODEM\"\r\n"
                                               "DOWNLOAD\r\nEND\r\n";
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", dir.path());
    process.setProcessEnvironment(env);
    // The download lands here, as big.bin when complete or big.bin.part while partial.
    process.setWorkingDirectory(dir.path());
    process.start(QString::fromStdString(tool), {"--port", "5", QString::fromStdString(script)});
    // A tenth of the file on its way.
    for (int waited = 0; board.forwarded() < 200 * 1024 && waited < 60000; waited += 20) process.waitForFinished(20);
    // If the run ended before that much went out, its standard error shows why.
    ASSERT_GE(board.forwarded(), 200u * 1024) << process.readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(process.processId()), SIGINT);
    ASSERT_TRUE(process.waitForFinished(60000)) << "zorvscript did not end";
    const std::string out = process.readAllStandardOutput().toStdString();
    const std::string err = process.readAllStandardError().toStdString();
    EXPECT_NE(out.find("RESULT -102"), std::string::npos) << out << err;
    EXPECT_NE(out.find("LINETEXT DOWNLOAD"), std::string::npos) << out;
    EXPECT_EQ(process.exitCode(), 5) << out << err;  // the transfer did not complete
    // Five CAN bytes (Ctrl-X), the ZMODEM cancel, must be among what the caller sent to the board.
    EXPECT_NE(board.received().find(std::string(5, '\x18')), std::string::npos) << "no cancel reached the board";
    // The completed name must not exist; the partial file keeps some, but not all, of the
    // 2,097,152 bytes.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("big.bin")));
    const QFileInfo part(dir.filePath("big.bin.part"));
    EXPECT_TRUE(part.exists()) << err;
    EXPECT_GT(part.size(), 0);
    EXPECT_LT(part.size(), 2 * 1024 * 1024);
}

// The port table and phone book every program shares (lines.INI) serve zorvscript; a
// port table in zorvscript.INI, as each program had before, still wins over it. A dial
// the host refuses says why beside the busy line.
TEST(ZorvScriptTool, UsesThePortTableAndPhoneBookOfTheSharedFile) {
    const char* binDir = std::getenv("ZORV_BIN_DIR");
    const std::string tool = std::string(binDir ? binDir : "") + "/zorvscript";
    if (!binDir || ::access(tool.c_str(), X_OK) != 0) GTEST_SKIP() << "zorvscript is not built";
    // A loopback port that was bound and let go: nobody listens there.
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    // Binding to port 0 without listen reserves a free loopback port. Once the socket is closed, a
    // connect there is refused, which gives the busy-line case.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
    close(probe);
    const std::string refusing = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    struct Case {
        const char* what;
        std::string ownFile;  // zorvscript.INI, "" for none
        int exitCode;
        std::string said;  // found in standard error
    };
    // Sections override one by one. A PhoneBook-only zorvscript.INI still takes port 5=net from
    // the shared file and reaches the dial, while a Ports-only one leaves port 5 pointing at a
    // missing device, giving exit 3 and a list of its own ports.
    const std::vector<Case> cases = {
        {"shared file only", "", 0, "Script: Dialing 555-1234"},
        {"a port table of its own wins", "[Ports]\r\n5=/dev/zorv-no-such-device\r\n", 3,
         "zorvscript.INI:\n  5 /dev/zorv-no-such-device\n"},
        {"a phone book of its own wins", "[PhoneBook]\r\n5551234=" + refusing + ",raw\r\n", 1,
         "The Line is Busy (connection refused by " + refusing + ")\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // In the failing cases this board is never called; its destructor's stop_ ends the 30 s
        // accept wait at once.
        LoopbackBbs bbs("guest\r", "ready> ", false);
        QTemporaryDir dir;
        QDir().mkpath(dir.filePath("zorvdial"));
        std::ofstream(dir.filePath("zorvdial/lines.INI").toStdString(), std::ios::binary)
            << "[Ports]\r\n5=net\r\n[PhoneBook]\r\n5551234=127.0.0.1:" << bbs.port() << ",raw\r\n";
        if (!c.ownFile.empty())
            std::ofstream(dir.filePath("zorvdial/zorvscript.INI").toStdString(), std::ios::binary) << c.ownFile;
        const std::string script = dir.filePath("LOGIN.SCR").toStdString();
        std::ofstream(script, std::ios::binary) << "TIMEOUT 5\r\nDIAL \"555-1234\"\r\nWAITFOR \"login?\"\r\n"
                                                   "SEND \"guest^M\"\r\nWAITFOR \"ready>\"\r\nHANGUP\r\nEND\r\n";
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", dir.path());
        process.setProcessEnvironment(env);
        process.start(QString::fromStdString(tool), {"--port", "5", QString::fromStdString(script)});
        ASSERT_TRUE(process.waitForFinished(60000)) << "zorvscript did not end";
        const std::string err = process.readAllStandardError().toStdString();
        EXPECT_EQ(process.exitCode(), c.exitCode) << err;
        EXPECT_NE(err.find(c.said), std::string::npos) << err;
        // Only the successful case reaches the board, and received() waits for its call to end
        // first.
        if (c.exitCode == 0) {
            EXPECT_NE(bbs.received().find("guest\r"), std::string::npos);
        }
    }
}

TEST(ZorvScriptTool, CommandLineProblemsHaveTheirOwnExitStatus) {
    const char* binDir = std::getenv("ZORV_BIN_DIR");
    const std::string tool = std::string(binDir ? binDir : "") + "/zorvscript";
    if (!binDir || ::access(tool.c_str(), X_OK) != 0) GTEST_SKIP() << "zorvscript is not built";
    QTemporaryDir dir;
    const QString script = dir.filePath("S.SCR");
    std::ofstream(script.toStdString()) << "END\r\n";
    const QString broken = dir.filePath("BAD.SCR");
    std::ofstream(broken.toStdString()) << "TIMEOUT 5\r\nWIATFOR \"login?\"\r\nEND\r\n";
    const QString session = dir.filePath("CALL.LOG");
    std::ofstream(session.toStdString()) << "2026-12-12 23:48:01.500 < login? \n2026-12-12 23:48:03.000 > demo^M\n";
    const QString doubtful = dir.filePath("WARN.SCR");
    // A non-numeric TIMEOUT is only a warning: --check gives 1, not the 2 an error gives.
    std::ofstream(doubtful.toStdString()) << "TIMEOUT abc\r\nEND\r\n";
    struct Case {
        QStringList args;
        int exitCode;
        std::string output;  // found in standard output and error together
    };
    // Exit statuses: 2 for a command-line problem, 3 for a port that cannot be opened, 4 for a
    // script that cannot be read or has errors. Under --check they are 0 clean, 1 warnings, 2
    // errors or unreadable. The option may come after the scripts.
    const std::vector<Case> cases = {
        {{"--help"}, 0, "Exit status: 0"},
        {{}, 2, "no script given"},
        {{"--port", "x", script}, 2, "--port x: option value must be a number between 1 and 32767"},
        {{"--colour", script}, 2, "unknown option --colour"},
        {{"--port", "99", script}, 3, "port 99 cannot be opened"},
        {{"--port", "99", script}, 3, "lines.INI):\n  1 /dev/ttyS0"},  // the ports there are
        {{dir.filePath("NONE.SCR")}, 4, "cannot read"},
        {{dir.path()}, 4, "is a directory"},
        {{script}, 0, "RESULT 5100 Script Completed"},
        // A script with errors is refused before the port is even tried.
        {{"--port", "99", broken}, 4, "BAD.SCR:2: error: unknown command \"WIATFOR\" (did you mean WAITFOR?)"},
        {{"--check", script}, 0, ""},
        {{"--check", script, doubtful}, 1, "WARN.SCR:1: warning: TIMEOUT \"abc\" is not a number"},
        {{doubtful, broken, "--check"}, 2, "BAD.SCR:2: error:"},
        {{"--check", dir.filePath("NONE.SCR")}, 2, "NONE.SCR: error:"},
        // A replay needs a session log and a script without errors; it opens no port.
        {{"--replay", script, script}, 2, "S.SCR: no session log events in it"},
        {{"--replay", session, broken}, 2, "BAD.SCR:2: error: unknown command"},
        {{"--replay", session, script}, 1, "the script reached END, but the recording goes on"},
    };
    for (const Case& c : cases) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", dir.path());
        process.setProcessEnvironment(env);
        process.start(QString::fromStdString(tool), c.args);
        ASSERT_TRUE(process.waitForFinished(30000));
        // Standard output and error are joined, so each expected text may come from either; the
        // empty text of the clean --check case matches trivially.
        const std::string output =
            process.readAllStandardOutput().toStdString() + process.readAllStandardError().toStdString();
        EXPECT_EQ(process.exitCode(), c.exitCode) << c.args.join(' ').toStdString() << "\n" << output;
        EXPECT_NE(output.find(c.output), std::string::npos) << c.args.join(' ').toStdString() << "\n" << output;
    }
}

}  // namespace
}  // namespace zorv::test
