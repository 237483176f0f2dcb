/*
 * Keeps received files on disk and reads files to send. DownloadFolder::Open picks a free name,
 * takes up or creates its ".part" file under an exclusive flock, and hands back a
 * DiskReceivedFile. That file takes writes strictly in order. Finish then checks the length, syncs
 * and renames to a final name without replacing anything, while KeepPartial leaves the partial
 * file for a later Open. DiskSendFile reads through a 64 KB window, and SafeFileName reduces a
 * remote name to one path component.
 */
#include "protocols/core/FileStore.h"

#include "protocols/core/Crc.h"
#include "protocols/core/RemoteText.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace zorv {
namespace {

// No name SafeFileName makes ends in this, so a finished file never carries the suffix that marks
// a partial one.
constexpr const char* kPartSuffix = ".part";

bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The number goes before the last extension: ("report.txt", 2) gives "report.2.txt", ("README", 1)
// gives "README.1", and (".profile", 1) gives ".profile.1".
std::string numbered(const std::string& base, int n) {
    if (n == 0) return base;
    size_t dot = base.rfind('.');
    if (dot == std::string::npos || dot == 0) return base + "." + std::to_string(n);
    return base.substr(0, dot) + "." + std::to_string(n) + base.substr(dot);
}

// Any answer but "no such entry" counts as taken, so an unreadable name is skipped; a symbolic
// link is looked at itself, not followed.
bool entryExists(int dirFd, const std::string& name, struct stat* st = nullptr) {
    struct stat local;
    return fstatat(dirFd, name.c_str(), st ? st : &local, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

// Owns its file descriptor but only borrows the folder's; length_ starts at the bytes already on
// disk and grows with each accepted write.
class DiskReceivedFile : public ReceivedFile {
public:
    DiskReceivedFile(int dirFd, std::string name, int fd, int64_t existing, int64_t modified, bool mayReplaceEmpty)
        : dirFd_(dirFd),
          name_(std::move(name)),
          fd_(fd),
          existing_(existing),
          length_(existing),
          modified_(modified),
          mayReplaceEmpty_(mayReplaceEmpty) {
        buffer_.reserve(kBufferSize);
    }
    ~DiskReceivedFile() override {
        if (fd_ >= 0) KeepPartial();
    }

    const std::string& Name() const override { return name_; }
    int64_t ExistingLength() const override { return existing_; }

    // CRC-32 of the first `length` bytes that were on disk at open, read with pread so the append
    // position is untouched; false if more is asked than existed or the file reads short.
    bool ExistingCrc(int64_t length, uint32_t& crc) override {
        if (length > existing_) return false;
        std::vector<uint8_t> chunk(65536);
        uint32_t running = 0xFFFFFFFFu;
        int64_t done = 0;
        while (done < length) {
            size_t want = static_cast<size_t>(std::min<int64_t>(length - done, chunk.size()));
            ssize_t got = pread(fd_, chunk.data(), want, done);
            if (got <= 0) return false;
            running = Crc32Update(running, chunk.data(), static_cast<size_t>(got));
            done += got;
        }
        crc = ~running;
        return true;
    }

    const std::string& Failure() const override { return failure_; }

    // Only appends, at exactly the current length: with 1000 bytes present, 512 bytes at 1000 are
    // taken (length 1512), while a write at 900 is refused. Bytes reach the disk when the 64 KB
    // buffer fills.
    bool Write(int64_t position, const uint8_t* data, size_t length) override {
        failure_.clear();
        if (fd_ < 0 || position != length_) return false;
        buffer_.insert(buffer_.end(), data, data + length);
        length_ += static_cast<int64_t>(length);
        return buffer_.size() < kBufferSize || flush();
    }

    // Flushes, then requires both the count written and the size the system reports to equal
    // `length` before the file is closed and renamed.
    bool Finish(int64_t length) override {
        failure_.clear();
        if (fd_ < 0 || length != length_ || !flush()) return false;
        struct stat st;
        if (fstat(fd_, &st) != 0) return systemFailure();
        if (st.st_size != length) return false;
        if (modified_ > 0) {
            struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(modified_), 0}};
            futimens(fd_, times);
        }
        // A full disk may only show here, when the system writes out what it had cached.
        if (fsync(fd_) != 0) return systemFailure();
        close(fd_);
        fd_ = -1;
        // Tries name, name.1, name.2 up to 999; RENAME_NOREPLACE never overwrites, and name_ then
        // holds the name actually used.
        std::string part = name_ + kPartSuffix;
        for (int n = 0; n < 1000; ++n) {
            std::string target = numbered(name_, n);
            if (renameat2(dirFd_, part.c_str(), dirFd_, target.c_str(), RENAME_NOREPLACE) == 0) {
                name_ = target;
                fsync(dirFd_);
                return true;
            }
            if (errno != EEXIST) return systemFailure();
            // The caller named this file: an empty file of that name (made ready for
            // the transfer) holds nothing to lose.
            struct stat existing;
            // The emptiness is checked again now, not only at Open, and only the first,
            // caller-given name may be replaced this way.
            if (n == 0 && mayReplaceEmpty_ && fstatat(dirFd_, target.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISREG(existing.st_mode) && existing.st_size == 0 &&
                renameat(dirFd_, part.c_str(), dirFd_, target.c_str()) == 0) {
                fsync(dirFd_);
                return true;
            }
        }
        return false;
    }

    void KeepPartial() override {
        if (fd_ < 0) return;
        flush();
        fsync(fd_);
        close(fd_);
        fd_ = -1;
    }

private:
    static constexpr size_t kBufferSize = 1 << 16;

    // Retries calls a signal interrupted; on failure the bytes already written leave the buffer
    // and the rest stays for the next flush.
    bool flush() {
        size_t done = 0;
        while (done < buffer_.size()) {
            ssize_t n = write(fd_, buffer_.data() + done, buffer_.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(done));
                if (n < 0) systemFailure();
                return false;
            }
            done += static_cast<size_t>(n);
        }
        buffer_.clear();
        return true;
    }

    // Keeps what the system said of the call that just failed; always false.
    bool systemFailure() {
        failure_ = std::strerror(errno);
        return false;
    }

    int dirFd_;
    std::string name_;
    std::string failure_;
    int fd_;
    int64_t existing_;
    int64_t length_;
    int64_t modified_;
    bool mayReplaceEmpty_;
    std::vector<uint8_t> buffer_;
};

class DiskSendFile : public SendFile {
public:
    DiskSendFile(int fd, std::string name, int64_t size, int64_t modified)
        : fd_(fd), name_(std::move(name)), size_(size), modified_(modified) {}
    ~DiskSendFile() override { close(fd_); }
    const std::string& Name() const override { return name_; }
    int64_t Size() const override { return size_; }
    int64_t Modified() const override { return modified_; }
    // The sender asks for one subpacket at a time; the file is read 64 KB at a time
    // ahead of it, so a send makes a few large reads instead of many small ones.
    long Read(int64_t position, uint8_t* buffer, size_t length) override {
        if (length > kReadAhead) return readAt(position, buffer, length);
        // The window is reloaded from `position` whenever the request is not wholly inside it:
        // reading 1024-byte pieces from 0, the first loads bytes 0 to 65535, the next 63 come from
        // memory, and the one at 65536 reloads.
        if (position < aheadAt_ || position + static_cast<int64_t>(length) > aheadAt_ + aheadLength_) {
            const long n = readAt(position, ahead_.data(), kReadAhead);
            if (n < 0) return n;
            aheadAt_ = position;
            aheadLength_ = n;
        }
        const int64_t from = position - aheadAt_;
        // Near the end of the file the window is short, so fewer bytes come back, and none at the
        // end.
        const size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(length), aheadLength_ - from));
        std::memcpy(buffer, ahead_.data() + from, n);
        return static_cast<long>(n);
    }

