#include "platform/protocols/core/ByteQueue.h"

#include <cstring>

namespace zorv {

void ByteQueue::Consume(size_t n) {
    head_ += n;
    if (head_ >= bytes_.size()) {
        bytes_.clear();
        head_ = 0;
    } else if (head_ > 65536 && head_ * 2 > bytes_.size()) {
        bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(head_));
        head_ = 0;
    }
}

size_t ByteQueue::Take(uint8_t* out, size_t max) {
    size_t n = Size() < max ? Size() : max;
    std::memcpy(out, Front(), n);
    Consume(n);
    return n;
}

}  // namespace zorv
