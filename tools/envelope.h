// The min/max envelope of a long series in bounded memory, for plotting a
// run of any length whole: values are gathered into buckets of a
// power-of-two width, each keeping its lowest and highest value; when the
// buckets fill their room, neighbours merge pairwise and the width doubles.
// No extreme is ever lost, so the series' global minimum and maximum stay
// exact however long it runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mirbax::tool {

struct Extremes {
  double min;
  double max;
};

class MinMaxEnvelope {
 public:
  // `capacity`: the most buckets kept (even, at least 2).
  explicit MinMaxEnvelope(std::size_t capacity = 4096);

  void Add(double value);

  uint64_t Count() const { return count_; }
  // Values per bucket (every bucket but the last is full).
  uint64_t BucketWidth() const { return width_; }
  const std::vector<Extremes> &Buckets() const { return buckets_; }

 private:
  std::size_t capacity_;
  uint64_t width_ = 1;
  uint64_t count_ = 0;
  uint64_t inLast_ = 0;  // values in the last bucket
  std::vector<Extremes> buckets_;
};

// The envelope spread over `columns` columns (pixel columns of a plot): each
// bucket goes to the column its first value falls in, and a column takes the
// lowest and highest of its buckets.  When there are no more buckets than
// columns, the buckets themselves.
std::vector<Extremes> EnvelopeColumns(const MinMaxEnvelope &envelope, std::size_t columns);

}  // namespace mirbax::tool
