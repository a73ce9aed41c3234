/*
 * Values go into buckets, and each bucket keeps only its lowest and highest value. Add fills
 * buckets until the capacity is reached, then merges neighbours in pairs and doubles the bucket
 * width. EnvelopeColumns then reads Buckets, BucketWidth and Count to regroup the buckets into a
 * given number of plot columns.
 */
#include "envelope.h"

#include <algorithm>

namespace mirbax::tool {

MinMaxEnvelope::MinMaxEnvelope(std::size_t capacity)
    : capacity_(std::max<std::size_t>(2, capacity & ~std::size_t(1))) {
  buckets_.reserve(capacity_);
}

void MinMaxEnvelope::Add(double value) {
  ++count_;
  // A value joins the last bucket while that bucket holds fewer than width_ values; otherwise it
  // starts a new bucket.
  if (!buckets_.empty() && inLast_ < width_) {
    Extremes &last = buckets_.back();
    last.min = std::min(last.min, value);
    last.max = std::max(last.max, value);
    ++inLast_;
    return;
  }
  // For example, with capacity 4 and width 1, the fifth value merges the four full buckets into
  // two of width 2 and then opens a third bucket for itself.
  if (buckets_.size() == capacity_) {
    // Every bucket is full: merge neighbours, so each holds twice as many.
    for (std::size_t i = 0; i < capacity_ / 2; ++i)
      buckets_[i] = {std::min(buckets_[2 * i].min, buckets_[2 * i + 1].min),
                     std::max(buckets_[2 * i].max, buckets_[2 * i + 1].max)};
    buckets_.resize(capacity_ / 2);
    width_ *= 2;
  }
  buckets_.push_back({value, value});
  inLast_ = 1;
}

std::vector<Extremes> EnvelopeColumns(const MinMaxEnvelope &envelope, std::size_t columns) {
  const std::vector<Extremes> &buckets = envelope.Buckets();
  // With no values there are no buckets, so this return also keeps the division by count below
  // from ever seeing zero.
  if (columns == 0 || buckets.size() <= columns) return buckets;
  std::vector<Extremes> result;
  result.reserve(columns);
  const uint64_t count = envelope.Count();
  // SIZE_MAX matches no real column, so the first bucket always opens a column.
  std::size_t column = SIZE_MAX;
  for (std::size_t b = 0; b < buckets.size(); ++b) {
    const uint64_t first = b * envelope.BucketWidth();
    // For example, with 1000 values, width 4 and 100 columns, bucket 30 starts at value 120 and
    // lands in column 120*100/1000 = 12.
    const std::size_t at = std::size_t(first * columns / count);
    if (at != column) {
      result.push_back(buckets[b]);
      column = at;
      continue;
    }
    result.back().min = std::min(result.back().min, buckets[b].min);
    result.back().max = std::max(result.back().max, buckets[b].max);
  }
  return result;
}

}  // namespace mirbax::tool
