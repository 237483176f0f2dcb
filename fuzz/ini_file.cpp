// The INI reader and writer on any file: every value read, written into a fresh file
// and read again is the same, as far as a value can be written (one line: a value read
// with a lone CR or a NUL in it is written up to there); rewriting a value in place or
// adding one from the input changes no other value.
#include "config/IniFile.h"
#include "fuzz/FuzzSupport.h"

#include <fstream>
#include <map>

using namespace zorv;
using namespace zorv::fuzz;

namespace {

constexpr int kNoLimit = 1 << 20;

std::string Lower(std::string text) {
    for (auto& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The section names the file holds, that a write can name: lines end at LF, and a
// section line is "[" after blanks, its name up to "]".
std::vector<std::string> SectionNames(const std::string& text) {
    std::vector<std::string> names;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        size_t open = line.find_first_not_of(" \t");
        if (open == std::string::npos || line[open] != '[') continue;
        std::string name = line.substr(open + 1, line.find(']', open) - open - 1);
        if (name.find_first_of(std::string("\r\n\0", 3)) == std::string::npos) names.push_back(name);
    }
    return names;
}

// A key a write can name.
bool Writable(const std::string& key) {
    return !key.empty() && key.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

// A value as it reads after it was written: one line, up to a NUL, blanks around removed.
std::string AsWritten(std::string value) {
    value = value.substr(0, value.find('\0'));
    value = value.substr(0, value.find_first_of("\r\n"));
    size_t first = value.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return value.substr(first, value.find_last_not_of(" \t") - first + 1);
}

using Values = std::map<std::pair<std::string, std::string>, std::string>;  // (section, key) in lower case

// Every value the file gives for the keys its sections list, read as callers read them.
Values ReadAll(const std::string& path, const std::vector<std::string>& sections) {
    Values values;
    for (const auto& section : sections)
        for (const auto& [key, ignored] : ReadIniSectionIn(path, section))
            if (Writable(key)) values[{Lower(section), Lower(key)}] = ReadIniKeyIn(path, section, key, kNoLimit);
    return values;
}

Values AsWritten(Values values) {
    for (auto& [where, value] : values) value = AsWritten(value);
    return values;
}

void ExpectSame(const Values& before, const Values& after, const std::pair<std::string, std::string>& except,
                const char* what) {
    for (const auto& [where, value] : before) {
        if (where == except) continue;
        auto found = after.find(where);
        if (found == after.end() || found->second != value)
            Fail(std::string(what) + " changed [" + where.first + "] " + where.second);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    ScratchFolder folder;
    const std::string text = input.Bytes(input.Byte() * 8 + input.Byte());
    const std::string path = folder.Download() + "/test.ini";
    std::ofstream(path, std::ios::binary) << text;
    const std::vector<std::string> sections = SectionNames(text);
    const Values original = ReadAll(path, sections);

    // Written into a fresh file, read again.
    const std::string copy = folder.Download() + "/copy.ini";
    for (const auto& section : sections)
        for (const auto& [key, ignored] : ReadIniSectionIn(path, section))
            if (Writable(key)) WriteIniKeyIn(copy, section, key, ReadIniKeyIn(path, section, key, kNoLimit));
    ExpectSame(AsWritten(original), ReadAll(copy, sections), {}, "a copy");

    // Every value written back where it stands.
    for (const auto& section : sections)
        for (const auto& [key, ignored] : ReadIniSectionIn(path, section))
            if (Writable(key)) WriteIniKeyIn(path, section, key, ReadIniKeyIn(path, section, key, kNoLimit));
    const Values rewritten = ReadAll(path, sections);
    ExpectSame(AsWritten(original), rewritten, {}, "writing values back");

    // One value from the input: it reads as it would from a file of its own, and nothing
    // else changes.
    const std::string section = input.Bytes(input.Byte() % 16);
    const std::string key = input.Bytes(input.Byte() % 16);
    const std::string value = input.Rest();
    if (WriteIniKeyIn(path, section, key, value)) {
        const std::string alone = folder.Download() + "/alone.ini";
        if (!WriteIniKeyIn(alone, section, key, value)) Fail("a key written to one file is refused by a fresh one");
        if (ReadIniKeyIn(path, section, key, kNoLimit) != ReadIniKeyIn(alone, section, key, kNoLimit))
            Fail("a value written reads back otherwise than from a file of its own");
        std::vector<std::string> all = sections;
        all.push_back(section);
        ExpectSame(rewritten, ReadAll(path, all), {Lower(section), Lower(key)}, "adding a value");
    }
    return 0;
}
