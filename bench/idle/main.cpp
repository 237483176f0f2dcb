// bench_idle: the cost of waiting for text on a silent line, ours beside C-Kermit's INPUT.
//
// Each program runs as its own process and waits for "XYZ" on (a) a pseudo-terminal and
// (b) a TCP connection to a silent peer (ours through the network modem, dialled from a
// phone-book number; C-Kermit as a raw socket). Over the idle seconds it reports:
//   CPU        on-CPU time of every thread of the process (/proc/PID/task/*/schedstat,
//              exact) and utime+stime of /proc/PID/stat (10 ms ticks), as % of one core
//   wake-ups   voluntary context switches of every thread, per second
//   reaction   time from writing "XYZ" into the line to the program's answer "ok\r"
//              arriving, median (and range) of several rounds
// Usage: bench_idle [idle seconds] [reaction rounds]
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/LoopbackListener.h"

namespace {

using Clock = std::chrono::steady_clock;

// Totals since the process started, so only the difference between two snapshots means anything; a
// process that has already gone yields all zeros, because its /proc files read empty.
struct Usage {
    double cpuExact = 0;  // seconds
    double cpuTicks = 0;  // seconds
    long wakeUps = 0;
};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The stat line is cut after its last ')', because the command name inside the parentheses may
// itself hold spaces or parentheses; the +2 skips ") ". Counting then starts at field 3, so the
// loop reads fields 3 to 15 and keeps 14 and 15.
Usage UsageOf(pid_t pid) {
    Usage usage;
    const std::string base = "/proc/" + std::to_string(pid);
    const std::string stat = ReadFile(base + "/stat");
    const size_t close = stat.rfind(')');
    if (close != std::string::npos) {
        std::istringstream fields(stat.substr(close + 2));
        std::string field;
        long utime = 0, stime = 0;
        // After the name: state is field 3; utime and stime are fields 14 and 15.
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14) utime = std::atol(field.c_str());
            if (i == 15) stime = std::atol(field.c_str());
        }
        usage.cpuTicks = double(utime + stime) / double(sysconf(_SC_CLK_TCK));
    }
    DIR* tasks = opendir((base + "/task").c_str());
    if (!tasks) return usage;
    // Each thread adds its own figures. The first number of schedstat is nanoseconds on the CPU.
    // The offset 25 is the length of "\nvoluntary_ctxt_switches:", and atol skips the tab after
    // it.
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        const std::string task = base + "/task/" + entry->d_name;
        usage.cpuExact += std::atof(ReadFile(task + "/schedstat").c_str()) / 1e9;
        const std::string status = ReadFile(task + "/status");
        const size_t at = status.find("\nvoluntary_ctxt_switches:");
        if (at != std::string::npos) usage.wakeUps += std::atol(status.c_str() + at + 25);
    }
    closedir(tasks);
    return usage;
}

// The child points XDG_CONFIG_HOME at the benchmark's temporary directory, where main writes
// lines.INI. It sends all three standard streams to /dev/null and ends with 127 if the program
// cannot be started.
pid_t Spawn(const std::vector<std::string>& args, const std::string& configHome) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    if (!configHome.empty()) setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

// Reads from `fd` until `text` has arrived; false after `seconds`.
bool ReadUntil(int fd, const std::string& text, double seconds) {
    // The poll timeout is worked out again from the deadline on each pass. A poll that times out
    // loops back to the deadline check. Text that arrives split across reads still matches,
    // because it is all appended to `seen`. End of stream or a read error ends the wait with
    // false.
    std::string seen;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (seen.find(text) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        char buffer[256];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) return false;
        seen.append(buffer, static_cast<size_t>(n));
    }
    return true;
}

// CPU figures are percent of one core and wake-ups are per second; `ok` is set only when every
// round was answered.
struct Figures {
    bool ok = false;
    double cpuExact = 0, cpuTicks = 0, wakeUps = 0;
    std::vector<double> reactionsMs;
};

// Waits while the program idles on the line, then times the rounds of text and answer.
Figures Measure(pid_t pid, int lineFd, double idleSeconds, int rounds) {
    // The 1.5 s pause lets the program reach its wait before the first snapshot.
    Figures figures;
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // into its wait
    const Usage before = UsageOf(pid);
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(idleSeconds));
    const Usage after = UsageOf(pid);
    // The rates divide by the time that actually passed, not the requested one. For example, 0.05
    // s of CPU over 10 s gives 0.5.
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    figures.cpuExact = 100.0 * (after.cpuExact - before.cpuExact) / wall;
    figures.cpuTicks = 100.0 * (after.cpuTicks - before.cpuTicks) / wall;
    figures.wakeUps = (after.wakeUps - before.wakeUps) / wall;
    for (int i = 0; i < rounds; ++i) {
        const auto sent = Clock::now();
        // A round that is not answered within 5 s returns with `ok` still false, so Print reports
        // FAILED.
        if (write(lineFd, "XYZ", 3) != 3 || !ReadUntil(lineFd, "ok\r", 5)) return figures;
        figures.reactionsMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // idle again
    }
    figures.ok = true;
    return figures;
}

