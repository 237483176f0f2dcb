#pragma once
// The fuzz targets built into the replay driver, each entry point renamed to
// ZorvFuzz_<name> (ReplayTargets.cpp is generated from the targets fuzz/CMakeLists.txt
// declares).
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zorv::fuzz {

struct ReplayTarget {
    const char* name;
    int (*run)(const uint8_t* data, size_t size);
};

const std::vector<ReplayTarget>& ReplayTargets();

}  // namespace zorv::fuzz
