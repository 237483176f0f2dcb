// Replays saved fuzz inputs without libFuzzer: every file in <folder>/corpus/<target>/
// and <folder>/regressions/<target>/ goes through that target's entry point once. A
// target that finds a fault aborts, so the first bad input stops the run; its name is
// printed before it runs.
//
//   fuzz_replay FOLDER [TARGET...]      (no target: all of them)
#include "fuzz/ReplayTargets.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

int ReplayFolder(const zorv::fuzz::ReplayTarget& target, const std::filesystem::path& folder) {
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) return 0;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const auto& path : files) {
        std::printf("%s: %s\n", target.name, path.c_str());
        std::fflush(stdout);
        std::ifstream in(path, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        target.run(bytes.data(), bytes.size());
    }
    return static_cast<int>(files.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER [TARGET...]\n", argv[0]);
        return 2;
    }
    const std::filesystem::path root = argv[1];
    std::vector<std::string> chosen(argv + 2, argv + argc);
    int runs = 0;
    for (const auto& target : zorv::fuzz::ReplayTargets()) {
        if (!chosen.empty() && std::find(chosen.begin(), chosen.end(), target.name) == chosen.end()) continue;
        int n = ReplayFolder(target, root / "corpus" / target.name) +
                ReplayFolder(target, root / "regressions" / target.name);
        std::printf("%s: %d inputs passed\n", target.name, n);
        runs += n;
    }
    std::printf("%d inputs passed in all\n", runs);
    return 0;
}
