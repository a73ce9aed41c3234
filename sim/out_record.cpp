/*
 * Keeps the most recent bytes in a ring that grows by doubling up to the limit; Reshape copies the
 * bytes, oldest first, to the start of a new ring, which SetLimit uses to shrink, Append to grow
 * and Take to hand the bytes out in order.
 */
#include "sim/out_record.h"

#include <algorithm>
#include <cstring>

namespace mirbax::sim {

void OutRecord::SetLimit(std::size_t limit) {
  limit_ = limit;
  if (size_ > limit_) {
    // Drop the oldest bytes: those beyond the new limit.
    head_ = (head_ + (size_ - limit_)) % ring_.size();
    size_ = limit_;
  }
  // Shrinks the allocation as well, so a lowered limit frees memory; a limit of 0 leaves an empty
  // ring.
  if (ring_.size() > limit_) Reshape(limit_);
}

void OutRecord::Append(std::span<const uint8_t> data) {
  if (limit_ == 0 || data.empty()) return;
  if (data.size() >= limit_) {
    // The new bytes alone fill the record.
    data = data.last(limit_);
    if (ring_.size() != limit_) ring_ = std::vector<uint8_t>(limit_);
    std::memcpy(ring_.data(), data.data(), limit_);
    head_ = 0;
    size_ = limit_;
    return;
  }
  if (size_ + data.size() > ring_.size() && ring_.size() < limit_)
    Reshape(std::min(limit_, std::max(2 * ring_.size(), size_ + data.size())));

  // Write at the end of the ring, wrapping; past a full ring the oldest
  // bytes are overwritten.
  const std::size_t capacity = ring_.size();
  std::size_t at = (head_ + size_) % capacity;
  const std::size_t first = std::min(data.size(), capacity - at);
  std::memcpy(ring_.data() + at, data.data(), first);
  std::memcpy(ring_.data(), data.data() + first, data.size() - first);
  const std::size_t total = size_ + data.size();
  // A ring of 8 holding 6 from head 0, plus 4 bytes: they go to 6, 7, 0, 1, total is 10, so head
  // moves to 2 and size stays 8.
  if (total > capacity) {
    head_ = (head_ + (total - capacity)) % capacity;
    size_ = capacity;
  } else {
    size_ = total;
  }
}

std::vector<uint8_t> OutRecord::Take() {
  Reshape(size_);
  std::vector<uint8_t> bytes = std::move(ring_);
  ring_ = {};
  head_ = 0;
  size_ = 0;
  return bytes;
}

void OutRecord::Reshape(std::size_t capacity) {
  std::vector<uint8_t> reshaped(capacity);
  const std::size_t first = std::min(size_, ring_.size() - head_);
  if (size_ > 0) {
    std::memcpy(reshaped.data(), ring_.data() + head_, first);
    std::memcpy(reshaped.data() + first, ring_.data(), size_ - first);
  }
  ring_ = std::move(reshaped);
  head_ = 0;
}

}  // namespace mirbax::sim
