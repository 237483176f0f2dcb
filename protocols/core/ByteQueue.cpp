#include "protocols/core/ByteQueue.h"

#include <algorithm>

namespace zorv {

void ByteQueue::Consume(size_t n) {
    head_ += std::min(n, Size());
    if (head_ == tail_) head_ = tail_ = 0;
}

size_t ByteQueue::Take(uint8_t* out, size_t max) {
    size_t n = Size() < max ? Size() : max;
    if (n > 0) std::memcpy(out, Front(), n);
    Consume(n);
    return n;
}

// What was taken from the front makes room before the storage grows; growth doubles, so
// a queue that is filled and drained in steps settles at a size and stays there.
void ByteQueue::makeRoom(size_t length) {
    if (head_ > 0) {
        std::memmove(storage_.data(), storage_.data() + head_, Size());
        tail_ -= head_;
        head_ = 0;
    }
    if (storage_.size() - tail_ < length)
        storage_.resize(std::max({storage_.size() * 2, tail_ + length, size_t(4096)}));
}

}  // namespace zorv
