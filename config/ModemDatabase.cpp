#include "config/ModemDatabase.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "config/ProgramPlace.h"
#include "util/AtomicFile.h"
#include "util/Error.h"
#include "util/UiServices.h"

namespace zorv {

namespace {

constexpr std::size_t kHeaderSize = 4;
constexpr std::size_t kRecordSize = kModemRecordSize;
// The longest file we read: the largest table plus a trailing partial record.
constexpr std::size_t kMaxDatabaseBytes = kHeaderSize + kMaxModemRecords * kRecordSize + (kRecordSize - 1);

constexpr const char* kMissingMessage = "Can not find MODEMS.DAT. Please copy it to where your .EXE file is.";
constexpr const char* kTooLargeMessage = "MODEMS.DAT is too large: it holds more than 32767 modems.";
constexpr const char* kPackFailedLine = "Could not pack modem database.";
// The catalogue is nobody's secret: a new MODEMS.DAT or MODEMS.BAK is readable by all.
constexpr unsigned kCatalogFileMode = 0644;
// The classic number for a record position that is not in the file.
constexpr int kBadRecordNumber = 63;

// A failed file call, as the run-time error the program would report for it.
Error FileError(int code) {
    int number = ErrorNumber::DeviceIO;
    if (code == ENOENT) number = ErrorNumber::FileNotFound;
    else if (code == ENOTDIR || code == ENAMETOOLONG) number = ErrorNumber::PathNotFound;
    else if (code == EACCES || code == EPERM || code == EROFS) number = ErrorNumber::PermissionDenied;
    return Error(number, std::strerror(code));
}

void ShowRunTimeError(const Error& error, const std::string& extraLine = "") {
    std::string text = "Run-time error " + std::to_string(error.number()) + "\n" + error.description();
    if (!extraLine.empty()) text += "\n" + extraLine;
    MsgBox(text);
}

void PutInt(std::string& out, std::size_t at, int64_t value, int bytes) {
    uint64_t bits = static_cast<uint64_t>(value);
    for (int i = 0; i < bytes; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<char>((bits >> (8 * i)) & 0xFF);
}

uint32_t GetBits(std::string_view in, std::size_t at, int bytes) {
    uint32_t bits = 0;
    for (int i = 0; i < bytes; ++i)
        bits |= static_cast<uint32_t>(static_cast<unsigned char>(in[at + static_cast<std::size_t>(i)])) << (8 * i);
    return bits;
}

int32_t GetInt32(std::string_view in, std::size_t at) { return static_cast<int32_t>(GetBits(in, at, 4)); }
int16_t GetInt16(std::string_view in, std::size_t at) { return static_cast<int16_t>(GetBits(in, at, 2)); }

// One record field at a time, by its type: 16- and 32-bit little-endian integers and
// blank-padded texts of fixed width.
std::size_t FieldSize(const int16_t&) { return 2; }
std::size_t FieldSize(const int32_t&) { return 4; }
template <std::size_t Width>
std::size_t FieldSize(const FixedText<Width>&) {
    return Width;
}

void PutField(std::string& out, std::size_t at, int16_t value) { PutInt(out, at, value, 2); }
void PutField(std::string& out, std::size_t at, int32_t value) { PutInt(out, at, value, 4); }
template <std::size_t Width>
void PutField(std::string& out, std::size_t at, const FixedText<Width>& text) {
    std::memcpy(out.data() + at, text.data(), Width);
}

void GetField(std::string_view in, std::size_t at, int16_t& value) { value = GetInt16(in, at); }
void GetField(std::string_view in, std::size_t at, int32_t& value) { value = GetInt32(in, at); }
template <std::size_t Width>
void GetField(std::string_view in, std::size_t at, FixedText<Width>& text) {
    std::memcpy(text.data(), in.data() + at, Width);
}

// The record's layout on disk, the one table both directions read: the fields in their
// order, each right after the one before, no padding.
template <typename Record, typename Visit>
void ForEachField(Record& record, Visit&& visit) {
    std::size_t at = 0;
    auto field = [&](auto& value) {
        visit(at, value);
        at += FieldSize(value);
    };
    field(record.Deleted);
    field(record.NextOfMake);
    field(record.ModemNumber);
    field(record.Make);
    field(record.ModemName);
    field(record.InitString);
    field(record.Attention);
    field(record.Hangup);
    field(record.Reset);
    field(record.Answer);
    field(record.Dial);
    field(record.Busy);
    field(record.HighestBaud);
    field(record.Connect);
    if (at != kRecordSize) throw std::logic_error("the modem record's fields do not fill its 447 bytes");
}

// Reads the whole file, up to the largest database we accept.
enum class ReadResult { Ok, TooLarge };
ReadResult ReadDatabaseBytes(const std::string& path, std::string& content) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw FileError(errno);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        int code = errno;
        ::close(fd);
        throw FileError(code);
    }
    if (static_cast<uint64_t>(info.st_size) > kMaxDatabaseBytes) {
        ::close(fd);
        return ReadResult::TooLarge;
    }
    content.assign(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t done = 0;
    while (done < content.size()) {
        ssize_t got = ::read(fd, content.data() + done, content.size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            int code = errno;
            ::close(fd);
            throw FileError(code);
        }
        if (got == 0) break;  // the file shrank while we read it
        done += static_cast<std::size_t>(got);
    }
    content.resize(done);
    ::close(fd);
    return ReadResult::Ok;
}

std::vector<ModemRecord> RecordsPresent(std::string_view content) {
    std::vector<ModemRecord> records;
    if (content.size() < kHeaderSize) return records;
    const std::size_t count = (content.size() - kHeaderSize) / kRecordSize;
    records.reserve(count);
    for (std::size_t n = 0; n < count; ++n)
        records.push_back(DecodeModemRecord(content.substr(kHeaderSize + n * kRecordSize, kRecordSize)));
    return records;
}

// Writes pieces of the existing file in place and flushes them to disk.
void WriteInPlace(const std::string& path, const std::vector<std::pair<std::size_t, std::string>>& pieces,
                  std::size_t requiredLength) {
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) throw FileError(errno);
    auto fail = [fd](int code) {
        ::close(fd);
        throw FileError(code);
    };
    struct stat info {};
    if (::fstat(fd, &info) != 0) fail(errno);
    if (static_cast<uint64_t>(info.st_size) < requiredLength) {
        // The record is no longer in the file (it was changed behind our back): writing
        // there would leave a hole of zero bytes in the middle of the database.
        ::close(fd);
        throw Error(kBadRecordNumber, "Bad record number");
    }
    for (const auto& [offset, bytes] : pieces) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t written = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
            if (written < 0 && errno == EINTR) continue;
            if (written < 0) fail(errno);
            done += static_cast<std::size_t>(written);
        }
    }
    if (::fdatasync(fd) != 0) fail(errno);
    if (::close(fd) != 0) throw FileError(errno);
}

