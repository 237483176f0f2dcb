/*
 * The constructor finds where the board's part of the recording starts. Start queues received text
 * up to the first sent turn. Each Feed lets Match check the caller's input against that turn and,
 * once it is whole, queue what follows through HandOver. Queued text waits in due_ on this run's
 * clock until Tick moves it into out_, which TakeOutput hands out in pieces.
 */
#include "tools/zorvbbs/ReplayCaller.h"

#include <algorithm>

#include "protocols/core/RemoteText.h"

namespace zorv::bbs {

namespace {

// What the caller has sent and not yet matched is held up to this much.
constexpr size_t kInputRoom = 4096;

// Shows at most the first 80 bytes of a text, in double quotes, for the log.
std::string Quoted(const std::string& text) { return "\"" + VisibleText(text.substr(0, 80)) + "\""; }

}  // namespace

ReplayCaller::ReplayCaller(const std::vector<SessionTurn>& turns, std::function<void(const std::string&)> log)
    : turns_(turns), log_(std::move(log)) {
    // The caller's modem dialled and connected: the board's part starts after CONNECT.
    for (size_t t = 0; t < turns_.size() && t < 4; ++t) {
        // Only the first four turns are searched. With no CONNECT there, next_, firstPiece_ and
        // anchor_ stay 0, and the whole first received turn is replayed, timed from recorded time
        // 0.
        if (turns_[t].kind != SessionTurn::Received) continue;
        const auto& pieces = turns_[t].pieces;
        for (size_t p = 0; p < pieces.size(); ++p) {
            if (pieces[p].text.find("CONNECT") == std::string::npos) continue;
            next_ = t;
            firstPiece_ = p + 1;
            anchor_ = pieces[p].seconds;
            return;
        }
    }
}

void ReplayCaller::Start(double now) {
    log_("replaying a recorded call of " + std::to_string(turns_.size()) + " turns");
    HandOver(now);
}

void ReplayCaller::HandOver(double now) {
    // Starting from the latest queued time keeps new pieces behind those already waiting: with
    // anchor_ 10, pieces recorded at 12 and 11.5 and now 100, both are due at 102.
    double last = due_.empty() ? now : due_.back().at;
    while (next_ < turns_.size() && turns_[next_].kind != SessionTurn::Sent) {
        const SessionTurn& turn = turns_[next_];
        if (turn.kind == SessionTurn::Transfer) {
            log_("a transfer was recorded here (" + turn.text + "); it is not replayed");
        } else {
            for (size_t p = firstPiece_; p < turn.pieces.size(); ++p) {
                // Pieces keep their order even where the recorded pace would swap them.
                last = std::max(last, now + std::max(0.0, turn.pieces[p].seconds - anchor_));
                due_.push_back({last, turn.pieces[p].text});
            }
        }
        firstPiece_ = 0;
        anchor_ = turn.end;
        ++next_;
    }
    if (next_ >= turns_.size() && !hangUp_) {
        log_("the recorded call ends here");
        hangUp_ = true;
    }
}

void ReplayCaller::Feed(const char* data, size_t length, double now) {
    if (hangUp_) return;
    input_.append(data, length);
    Match(now);
}

void ReplayCaller::Match(double now) {
    // One Feed can complete several sent turns in a row, each followed by its handed-over text.
    while (!input_.empty() && !hangUp_ && next_ < turns_.size()) {
        const SessionTurn& turn = turns_[next_];
        size_t used = 0;
        switch (CompareSent(turn.text, input_, used)) {
        case SentComparison::Partial: return;
        case SentComparison::Differs:
            log_("the caller sent " + Quoted(input_) + " where the recording has " + Quoted(turn.text) +
                 ": the replay ends");
            hangUp_ = true;
            return;
        case SentComparison::Whole:
            input_.erase(0, used);
            anchor_ = turn.end;
            ++next_;
            HandOver(now);
            break;
        }
    }
}

size_t ReplayCaller::InputRoom() const { return input_.size() < kInputRoom ? kInputRoom - input_.size() : 0; }

void ReplayCaller::Tick(double now) {
    // due_ times never fall, since HandOver takes the maximum, so the first entry not yet due ends
    // the scan.
    size_t taken = 0;
    while (taken < due_.size() && due_[taken].at <= now) out_ += due_[taken++].text;
    due_.erase(due_.begin(), due_.begin() + static_cast<std::ptrdiff_t>(taken));
}

std::string ReplayCaller::TakeOutput(size_t room) {
    std::string chunk = out_.substr(0, room);
    out_.erase(0, chunk.size());
    return chunk;
}

bool ReplayCaller::HasOutput() { return !out_.empty(); }

}  // namespace zorv::bbs