// The program gets up to 100 × 50 ms = 5 s to finish its script and exit; after that it is killed
// and reaped.
void Finish(pid_t pid) {
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

void Print(const char* line, const char* program, const Figures& f) {
    if (!f.ok || f.reactionsMs.empty()) {
        std::printf("%-10s %-11s FAILED\n", line, program);
        return;
    }
    // The median is the element at size/2, so with 9 rounds it is index 4; with an even count it
    // is the upper of the two middle values.
    std::vector<double> r = f.reactionsMs;
    std::sort(r.begin(), r.end());
    std::printf("%-10s %-11s %8.3f %8.3f %10.1f %9.3f  %.3f..%.3f\n", line, program, f.cpuExact, f.cpuTicks, f.wakeUps,
                r[r.size() / 2], r.front(), r.back());
}

// Each round is one WAITFOR/SEND pair. ^M and Kermit's \13 both send a carriage return, which is
// what Measure waits for. Only the net script dials; main's phone book for port 9 lists 5559678 at
// the listener's port.
std::string ScriptText(bool dial, int rounds, int timeout) {
    std::string text = "TIMEOUT " + std::to_string(timeout) + "\r\n";
    if (dial) text += "DIAL \"555-9678\"\r\n";
    for (int i = 0; i < rounds; ++i) text += "WAITFOR \"XYZ\"\r\nSEND \"ok^M\"\r\n";
    return text + "END\r\n";
}

// C-Kermit gets the same rounds as one comma-separated command list, each input using the same
// time-out as the script.
std::string KermitCommands(const std::string& open, int rounds, int timeout) {
    std::string text = open;
    for (int i = 0; i < rounds; ++i) text += ", input " + std::to_string(timeout) + " XYZ, output ok\\13";
    return text + ", exit";
}

void Write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// Accept gives up after 15 s and returns -1 when the program never connects; the socket it returns
// is close-on-exec.
struct Listener {
    int fd = -1;
    int port = 0;
    Listener() { fd = zorv::bench::ListenOnLoopback(port); }
    ~Listener() { close(fd); }
    int Accept() {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 15000) <= 0) return -1;
        return accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    }
};

}  // namespace

int main(int argc, char** argv) {
    const double idleSeconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 10.0;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
    // The time-out outlasts the idle phase by a minute (10 s idle gives 70), so no wait expires
    // before the rounds begin.
    const int timeout = static_cast<int>(idleSeconds) + 60;
    // readlink does not terminate the text, so the string is cut to the length it returns. On
    // failure the name is empty, rfind yields npos, and npos + 1 wraps to 0, leaving the bare
    // "zorvscript" for execvp to seek on PATH.
    std::string self(4096, '\0');
    self.resize(std::max<ssize_t>(0, readlink("/proc/self/exe", self.data(), self.size())));
    const std::string zorvscript = self.substr(0, self.rfind('/') + 1) + "zorvscript";

    char work[] = "/tmp/bench_idle.XXXXXX";
    if (!mkdtemp(work)) return 1;
    const std::string dir = work, config = dir + "/config/zorvdial";
    std::system(("mkdir -p " + config).c_str());
    Write(dir + "/pty.scr", ScriptText(false, rounds, timeout));
    Write(dir + "/net.scr", ScriptText(true, rounds, timeout));

    std::printf("Waiting %.0f s for text on a silent line, then %d rounds of text and answer\n", idleSeconds, rounds);
    std::printf("%-10s %-11s %8s %8s %10s %9s  %s\n", "line", "program", "CPU %", "(ticks)", "wake-ups/s", "react ms",
                "range");

    // (a) a pseudo-terminal
    for (const bool ours : {true, false}) {
        int master = -1, slave = -1;
        char name[128];
        if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return 1;
        std::vector<std::string> args;
        if (ours) {
            // lines.INI is rewritten before each of our runs, here mapping port 1 to the slave's
            // device name.
            Write(config + "/lines.INI", std::string("[Ports]\r\n1=") + name + "\r\n");
            args = {zorvscript, "--port", "1", dir + "/pty.scr"};
        } else {
            args = {"kermit", "-Y", "-B", "-C",
                    KermitCommands(std::string("set line ") + name + ", set carrier-watch off", rounds, timeout)};
        }
        const pid_t pid = Spawn(args, dir + "/config");
        const Figures figures = Measure(pid, master, idleSeconds, rounds);
        Print("pty", ours ? "zorvscript" : "C-Kermit", figures);
        Finish(pid);
        close(master);
        close(slave);
    }

    // (b) a TCP connection to a silent peer
    for (const bool ours : {true, false}) {
        // A fresh listener each time gives each program its own port, which is also closed
        // afterwards.
        Listener listener;
        std::vector<std::string> args;
        if (ours) {
            // Port 9 is the network modem, whose phone book sends the dialled number to the
            // listener.
            Write(config + "/lines.INI",
                  "[Ports]\r\n9=net\r\n[PhoneBook]\r\n5559678=127.0.0.1:" + std::to_string(listener.port) + "\r\n");
            args = {zorvscript, "--port", "9", dir + "/net.scr"};
        } else {
            args = {"kermit", "-Y", "-B", "-C",
                    KermitCommands("set host 127.0.0.1 " + std::to_string(listener.port) + " /raw-socket", rounds,
                                   timeout)};
        }
        const pid_t pid = Spawn(args, dir + "/config");
        // The accepted socket is the line Measure writes to. Without a connection the figures stay
        // at their defaults and print as FAILED.
        const int call = listener.Accept();
        Figures figures;
        if (call >= 0) figures = Measure(pid, call, idleSeconds, rounds);
        Print("tcp", ours ? "zorvscript" : "C-Kermit", figures);
        if (call >= 0) close(call);
        Finish(pid);
    }
    // Removes the scripts and configuration along with the temporary directory.
    std::system(("rm -rf " + dir).c_str());
    return 0;
}