std::size_t RecordOffset(int n) { return kHeaderSize + static_cast<std::size_t>(n - 1) * kRecordSize; }

std::string HeaderBytes(int count) {
    std::string header(kHeaderSize, '\0');
    PutInt(header, 0, count, 4);
    return header;
}

std::string WithLine(const std::string& text, const std::string& extraLine) {
    return extraLine.empty() ? text : text + "\n" + extraLine;
}

// The whole file, for a pack or a copy; false, with the cause shown, when it cannot be had.
bool ReadWholeDatabase(const std::string& path, std::string& content, const std::string& extraLine) {
    try {
        if (ReadDatabaseBytes(path, content) == ReadResult::TooLarge) {
            MsgBox(WithLine(kTooLargeMessage, extraLine));
            return false;
        }
    } catch (const Error& error) {
        ShowRunTimeError(error, extraLine);
        return false;
    }
    return true;
}

// A new MODEMS.DAT or MODEMS.BAK, its folder made first (the user's data folder may not
// exist yet).
bool WriteCatalogFile(const std::string& path, const std::string& content, std::string* error) {
    std::error_code made;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), made);
    if (made) {
        *error = "Could not make the folder of " + path + ": " + made.message();
        return false;
    }
    return WriteFileAtomically(path, content, error, kCatalogFileMode);
}

std::string FolderOf(const std::string& path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? std::string(".") : folder;
}

std::string MissingText(const std::vector<std::string>& folders, const std::string& extraLine) {
    std::string text = std::string(kMissingMessage) + "\nLooked in: ";
    for (std::size_t i = 0; i < folders.size(); ++i) text += (i > 0 ? ", " : "") + folders[i];
    if (!extraLine.empty()) text += "\n" + extraLine;
    return text;
}

