/*
 * Helpers for tests that run the board program as a child process and talk to it. Board prepares a
 * temporary directory with an area folder and an accounts file, launches the binary found through
 * ZORV_BIN_DIR, and learns where to reach it from the first line the program prints: a TCP port
 * for Start, a device path for StartPty. TelnetClient then connects to that port with telnet
 * negotiation, or opens the device raw. Its reads fill a buffer that ReadUntil, WaitClosed and
 * ReceiveFile consume in turn. Board can also read the child's memory and CPU use from /proc.
 */
#include "tests/tools/zorvbbs/BbsTestKit.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/comm/TransferFactory.h"

namespace zorv::bbs::test {

namespace {

double Now() {
    using namespace std::chrono;
    // Monotonic seconds, so deadlines are unaffected by changes to the wall clock.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

std::string BinPath(const std::string& program) {
    const char* bin = std::getenv("ZORV_BIN_DIR");
    // An empty result means the binary is unavailable, either because the variable is unset or
    // because the file is not executable.
    if (!bin) return "";
    const std::string path = std::string(bin) + "/" + program;
    return ::access(path.c_str(), X_OK) == 0 ? path : "";
}

std::string ReadFile(const std::string& path) {
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

::testing::AssertionResult SameBytes(const std::string& got, const std::string& want) {
    if (got == want) return ::testing::AssertionSuccess();
    size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
    return ::testing::AssertionFailure() << got.size() << " bytes where " << want.size()
                                         << " were expected, first difference at offset " << at;
}

std::string SampleBytes(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes;
    bytes.reserve(size);
    const std::string escapes = "\x18\x11\x13\x91\x93\xff\xff\r\n\r";
    for (size_t i = 0; i < size; ++i) {
        // The first 10 bytes of every 97 are the fixed sequence and the rest come from the seeded
        // generator, so equal size and seed give equal bytes. For size 200 the sequence sits at
        // offsets 0-9, 97-106 and 194-199.
        if (i % 97 < escapes.size()) bytes += escapes[i % 97];
        else bytes += static_cast<char>(random() & 0xFF);
    }
    return bytes;
}

Board::Board() {
    QDir(dir_.path()).mkdir("area");
    WriteFile(Path("accounts"), "# test board\ndemo:demo:B\nvisitor:welcome:A\n");
}

Board::~Board() { Stop(); }

std::string Board::Path(const std::string& name) const {
    return dir_.filePath(QString::fromStdString(name)).toStdString();
}

// An empty name gives the area folder itself.
std::string Board::AreaPath(const std::string& name) const { return Path(name.empty() ? "area" : "area/" + name); }

bool Board::Launch(const std::vector<std::string>& extraArgs, std::string& firstLine) {
    QStringList args = {"--area",     QString::fromStdString(AreaPath()),
                        "--accounts", QString::fromStdString(Path("accounts")),
                        "--log",      QString::fromStdString(Path("log"))};
    for (const std::string& arg : extraArgs) args << QString::fromStdString(arg);
    // The child's stderr goes to the test's stderr, leaving stdout for the first line read below.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QString::fromStdString(BinPath("zorvbbs")), args);
    if (!process_.waitForStarted(10000)) return false;
    QElapsedTimer waited;
    waited.start();
    // Waits up to 10 s for a whole first line, giving up early once the process has stopped. After
    // a timeout the line may be partial or empty, which the callers' prefix checks reject.
    while (!process_.canReadLine() && waited.elapsed() < 10000)
        if (!process_.waitForReadyRead(500) && process_.state() != QProcess::Running) return false;
    firstLine = process_.readLine().trimmed().toStdString();
    return true;
}

bool Board::Start(const std::vector<std::string>& extraArgs) {
    std::vector<std::string> args = {"--listen", "127.0.0.1:0"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    std::string first;
    const std::string prefix = "listening on 127.0.0.1:";
    if (!Launch(args, first) || first.rfind(prefix, 0) != 0) return false;
    port_ = std::atoi(first.c_str() + prefix.size());
    return port_ > 0;
}

void Board::LimitOpenFiles(int count) {
    // The modifier runs in the child before the program starts, so the limit binds only the board.
    // It must be set before Start or StartPty.
    process_.setChildProcessModifier([count] {
        const rlimit limit{static_cast<rlim_t>(count), static_cast<rlim_t>(count)};
        ::setrlimit(RLIMIT_NOFILE, &limit);
    });
}

bool Board::StartPty(const std::vector<std::string>& extraArgs) {
    std::string first;
    std::vector<std::string> args = {"--pty"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    if (!Launch(args, first) || first.rfind("line /dev/", 0) != 0) return false;
    // Dropping "line " leaves the device path, e.g. "/dev/pts/3".
    linePath_ = first.substr(5);
    return true;
}

bool Board::WaitForLog(const std::string& text, int seen) const {
    // Polls every 20 ms for up to 10 s. Each search restarts one byte after the last hit, so
    // overlapping matches count. Passing the count seen before an action waits for a new
    // occurrence.
    for (int waited = 0; waited < 10000; waited += 20) {
        const std::string log = Log();
        int count = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
        if (count > seen) return true;
        ::usleep(20000);
    }
    return false;
}

long long Board::ResidentKb() const {
    std::istringstream status(ReadFile("/proc/" + std::to_string(process_.processId()) + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atoll(line.c_str() + 6);
    return -1;
}

double Board::CpuSeconds() const {
    // The fields after the command name, which is in parentheses and may hold blanks;
    // user and system time are the 12th and 13th of them.
    const std::string stat = ReadFile("/proc/" + std::to_string(process_.processId()) + "/stat");
    // Searching from the end keeps a ')' inside the command name from cutting the fields short.
    // The +2 skips ") ".
    const size_t close = stat.rfind(')');
    if (process_.processId() <= 0 || close == std::string::npos) return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    long long user = 0, system = 0;
    for (int i = 1; i <= 13 && fields >> field; ++i) {
        if (i == 12) user = std::atoll(field.c_str());
        if (i == 13) system = std::atoll(field.c_str());
    }
    // Converts clock ticks to seconds, e.g. 150 ticks at 100 per second is 1.5 s.
    return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

void Board::Stop() {
    // Returns at once when nothing runs, so the destructor can follow an explicit Stop.
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    // Forces the process down if it ignores the termination request for 5 s.
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

TelnetClient::~TelnetClient() {
    if (fd_ >= 0) ::close(fd_);
}

bool TelnetClient::Connect(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // Kept so a test can report why the connection failed.
        connectError_ = errno;
        return false;
    }
    const std::string offers = telnet_.Start();
    ::send(fd_, offers.data(), offers.size(), MSG_NOSIGNAL);
    return true;
}

bool TelnetClient::OpenLine(const std::string& path) {
    // Raw mode skips telnet encoding in Send and decoding in Fill.
    raw_ = true;
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    return fd_ >= 0;
}

void TelnetClient::CloseLine() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    closed_ = true;
}

void TelnetClient::Send(const std::string& text) {
    if (raw_) {
        // A short or failed write marks the line closed, which ends later reads.
        if (::write(fd_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) closed_ = true;
        return;
    }
    std::string wire;
    telnet_.Encode(text.data(), text.size(), wire);
    ::send(fd_, wire.data(), wire.size(), MSG_NOSIGNAL);
}

// One read from the line into data_ (waiting until `deadline`); false when nothing came.
bool TelnetClient::Fill(double deadline) {
    if (closed_) return false;
    // Each poll waits at most 100 ms, so callers recheck their conditions often. A passed deadline
    // polls without waiting.
    const int ms = static_cast<int>(std::max(0.0, deadline - Now()) * 1000);
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, std::min(ms, 100)) <= 0) return false;
    char buffer[16384];
    const ssize_t n = raw_ ? ::read(fd_, buffer, sizeof buffer) : ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) {
        closed_ = true;
        return false;
    }
    if (raw_) {
        data_.append(buffer, static_cast<size_t>(n));
        return true;
    }
    std::string reply;
    // Payload is appended to data_ and negotiation answers are sent straight back.
    telnet_.Decode(buffer, static_cast<size_t>(n), data_, reply);
    if (!reply.empty()) ::send(fd_, reply.data(), reply.size(), MSG_NOSIGNAL);
    return true;
}

bool TelnetClient::ReadUntil(const std::string& text, std::string& got, double seconds) {
    const double deadline = Now() + seconds;
    for (;;) {
        const size_t at = data_.find(text);
        if (at != std::string::npos) {
            // Takes text through the match and leaves the rest for the next call. With data_
            // "login: x", asking for "login: " leaves "x". On failure, got holds all unread text
            // but data_ keeps it.
            got = data_.substr(0, at + text.size());
            data_.erase(0, at + text.size());
            return true;
        }
        if (closed_ || Now() > deadline) {
            got = data_;
            return false;
        }
        Fill(deadline);
    }
}

bool TelnetClient::WaitClosed(std::string& rest, double seconds) {
    const double deadline = Now() + seconds;
    while (!closed_ && Now() < deadline) Fill(deadline);
    // Whatever arrived before the close or the timeout is handed back and cleared.
    rest = data_;
    data_.clear();
    return closed_;
}

TelnetClient::Received TelnetClient::ReceiveFile(const std::string& folder, double seconds, int protocol) {
    TransferRequest request;
    request.protocol = protocol;
    request.folder = folder;
    auto session = MakeTransferSession(request);
    const double deadline = Now() + seconds;
    session->Start(Now());
    for (;;) {
        if (!data_.empty()) {
            // data_ may already hold bytes an earlier ReadUntil read past its match, and these are
            // fed first.
            session->Feed(data_);
            data_.clear();
        }
        session->Tick(Now());
        uint8_t out[16384];
        while (session->WantsToSend()) {
            const size_t n = session->TakeOutgoing(out, sizeof out);
            Send(std::string(reinterpret_cast<char*>(out), n));
        }
        // Checked after sending, so the session's last replies go out first. Returns the status
        // and the resume offset.
        if (session->Finished()) return {session->Status(), session->Progress().resumedFrom};
        // Once the line has closed, the session is told on each pass until it finishes or time
        // runs out.
        if (closed_) session->CarrierLost();
        if (Now() > deadline) {
            session->Abort();
            // A timeout aborts the session and returns a default Received.
            return {};
        }
        Fill(deadline);
    }
}

}  // namespace zorv::bbs::test