private:
    static constexpr size_t kReadAhead = 1 << 16;

    // Reads up to `length` bytes; fewer only at the end of the file.
    long readAt(int64_t position, uint8_t* buffer, size_t length) {
        size_t done = 0;
        while (done < length) {
            const ssize_t n = pread(fd_, buffer + done, length - done, position + static_cast<int64_t>(done));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return -1;
            if (n == 0) break;
            done += static_cast<size_t>(n);
        }
        return static_cast<long>(done);
    }

    std::vector<uint8_t> ahead_ = std::vector<uint8_t>(kReadAhead);
    int64_t aheadAt_ = 0;
    int64_t aheadLength_ = 0;
    int fd_;
    std::string name_;
    int64_t size_;
    int64_t modified_;
};

}  // namespace

// A slash or backslash restarts the name, control characters and ':' become '_', and C1 and format
// controls are dropped: "dir/sub\a:b.txt" becomes "a_b.txt".
std::string SafeFileName(const std::string& remoteName) {
    std::string name;
    for (char32_t c : DecodeRemoteText(remoteName)) {
        if (c == '/' || c == '\\') {
            name.clear();  // only the last path component counts
        } else if (c < 0x20 || c == 0x7F || c == ':') {
            name += '_';
        } else if (!(c >= 0x80 && c < 0xA0) && !IsFormatControl(c)) {
            // C1 and format controls are never seen, only acted on (by a terminal, by
            // bidirectional display): they go without a trace.
            AppendUtf8(name, c);
        }
    }
    size_t lead = 0;
    while (lead < name.size() && (name[lead] == '.' || name[lead] == ' ')) ++lead;
    // Each leading dot or space becomes '_', so "..x" becomes "__x" and no name is hidden or
    // equals "." or "..".
    if (lead > 0) name = std::string(lead, '_') + name.substr(lead);
    if (name.size() > kMaxNameLength) {
        // Keep the extension when cutting: it says what the file is. The cut falls
        // between characters, never inside one.
        size_t dot = name.rfind('.');
        std::string ext = (dot != std::string::npos && name.size() - dot <= 16) ? name.substr(dot) : "";
        size_t keep = kMaxNameLength - ext.size();
        while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
        name = name.substr(0, keep) + ext;
    }
    if (endsWith(name, kPartSuffix)) name.back() = '_';
    if (name.empty()) name = "unnamed";
    return name;
}

