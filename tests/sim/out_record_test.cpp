// The record of a bulk OUT pipe: the most recent bytes up to its limit, in
// the order written, whatever the sizes of the writes and where the ring
// wraps.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "sim/out_record.h"

namespace {

using mirbax::sim::OutRecord;

std::vector<uint8_t> Bytes(std::size_t count, uint8_t first) {
  std::vector<uint8_t> bytes(count);
  std::iota(bytes.begin(), bytes.end(), first);
  return bytes;
}

// Writes of the given sizes (bytes numbered on from 0, mod 256) into a
// record of `limit`: the record must hold the last min(total, limit) of them.
TEST(OutRecord, KeepsTheMostRecentBytesInOrder) {
  struct Case {
    std::size_t limit;
    std::vector<std::size_t> writes;
  };
  const Case cases[] = {
      {100, {}},                  // nothing written
      {100, {10, 20, 30}},        // below the limit
      {100, {60, 40}},            // exactly full
      {100, {60, 50}},            // one write past the limit: the oldest 10 go
      {100, {30, 30, 30, 30, 30}},  // wraps more than once
      {100, {99, 1, 1, 98, 3}},   // wraps at every position
      {100, {250}},               // one write larger than the limit
      {100, {40, 100}},           // a write of exactly the limit replaces all
      {7, {3, 3, 3, 3, 3, 3}},    // a small odd ring
      {1, {5, 1, 2}},
      {0, {10, 20}},              // keeps nothing
  };
  for (const Case &c : cases) {
    OutRecord record;
    record.SetLimit(c.limit);
    std::vector<uint8_t> all;
    for (std::size_t size : c.writes) {
      const std::vector<uint8_t> bytes = Bytes(size, uint8_t(all.size()));
      record.Append(bytes);
      all.insert(all.end(), bytes.begin(), bytes.end());
    }
    const std::size_t kept = std::min(all.size(), c.limit);
    SCOPED_TRACE(::testing::Message() << "limit " << c.limit << ", " << c.writes.size() << " writes");
    EXPECT_EQ(record.size(), kept);
    EXPECT_EQ(record.Take(), std::vector<uint8_t>(all.end() - std::ptrdiff_t(kept), all.end()));
    EXPECT_EQ(record.size(), 0u) << "taking empties the record";
  }
}

TEST(OutRecord, ATakenRecordStartsAfresh) {
  OutRecord record;
  record.SetLimit(10);
  record.Append(Bytes(8, 0));
  record.Append(Bytes(8, 8));  // wraps
  EXPECT_EQ(record.Take(), Bytes(10, 6));
  record.Append(Bytes(4, 50));
  EXPECT_EQ(record.Take(), Bytes(4, 50));
}

TEST(OutRecord, ALowerLimitDropsTheOldestBytesAtOnce) {
  OutRecord record;
  record.SetLimit(10);
  record.Append(Bytes(8, 0));
  record.Append(Bytes(6, 8));  // holds 4..13, wrapped
  record.SetLimit(5);
  EXPECT_EQ(record.size(), 5u);
  record.Append(Bytes(2, 14));
  EXPECT_EQ(record.Take(), Bytes(5, 11));
  record.SetLimit(0);
  record.Append(Bytes(3, 0));
  EXPECT_EQ(record.size(), 0u);
}

TEST(OutRecord, AHigherLimitKeepsWhatIsThereAndGrows) {
  OutRecord record;
  record.SetLimit(4);
  record.Append(Bytes(6, 0));  // holds 2..5
  record.SetLimit(10);
  record.Append(Bytes(5, 6));
  EXPECT_EQ(record.Take(), Bytes(9, 2));
}

TEST(OutRecord, TheDefaultLimitIs16MiB) {
  OutRecord record;
  const std::vector<uint8_t> block(std::size_t{1} << 20, 0xA5);
  for (int i = 0; i < 17; ++i) record.Append(block);
  EXPECT_EQ(record.size(), std::size_t{16} << 20);
}

}  // namespace