// True when `path` names something, also something we may not read: that is the file
// the user meant, and its trouble is reported rather than passed over.
bool PathPresent(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 || errno != ENOENT;
}

// A file the user may change in place; a pack also writes a new file and MODEMS.BAK
// beside it.
bool ChangeableInPlace(const std::string& path) {
    return ::access(path.c_str(), W_OK) == 0 && ::access(FolderOf(path).c_str(), W_OK) == 0;
}

std::string TrimSpaces(std::string_view text) {
    std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return "";
    std::size_t last = text.find_last_not_of(' ');
    return std::string(text.substr(first, last - first + 1));
}

// Sets the wait pointer for as long as it lives.
class WaitPointer {
public:
    WaitPointer() { Ui().SetWaitPointer(true); }
    ~WaitPointer() { Ui().SetWaitPointer(false); }
};

}  // namespace

std::string EncodeModemRecord(const ModemRecord& record) {
    std::string out(kRecordSize, '\0');
    ForEachField(record, [&](std::size_t at, const auto& value) { PutField(out, at, value); });
    return out;
}

ModemRecord DecodeModemRecord(std::string_view in) {
    if (in.size() < kRecordSize) throw std::invalid_argument("a modem record needs 447 bytes");
    ModemRecord record;
    ForEachField(record, [&](std::size_t at, auto& value) { GetField(in, at, value); });
    return record;
}

std::string EncodeModemDatabase(const std::vector<ModemRecord>& records) {
    std::string out = HeaderBytes(static_cast<int>(records.size()));
    out.reserve(kHeaderSize + records.size() * kRecordSize);
    for (const ModemRecord& record : records) out += EncodeModemRecord(record);
    return out;
}

bool WriteModemDatabaseFile(const std::string& path, const std::vector<ModemRecord>& records, std::string* error) {
    if (records.size() > static_cast<std::size_t>(kMaxModemRecords)) {
        if (error) *error = kTooLargeMessage;
        return false;
    }
    return WriteFileAtomically(path, EncodeModemDatabase(records), error, kCatalogFileMode);
}

std::string JoinPath(const std::string& directory, const std::string& fileName) {
    if (!directory.empty() && directory.back() == '/') return directory + fileName;
    return directory + "/" + fileName;
}

bool CheckDatabaseFile(const std::string& path, const std::string& extraLine) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) {
            MsgBox(MissingText({FolderOf(path)}, extraLine));
        } else {
            ShowRunTimeError(FileError(errno));
        }
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        MsgBox("There is a directory called " + path +
               "!\nPlease remove the directory and copy\n"
               "MODEMS.DAT to where your .EXE file is.");
        return false;
    }
    return true;
}

std::string MakeKey(std::string_view make) {
    std::string key = TrimSpaces(make);
    for (char& c : key) {
        unsigned char u = static_cast<unsigned char>(c);
        if ((u >= 'a' && u <= 'z') || (u >= 0xE0 && u <= 0xFE && u != 0xF7)) c = static_cast<char>(u - 32);
    }
    return key;
}

DatabasePlaces ProgramDatabasePlaces() {
    return {ExecutableDirectory(), UserDataDirectory(), InstalledDataDirectories()};
}

ModemDatabase::ModemDatabase(std::string directory)
    : ModemDatabase(directory.empty() ? ProgramDatabasePlaces() : DatabasePlaces{std::move(directory), "", {}}) {}

ModemDatabase::ModemDatabase(DatabasePlaces places)
    : places_(std::move(places)), databasePath_(JoinPath(places_.programFolder, kDatabaseFileName)) {}

std::vector<std::string> ModemDatabase::SearchOrder() const {
    std::vector<std::string> order;
    auto add = [&order](const std::string& folder) {
        if (!folder.empty() && std::find(order.begin(), order.end(), folder) == order.end()) order.push_back(folder);
    };
    // A copy the user may change comes before every copy they may not: a change that had
    // to go to the user's folder is then the one found afterwards.
    if (ChangeableInPlace(JoinPath(places_.programFolder, kDatabaseFileName))) add(places_.programFolder);
    add(places_.userFolder);
    add(places_.programFolder);
    for (const std::string& folder : places_.installedFolders) add(folder);
    return order;
}

std::string ModemDatabase::BackupPath() const { return JoinPath(FolderOf(databasePath_), kBackupFileName); }