// A given name with a slash brings its own folder, which replaces `folder` entirely: "/tmp/x.bin"
// gives folder "/tmp" and name "x.bin".
DownloadFolder::DownloadFolder(std::string folder, std::string givenName)
    : folder_(std::move(folder)), givenName_(std::move(givenName)) {
    size_t slash = givenName_.rfind('/');
    if (slash != std::string::npos) {
        folder_ = slash == 0 ? "/" : givenName_.substr(0, slash);
        givenName_ = givenName_.substr(slash + 1);
    }
    if (givenName_ == "." || givenName_ == "..") givenName_.clear();
    if (folder_.empty()) folder_ = ".";
    // The folder is opened once; a failure is kept and reported by each Open.
    dirFd_ = open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd_ < 0) openErrno_ = errno;
}

DownloadFolder::~DownloadFolder() {
    if (dirFd_ >= 0) close(dirFd_);
}

std::unique_ptr<ReceivedFile> DownloadFolder::Open(const FileOffer& offer, PartialCopy partial, std::string& error) {
    if (dirFd_ < 0) {
        error = "cannot open the download folder " + folder_ + ": " + std::strerror(openErrno_);
        return nullptr;
    }
    // The given name serves only the first file opened; later files use the remote name passed
    // through SafeFileName.
    bool given = !givenName_.empty() && !givenUsed_;
    std::string base = given ? givenName_ : SafeFileName(offer.name);
    for (int n = 0; n < 1000; ++n) {
        std::string name = numbered(base, n);
        bool takenByEmptyGiven = false;
        struct stat st;
        // A final name already present is skipped, except an empty regular file under the given,
        // unnumbered name, which Finish may later replace.
        if (entryExists(dirFd_, name, &st)) {
            takenByEmptyGiven = given && n == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
            if (!takenByEmptyGiven) continue;
        }
        std::string part = name + kPartSuffix;
        if (entryExists(dirFd_, part, &st)) {
            // An empty partial file is where an earlier try of this file stopped before
            // its first byte: taking it up again is the same as starting afresh.
            bool continuable = st.st_size == 0 || partial == PartialCopy::Replace ||
                               (partial == PartialCopy::Continue && (offer.size < 0 || st.st_size <= offer.size));
            // With an offer of 5000 bytes and Continue, a 3000-byte partial file is taken up with
            // 3000 bytes existing; a 6000-byte one moves the search to the next number.
            if (!S_ISREG(st.st_mode) || !continuable) continue;
            int fd = openat(dirFd_, part.c_str(), O_RDWR | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
            struct stat opened;
            // A partial file another transfer is writing right now is not ours to take, and
            // one that is also some other file (a hard link) is not ours to empty.
            if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0 || fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) ||
                (partial == PartialCopy::Replace && opened.st_size > 0 &&
                 (opened.st_nlink != 1 || ftruncate(fd, 0) != 0 || fstat(fd, &opened) != 0))) {
                if (fd >= 0) close(fd);
                continue;
            }
            givenUsed_ = givenUsed_ || given;
            return std::make_unique<DiskReceivedFile>(dirFd_, name, fd, opened.st_size, offer.modified,
                                                      takenByEmptyGiven);
        }
        // O_EXCL fails if the partial file appeared since the check, and the search then moves on.
        int fd = openat(dirFd_, part.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            error = "cannot create " + part + ": " + std::strerror(errno);
            return nullptr;
        }
        // The lock makes an Open in another transfer pass over this partial file.
        flock(fd, LOCK_EX | LOCK_NB);
        givenUsed_ = givenUsed_ || given;
        return std::make_unique<DiskReceivedFile>(dirFd_, name, fd, 0, offer.modified, takenByEmptyGiven);
    }
    error = "no free name for " + base;
    return nullptr;
}

// A file a.txt failing with "No space left on device" and what "cannot write" give "cannot write
// a.txt: No space left on device".
std::string FileFailureText(const std::string& what, const ReceivedFile& file) {
    const std::string text = what + " " + file.Name();
    return file.Failure().empty() ? text : text + ": " + file.Failure();
}

// Opens a regular file for sending, named by its last path component, with its modification time
// in whole seconds.
std::unique_ptr<SendFile> OpenSendFile(const std::string& path, std::string& error) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        error = path + " is not a regular file";
        return nullptr;
    }
    if (st.st_size > 0xFFFFFFFFLL) {
        close(fd);
        error = path + " is larger than a transfer can carry (4 GB)";
        return nullptr;
    }
    size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return std::make_unique<DiskSendFile>(fd, name, st.st_size, st.st_mtime);
}

}  // namespace zorv
