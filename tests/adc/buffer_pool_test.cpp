// The buffer pool on its own: arrival order, growth when no blank buffer is
// free, the end of the stream waking every wait, and ADC_GetBuf's lending.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "adc/buffer_pool.h"

namespace mirbax::testing {
namespace {

using std::chrono::milliseconds;

TContBuf *Fill(TContBufPool &pool, uint32_t bytes) {
  TContBuf *buffer = pool.GetBlankBuf(0);
  buffer->UsedSize = bytes;
  pool.PutDataBuf(buffer);
  return buffer;
}

TEST(BufferPool, HandsOutBuffersInArrivalOrderAndGrowsWhenNoneIsBlank) {
  TContBufPool pool(512, 2);
  EXPECT_EQ(pool.BytesPerBuf(), 512u);
  TContBuf *first = Fill(pool, 10);
  TContBuf *second = Fill(pool, 20);
  TContBuf *third = Fill(pool, 30);  // no blank left: a new buffer
  EXPECT_EQ(first->Flags, 0u);
  EXPECT_EQ(second->Flags, 0u);
  EXPECT_EQ(third->Flags, CallbackFlag_Inserted);
  EXPECT_EQ(third->ADBuf.size(), 512u);
  const TPoolStats queued = pool.GetDebugStats();
  EXPECT_EQ(queued.GotDatas, 3u);
  EXPECT_EQ(queued.Blanks + queued.Accessings, 0u);
  for (TContBuf *expected : {first, second, third}) {
    TContBuf *buffer = pool.GetDataBuf(milliseconds(0));
    ASSERT_EQ(buffer, expected);
    EXPECT_EQ(buffer->BufState, bsAccessing);
    pool.PutBlankBuf(buffer);
  }
  EXPECT_EQ(pool.GetDataBuf(milliseconds(0)), nullptr);
  EXPECT_EQ(pool.GetDebugStats().Blanks, 3u);
  // A blank buffer is reused before the pool grows again.
  EXPECT_EQ(pool.GetBlankBuf(0)->Flags, 0u);
}

TEST(BufferPool, TheEndWakesEveryWaitAfterTheQueuedBuffers) {
  TContBufPool pool(512, 1);
  TContBuf *last = Fill(pool, 4);
  TContBuf *woken = last;
  std::thread waiter([&] {
    EXPECT_EQ(pool.GetDataBuf(std::nullopt), last);  // what was queued comes first
    woken = pool.GetDataBuf(std::nullopt);           // then the end, without limit
  });
  pool.EndOfStream();
  waiter.join();
  EXPECT_EQ(woken, nullptr);
  EXPECT_TRUE(pool.StreamEnded());
  // Every later wait returns at once, also a second consumer's.
  EXPECT_EQ(pool.GetDataBuf(std::nullopt), nullptr);
  EXPECT_EQ(pool.GetDataBuf(std::nullopt), nullptr);
}

TEST(BufferPool, ALentBufferComesBackBlankWithTheNextLoan) {
  TContBufPool pool(512, 2);
  Fill(pool, 8);
  Fill(pool, 8);
  TContBuf *lent = pool.GetDataBuf(milliseconds(0));
  pool.Lend(lent);
  EXPECT_EQ(pool.GetDebugStats().Accessings, 1u);
  TContBuf *next = pool.GetDataBuf(milliseconds(0));
  pool.Lend(next);
  EXPECT_EQ(lent->BufState, bsBlank);
  EXPECT_EQ(next->BufState, bsAccessing);
  pool.Lend(nullptr);
  const TPoolStats stats = pool.GetDebugStats();
  EXPECT_EQ(stats.Blanks, 2u);
  EXPECT_EQ(stats.Accessings + stats.GotDatas, 0u);
}

}  // namespace
}  // namespace mirbax::testing