std::string ModemDatabase::ChangeFolder() const {
    const std::string folder = FolderOf(databasePath_);
    if (places_.userFolder.empty()) return folder;
    if (folder == FolderOf(JoinPath(places_.programFolder, kDatabaseFileName)) && ChangeableInPlace(databasePath_))
        return folder;
    return places_.userFolder;
}

bool ModemDatabase::MakeChangeable(const std::string& extraLine) {
    const std::string folder = ChangeFolder();
    if (folder == FolderOf(databasePath_)) return true;
    std::string content;
    if (!ReadWholeDatabase(databasePath_, content, extraLine)) return false;
    const std::string copy = JoinPath(folder, kDatabaseFileName);
    std::string error;
    if (!WriteCatalogFile(copy, content, &error)) {
        MsgBox(WithLine(error, extraLine));
        return false;
    }
    databasePath_ = copy;
    return true;
}

const ModemRecord& ModemDatabase::Record(int n) const {
    if (n < 1 || n > ModemCount()) throw std::out_of_range("no modem record " + std::to_string(n));
    return table_[static_cast<std::size_t>(n - 1)];
}

bool ModemDatabase::Load() {
    table_.clear();
    highestModemNumber_ = 0;
    const std::vector<std::string> order = SearchOrder();
    auto found = std::find_if(order.begin(), order.end(), [](const std::string& folder) {
        return PathPresent(JoinPath(folder, kDatabaseFileName));
    });
    if (found == order.end()) {
        MsgBox(MissingText(order, ""));
        return false;
    }
    databasePath_ = JoinPath(*found, kDatabaseFileName);
    if (!CheckDatabaseFile(databasePath_, "")) return false;
    std::string content;
    try {
        if (ReadDatabaseBytes(databasePath_, content) == ReadResult::TooLarge) {
            MsgBox(kTooLargeMessage);
            return false;
        }
    } catch (const Error& error) {
        ShowRunTimeError(error);
        return false;
    }
    table_ = RecordsPresent(content);
    for (const ModemRecord& record : table_)
        if (IsLiveRecord(record) && record.ModemNumber > highestModemNumber_) highestModemNumber_ = record.ModemNumber;
    return true;
}

int ModemDatabase::FindModelRecord(const std::string& entry) const {
    for (int n = 1; n <= ModemCount(); ++n)
        if (Record(n).ModemName.Text() == entry) return n;
    return ModemCount() + 1;
}

std::vector<int> ModemDatabase::MakeChain(int start, const std::string& make) const {
    std::vector<int> chain;
    std::vector<bool> seen(static_cast<std::size_t>(ModemCount()) + 1, false);
    const std::string key = MakeKey(make);
    int r = start;
    while (r >= 1 && r <= ModemCount() && !seen[static_cast<std::size_t>(r)] && MakeKey(Record(r).Make.Text()) == key) {
        seen[static_cast<std::size_t>(r)] = true;
        chain.push_back(r);
        const int32_t next = Record(r).NextOfMake;
        r = next != 0 ? next : r + 1;
    }
    return chain;
}

int ModemDatabase::FirstRecordOfMake(const std::string& make) const {
    const std::string key = MakeKey(make);
    for (int n = 1; n <= ModemCount(); ++n)
        if (IsLiveRecord(Record(n)) && MakeKey(Record(n).Make.Text()) == key) return n;
    return 0;
}

bool ModemDatabase::Append(const ModemRecord& entered, const std::string& make) {
    if (ModemCount() >= kMaxModemRecords) {
        MsgBox(kTooLargeMessage);
        return false;
    }
    const int m = ModemCount() + 1;
    ModemRecord added = entered;
    added.Deleted = 0;
    added.NextOfMake = 0;
    // Wraps instead of overflowing on a file whose numbers reach the top of the range.
    added.ModemNumber = static_cast<int32_t>(static_cast<uint32_t>(highestModemNumber_) + 1u);

    const std::string trimmed = TrimSpaces(make);
    int last = 0;
    if (int first = FirstRecordOfMake(trimmed); first != 0) {
        std::vector<int> chain = MakeChain(first, trimmed);
        if (!chain.empty()) last = chain.back();
    }
    std::vector<std::pair<std::size_t, std::string>> pieces;
    ModemRecord lastRecord;
    if (last != 0) {
        added.Make = Record(last).Make;
        lastRecord = Record(last);
        lastRecord.NextOfMake = m;
        pieces.emplace_back(RecordOffset(last), EncodeModemRecord(lastRecord));
    } else {
        added.Make = trimmed;
    }
    pieces.emplace_back(RecordOffset(m), EncodeModemRecord(added));
    pieces.emplace_back(0, HeaderBytes(m));
    if (!MakeChangeable("")) return false;
    try {
        // The end of the records present: a trailing partial record is overwritten.
        WriteInPlace(databasePath_, pieces, RecordOffset(m) > kHeaderSize ? RecordOffset(m) : 0);
    } catch (const Error& error) {
        ShowRunTimeError(error);
        return false;
    }
    if (last != 0) table_[static_cast<std::size_t>(last - 1)] = lastRecord;
    table_.push_back(added);
    highestModemNumber_ = added.ModemNumber;
    return true;
}

