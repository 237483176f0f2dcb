#pragma once
// Bytes waiting to go out on the line: appended at the back, taken from the front. A
// session queues what it sends here and the comm control takes it as the line has room.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zorv {
// A byte queue for outgoing data: appends at the back, takes from the front, keeps its
// storage between uses.
class ByteQueue {
public:
    void Append(const uint8_t* data, size_t length) { bytes_.insert(bytes_.end(), data, data + length); }
    void Append(const std::string& text) { Append(reinterpret_cast<const uint8_t*>(text.data()), text.size()); }
    void Push(uint8_t b) { bytes_.push_back(b); }
    size_t Size() const { return bytes_.size() - head_; }
    bool Empty() const { return Size() == 0; }
    const uint8_t* Front() const { return bytes_.data() + head_; }
    void Consume(size_t n);
    size_t Take(uint8_t* out, size_t max);
    void Clear() { bytes_.clear(); head_ = 0; }

private:
    std::vector<uint8_t> bytes_;
    size_t head_ = 0;
};

}  // namespace zorv
