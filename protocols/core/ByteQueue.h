#pragma once
// Bytes waiting to go out on the line: appended at the back, taken from the front. A
// session queues what it sends here and the comm control takes it as the line has room.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace zorv {
// A byte queue for outgoing data: appends at the back, takes from the front, keeps its
// storage between uses. An encoder that expands its input writes in place: Reserve room
// for the most it can write, write there, then Commit what it wrote.
class ByteQueue {
public:
    void Append(const uint8_t* data, size_t length) {
        if (length == 0) return;
        std::memcpy(Reserve(length), data, length);
        tail_ += length;
    }
    void Append(const std::string& text) { Append(reinterpret_cast<const uint8_t*>(text.data()), text.size()); }
    void Push(uint8_t b) {
        *Reserve(1) = b;
        ++tail_;
    }
    // Where the next `length` bytes go; valid until the queue is changed otherwise.
    uint8_t* Reserve(size_t length) {
        if (storage_.size() - tail_ < length) makeRoom(length);
        return storage_.data() + tail_;
    }
    // The first `n` reserved bytes are now queued.
    void Commit(size_t n) { tail_ += n; }
    size_t Size() const { return tail_ - head_; }
    bool Empty() const { return Size() == 0; }
    const uint8_t* Front() const { return storage_.data() + head_; }
    void Consume(size_t n);
    size_t Take(uint8_t* out, size_t max);
    void Clear() { head_ = tail_ = 0; }

private:
    void makeRoom(size_t length);

    std::vector<uint8_t> storage_;  // queued bytes are [head_, tail_)
    size_t head_ = 0;
    size_t tail_ = 0;
};

}  // namespace zorv