bool ModemDatabase::Update(int n, const ModemRecord& edited) {
    if (n < 1 || n > ModemCount()) return false;
    ModemRecord record = Record(n);
    record.ModemName = edited.ModemName;
    record.HighestBaud = edited.HighestBaud;
    record.InitString = edited.InitString;
    record.Attention = edited.Attention;
    record.Hangup = edited.Hangup;
    record.Reset = edited.Reset;
    record.Answer = edited.Answer;
    record.Dial = edited.Dial;
    record.Busy = edited.Busy;
    record.Connect = edited.Connect;
    if (!MakeChangeable("")) return false;
    try {
        WriteInPlace(databasePath_, {{RecordOffset(n), EncodeModemRecord(record)}}, RecordOffset(n) + kRecordSize);
    } catch (const Error& error) {
        ShowRunTimeError(error);
        return false;
    }
    table_[static_cast<std::size_t>(n - 1)] = record;
    return true;
}

bool ModemDatabase::DeleteMark(int n) {
    if (n < 1 || n > ModemCount()) return false;
    table_[static_cast<std::size_t>(n - 1)].Deleted = -1;
    if (!CheckDatabaseFile(databasePath_, "Could not delete modem.")) return false;
    if (!MakeChangeable("Could not delete modem.")) return false;
    try {
        WriteInPlace(databasePath_, {{RecordOffset(n), std::string("\xFF\xFF", 2)}}, RecordOffset(n) + kRecordSize);
    } catch (const Error& error) {
        ShowRunTimeError(error, "Could not delete modem.");
        return false;
    }
    return true;
}

bool ModemDatabase::PackDatabase() {
    if (!CheckDatabaseFile(databasePath_, kPackFailedLine)) return false;
    WaitPointer wait;
    std::string content;
    if (!ReadWholeDatabase(databasePath_, content, kPackFailedLine)) return false;
    // A database that may not be changed where it is is packed into the user's folder.
    const std::string folder = ChangeFolder();
    // The backup first: the database is replaced only once its old content is safe.
    std::string error;
    if (!WriteCatalogFile(JoinPath(folder, kBackupFileName), content, &error)) {
        MsgBox(std::string(kPackFailedLine) + "\n" + error);
        return false;
    }

    std::vector<ModemRecord> work;
    for (const ModemRecord& record : RecordsPresent(content))
        if (IsLiveRecord(record)) work.push_back(record);

    // Each make's live records go together, in file order, behind the make's first live
    // record: the records appended to a make and joined to it by NextOfMake come back
    // beside their make. Grouping by the make itself rather than by the links keeps
    // them together also when the record that carried the link was deleted, whose
    // link a pack would otherwise lose, leaving them out of their make's chain.
    std::vector<ModemRecord> packed;
    packed.reserve(work.size());
    std::vector<bool> written(work.size(), false);
    for (std::size_t i = 0; i < work.size(); ++i) {
        if (written[i]) continue;
        for (std::size_t j = i; j < work.size(); ++j) {
            if (written[j] || !(work[j].Make == work[i].Make)) continue;
            ModemRecord record = work[j];
            record.NextOfMake = 0;
            packed.push_back(record);
            written[j] = true;
        }
    }

    if (!WriteModemDatabaseFile(JoinPath(folder, kDatabaseFileName), packed, &error)) {
        MsgBox(std::string(kPackFailedLine) + "\n" + error);
        return false;
    }
    return Load();
}

}  // namespace zorv
