// Loading and running a long script of lines that need no line I/O (comments, labels,
// TIMEOUT), beside the least any loader has to do with the same file: read it line by
// line into memory. The ratio is printed as a counter ("x_baseline").
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "script/ScriptReplay.h"
#include "script/ScriptRun.h"
#include "script/results/ResultCodes.h"
#include "tests/support/FakeComm.h"
#include "util/VirtualPump.h"

namespace {

constexpr int kLines = 100000;

const std::string& ScriptPath() {
    static const std::string path = [] {
        std::string name = "/tmp/zorv-bench-script-" + std::to_string(::getpid()) + ".scr";
        std::ofstream out(name, std::ios::binary);
        for (int i = 1; i < kLines; ++i) {
            switch (i % 4) {
            case 0: out << "; comment line " << i << "\r\n"; break;
            case 1: out << ":LABEL" << i << "\r\n"; break;
            case 2: out << "TIMEOUT " << (i % 200) << "\r\n"; break;
            default: out << "'apostrophe comment " << i << "\r\n"; break;
            }
        }
        out << "END\r\n";
        return name;
    }();
    return path;
}

double baselineSeconds = 0;

void ReadLinesBaseline(benchmark::State& state) {
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::ifstream in(ScriptPath(), std::ios::binary);
        std::vector<std::string> lines;
        std::string line;
        while (std::getline(in, line)) lines.push_back(line);
        benchmark::DoNotOptimize(lines.data());
        baselineSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
}
BENCHMARK(ReadLinesBaseline)->Unit(benchmark::kMillisecond);

void ScriptRun100kLines(benchmark::State& state) {
    zorv::VirtualPump pump;
    zorv::SetPump(&pump);
    zorv::test::FakeComm comm(pump);
    comm.SetPortOpen(true);
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        int lineNo = 0;
        std::string lineText;
        zorv::ScriptRun(comm, ScriptPath(), lineNo, lineText);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (zorv::GETRESULT() != zorv::RC_SCRIPT_COMPLETED || lineNo != 0)
            state.SkipWithError("the script did not complete");
    }
    state.counters["lines"] = kLines;
    if (baselineSeconds > 0) state.counters["x_baseline"] = seconds / baselineSeconds;
    zorv::SetPump(nullptr);
}
BENCHMARK(ScriptRun100kLines)->Unit(benchmark::kMillisecond);

// A 1,000-line login dialogue (WAITFOR, SEND, PAUSE in turn) replayed against its
// session record: the whole replay, session read, script checked and run on virtual time.
constexpr int kReplaySteps = 333;

void ScriptReplay1000Lines(benchmark::State& state) {
    const std::string base = "/tmp/zorv-bench-replay-" + std::to_string(::getpid());
    {
        std::ofstream script(base + ".scr", std::ios::binary);
        std::ofstream session(base + ".log", std::ios::binary);
        script << "TIMEOUT 60\r\n";
        for (int i = 0; i < kReplaySteps; ++i) {
            char stamp[64];
            std::snprintf(stamp, sizeof stamp, "2026-12-12 %02d:%02d:%02d.000", 10 + i / 1800, i / 30 % 60, i * 2 % 60);
            session << stamp << " < Prompt " << i << "? \n" << stamp << " > answer " << i << "^M\n";
            script << "WAITFOR \"Prompt " << i << "?\"\r\nPAUSE 1\r\nSEND \"answer " << i << "^M\"\r\n";
        }
        script << "END\r\n";
    }
    for (auto _ : state) {
        const zorv::ReplayOutcome outcome = zorv::ReplayScript(base + ".log", base + ".scr");
        if (outcome.status != zorv::ReplayOutcome::Matched) state.SkipWithError("the replay did not match");
    }
    state.counters["lines"] = 3 * kReplaySteps + 2;
    std::remove((base + ".scr").c_str());
    std::remove((base + ".log").c_str());
}
BENCHMARK(ScriptReplay1000Lines)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove(ScriptPath().c_str());
    return 0;
}
