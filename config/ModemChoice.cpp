#include "config/ModemChoice.h"

#include <cctype>
#include <cmath>
#include <map>
#include <set>

#include "config/IniFile.h"
#include "config/IniKeys.h"
#include "config/ModemDatabase.h"
#include "util/TextUtils.h"

namespace zorv {

namespace {

std::set<std::string> Words(const std::string& text) {
    static const std::set<std::string> kUntelling = {"MODEM",    "MODEMS",   "OK",  "FAX", "DATA", "VOICE", "BAUD",
                                                     "EXTERNAL", "INTERNAL", "THE", "INC", "CORP", "AT",    "ATI"};
    std::set<std::string> words;
    std::string word;
    auto close = [&] {
        if (!word.empty() && !kUntelling.count(word)) words.insert(word);
        word.clear();
    };
    for (char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c)))
            word += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        else close();
    }
    close();
    return words;
}

std::set<std::string> RecordWords(const ModemRecord& record) {
    return Words(record.Make.Text() + " " + record.ModemName.Text());
}

}  // namespace

bool StoreModemChoice(const std::string& tag, const ModemRecord& record) {
    const std::string section = ini::ModemSection(tag);
    bool allWritten = true;
    auto write = [&](const ini::ModemKey& key, const std::string& value) {
        allWritten = WriteIniKey(section, key.name, value) && allWritten;
    };
    auto writeText = [&](const ini::ModemKey& key, const std::string& field) {
        std::string value = TRIMCTLCHARS(std::string(field));
        write(key, value.empty() ? key.writtenIfEmpty : value);
    };
    write(ini::kModemNumber, std::to_string(record.ModemNumber));
    writeText(ini::kModemName, record.ModemName.Text());
    write(ini::kHighestBaud, std::to_string(record.HighestBaud));
    writeText(ini::kInitString, record.InitString.Text());
    writeText(ini::kConnect, record.Connect.Text());
    writeText(ini::kAttention, record.Attention.Text());
    writeText(ini::kHangup, record.Hangup.Text());
    writeText(ini::kReset, record.Reset.Text());
    writeText(ini::kAnswer, record.Answer.Text());
    writeText(ini::kDial, record.Dial.Text());
    writeText(ini::kBusy, record.Busy.Text());
    return allWritten;
}

int ClosestModemRecord(const std::string& identity, const std::vector<ModemRecord>& records) {
    const std::set<std::string> said = Words(identity);
    std::vector<std::set<std::string>> recordWords;
    std::map<std::string, int> recordsWith;
    for (const ModemRecord& record : records) {
        recordWords.push_back(IsLiveRecord(record) ? RecordWords(record) : std::set<std::string>{});
        for (const std::string& word : recordWords.back()) ++recordsWith[word];
    }
    int best = -1;
    double bestScore = 0;
    size_t bestUnmatched = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        double score = 0;
        size_t unmatched = 0;
        for (const std::string& word : recordWords[i]) {
            if (said.count(word)) score += 1.0 / recordsWith[word];
            else ++unmatched;
        }
        if (score <= 0) continue;
        const bool sameScore = std::abs(score - bestScore) < 1e-9;
        if (best < 0 || (!sameScore && score > bestScore) || (sameScore && unmatched < bestUnmatched)) {
            best = static_cast<int>(i);
            bestScore = score;
            bestUnmatched = unmatched;
        }
    }
    return best;
}

}  // namespace zorv
