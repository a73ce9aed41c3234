// Continuous acquisition through the buffer pool: callbacks, ADC_GetBuf,
// clocked starts, and streams that end by failure or unplug.
#include <atomic>
#include <cmath>
#include <future>
#include <thread>

#include "common/entry_link.h"
#include "adc/adc_state.h"
#include "adc/buffer_pool.h"
#include "adc/continuous.h"
#include "adc_fixture.h"
#include "core/device_table.h"

namespace mirbax::testing {
namespace {

// What the callback of a test sees; one acquisition at a time.
struct CallbackRecord {
  std::mutex mutex;
  std::vector<uint32_t> sizes;
  std::vector<uint32_t> flags;
  uint64_t samples = 0;
  uint64_t disorder = 0;   // samples that did not carry n mod 65536
  uint64_t breaks = 0;     // buffers that did not continue the previous one
  uint64_t target = 0;     // raise `reached` once this many samples arrived
  Signal reached;
  Signal ended;            // the end-stream call came
  Signal releaseFirst;     // the first call waits for it when holdFirst
  bool holdFirst = false;
  bool throwEach = false;
};
CallbackRecord *gRecord = nullptr;

void RecordingCallback(uint16_t *pBuf, uint32_t BufSize, uint32_t Flags, uint32_t) {
  CallbackRecord &r = *gRecord;
  bool first;
  {
    std::lock_guard lock(r.mutex);
    first = r.sizes.empty();
    r.sizes.push_back(BufSize);
    r.flags.push_back(Flags);
  }
  if (Flags & CallbackFlag_EndStream) {
    r.ended.Raise();
    return;
  }
  if (first && r.holdFirst) r.releaseFirst.Wait();
  uint64_t n = r.samples;
  uint64_t bad = 0;
  uint16_t expected = uint16_t(n);
  const bool broken = BufSize >= 2 && pBuf[0] != expected;
  if (broken) expected = pBuf[0];
  for (uint32_t i = 0; i < BufSize / 2; ++i, ++n, ++expected) bad += pBuf[i] != expected;
  {
    std::lock_guard lock(r.mutex);
    r.samples = n;
    r.disorder += bad + (broken ? 1 : 0);
    r.breaks += broken ? 1 : 0;
  }
  if (r.target && n >= r.target) r.reached.Raise();
  if (r.throwEach) throw std::runtime_error("callback failure");
}

// A callback that closes its board's entry once, after the test has linked
// a board into the entry again.
struct LateClose {
  Signal entered;
  Signal relinked;
  std::atomic<uint32_t> result{UINT32_MAX};
  std::atomic<bool> done{false};
};
LateClose *gLateClose = nullptr;

void ClosingCallback(uint16_t *, uint32_t, uint32_t, uint32_t) {
  LateClose &late = *gLateClose;
  if (late.done.exchange(true)) return;
  late.entered.Raise();
  late.relinked.Wait();
  late.result = MIRBAX_CloseDevice(0);
}

class Continuous : public AdcTest {
 protected:
  void SetUp() override {
    AdcTest::SetUp();
    gRecord = &record_;
  }
  void TearDown() override {
    if (ADCStateOf(mirbax::test::EntryLink(0))->ADCContAcqWorker.Load()) ADC_BulkContinuousEnd(0, nullptr);
    gRecord = nullptr;
    AdcTest::TearDown();
  }
  static TPoolStats Pool() {
    TPoolStats stats;
    EXPECT_EQ(ADC_BulkContinuousDebug(0, &stats.Blanks, &stats.Accessings, &stats.GotDatas), 0u);
    return stats;
  }
  CallbackRecord record_;
};

TEST_F(Continuous, ASlowCallbackGrowsThePoolAndLosesNothing) {
  Plug(kAdc16);
  SetOption("adc_pattern", 1);
  record_.holdFirst = true;
  record_.target = 10'000'000;
  ASSERT_EQ(ADC_BulkContinuousCallbackStart(0, 16384, 4, 7, RecordingCallback), 0u);
  EXPECT_TRUE(ADCStateOf(mirbax::test::EntryLink(0))->ADCContBufWorker.Load());  // a callback gets its delivery thread
  // The first call holds the buffer worker while the board keeps sending.
  for (TPoolStats stats = Pool(); stats.GotDatas < 32; stats = Pool()) std::this_thread::yield();
  const TPoolStats grown = Pool();
  EXPECT_GT(grown.Blanks + grown.Accessings + grown.GotDatas, 32u);  // from 4
  record_.releaseFirst.Raise();
  record_.reached.Wait();
  uint32_t ioStatus = 99;
  ASSERT_EQ(ADC_BulkContinuousEnd(0, &ioStatus), 0u);
  EXPECT_EQ(ioStatus, 0u);
  EXPECT_TRUE(record_.ended.IsRaised());
  std::lock_guard lock(record_.mutex);
  EXPECT_GE(record_.samples, 10'000'000u);
  EXPECT_EQ(record_.disorder, 0u);
  uint64_t inserted = 0;
  for (std::size_t i = 0; i + 1 < record_.flags.size(); ++i) {
    EXPECT_LE(record_.sizes[i], 16384u);
    inserted += (record_.flags[i] & CallbackFlag_Inserted) != 0;
  }
  // Every filled buffer seen while the callback was held is delivered; all
  // but the 4 the pool started with were inserted for the slow callback.
  EXPECT_GE(inserted, uint64_t(grown.GotDatas) - 4);
  EXPECT_EQ(record_.flags.back(), CallbackFlag_EndStream);
  EXPECT_EQ(record_.sizes.back(), 0u);
  EXPECT_FALSE(ADCStateOf(mirbax::test::EntryLink(0))->ADCContAcqWorker.Load());
  EXPECT_FALSE(ADCStateOf(mirbax::test::EntryLink(0))->ADCContBufWorker.Load());
}

// The end stops the acquisition only: a callback slower than the board
// still gets every buffer queued before the end, then the bytes the board
// held, then the end-stream call, with the running count unbroken.  Every
// byte the board sent reaches the callback: over a bus that keeps reads
// queued, the held bytes may arrive in the reads still queued at the stop
// rather than in one read of their own.
TEST_F(Continuous, TheEndDeliversTheBacklogThenTheBoardsRemainder) {
  Plug(kAdc16);
  SetOption("adc_pattern", 1);
  SetOption("sample_rate", 200000);
  SetOption("adc_held_bytes", 1000);
  record_.holdFirst = true;
  ASSERT_EQ(ADC_BulkContinuousCallbackStart(0, 4096, 4, 0, RecordingCallback), 0u);
  // The backlog is counted once the callback holds the first buffer: before
  // that, the first buffer is still among those queued.
  while ([&] {
    std::lock_guard lock(record_.mutex);
    return record_.sizes.empty();
  }())
    std::this_thread::yield();
  TPoolStats backlog = Pool();
  for (; backlog.GotDatas < 8; backlog = Pool()) std::this_thread::yield();
  uint32_t ended = 99, ioStatus = 99;
  std::thread end([&] { ended = ADC_BulkContinuousEnd(0, &ioStatus); });
  // Once the end has taken the workers the callback may go on: the end
  // waits for it to work through the backlog.
  while (ADCStateOf(mirbax::test::EntryLink(0))->ADCContAcqWorker.Load()) std::this_thread::yield();
  record_.releaseFirst.Raise();
  end.join();
  EXPECT_EQ(ended, 0u);
  EXPECT_EQ(ioStatus, 0u);
  std::lock_guard lock(record_.mutex);
  ASSERT_GE(record_.sizes.size(), 3u);
  // The held buffer, the backlog, the board's remainder and the end call.
  EXPECT_GE(record_.sizes.size(), 1 + backlog.GotDatas + 1 + 1);
  EXPECT_EQ(record_.breaks, 0u);
  EXPECT_EQ(record_.disorder, 0u);
  EXPECT_EQ(record_.flags.back(), CallbackFlag_EndStream);
  uint64_t bytes = 0;
  for (uint32_t size : record_.sizes) bytes += size;
  EXPECT_EQ(record_.samples, bytes / 2);
  EXPECT_EQ(bytes, BytesTheBoardSent(0x86));
  uint8_t left[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  uint32_t size = sizeof left;
  ASSERT_EQ(GenericVendorRead(0, 0xBC, 0, 0, &size, left), 0u);
  EXPECT_EQ(left[0] | left[1] << 8 | left[2] << 16 | left[3] << 24, 0) << "the board still holds bytes";
}

// Whatever the board still holds at the stop reaches the callback: more
// than one buffer of it, and more than 64 KiB.
class HeldBytes : public Continuous, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(HeldBytes, TheBoardsWholeRemainderReachesTheCallback) {
  const uint32_t held = GetParam();
  Plug(kAdc16);
  SetOption("adc_pattern", 1);
  SetOption("adc_held_bytes", held);
  record_.target = 20'000;
  ASSERT_EQ(ADC_BulkContinuousCallbackStart(0, 4096, 4, 0, RecordingCallback), 0u);
  record_.reached.Wait();
  uint32_t ioStatus = 99;
  ASSERT_EQ(ADC_BulkContinuousEnd(0, &ioStatus), 0u);
  EXPECT_EQ(ioStatus, 0u);
  std::lock_guard lock(record_.mutex);
  EXPECT_EQ(record_.disorder, 0u);
  EXPECT_EQ(record_.flags.back(), CallbackFlag_EndStream);
  uint64_t bytes = 0;
  for (uint32_t size : record_.sizes) bytes += size;
  EXPECT_EQ(bytes, BytesTheBoardSent(0x86));
  uint8_t left[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  uint32_t size = sizeof left;
  ASSERT_EQ(GenericVendorRead(0, 0xBC, 0, 0, &size, left), 0u);
  EXPECT_EQ(left[0] | left[1] << 8 | left[2] << 16 | left[3] << 24, 0) << "the board still holds bytes";
}

INSTANTIATE_TEST_SUITE_P(Continuous, HeldBytes, ::testing::Values(1000u, 9000u, 70000u));

TEST_F(Continuous, BufferSizesAndTheWireOfAnUnclockedStream) {
  Plug(kAdc16);
  EXPECT_EQ(ADC_BulkContinuousCallbackStart(0, 1000, 4, 0, RecordingCallback),
            MIRBAX_ERROR_INVALID_USER_BUFFER);
  EXPECT_EQ(ADC_BulkContinuousCallbackStart(0, 0, 4, 0, RecordingCallback),
            MIRBAX_ERROR_INVALID_USER_BUFFER);
  EXPECT_TRUE(Log(board_).empty());
  SetOption("adc_pattern", 1);
  SetOption("adc_held_bytes", 1000);
  record_.target = 100'000;
  ASSERT_EQ(ADC_BulkContinuousCallbackStart(0, 4096, 0, 0, RecordingCallback), 0u);
  record_.reached.Wait();
  ASSERT_EQ(ADC_BulkContinuousEnd(0, nullptr), 0u);
  EXPECT_EQ(ADC_BulkContinuousEnd(0, nullptr), MIRBAX_ERROR_HANDLE_EOF);
  {
    std::lock_guard lock(record_.mutex);
    EXPECT_EQ(record_.flags.front() & CallbackFlag_Inserted, CallbackFlag_Inserted);  // pool of 0
    // Nothing is lost at the end: what the read the end aborts had taken,
    // then the board's held bytes, in order.
    EXPECT_EQ(record_.breaks, 0u);
    EXPECT_EQ(record_.disorder, 0u);
    for (uint32_t size : record_.sizes) EXPECT_LE(size, 4096u);
    EXPECT_EQ(record_.flags.back(), CallbackFlag_EndStream);
  }
  const std::vector<std::string> bc = ControlLines(board_, 0xBC);
  ASSERT_EQ(bc.size(), 3u);
  EXPECT_EQ(bc[0], "C 40 bc 0000 0000 0004 07000001");
  EXPECT_EQ(bc[1], "C 40 bc 0000 0000 0004 02000200");
  EXPECT_EQ(bc[2], "C c0 bc 0000 0000 0004 e8030000");  // the bytes the board still held
  EXPECT_EQ(LinesStarting("B 86").back(), "B 86 000003e8 000003e8");
  EXPECT_FALSE(LinesStarting("A 86").empty());
}

TEST_F(Continuous, CallbackExceptionsAreSwallowed) {
  Plug(kAdc16);
  SetOption("adc_pattern", 1);
  record_.throwEach = true;
  record_.target = 50'000;
  ASSERT_EQ(ADC_BulkContinuousCallbackStart(0, 8192, 2, 0, RecordingCallback), 0u);
  record_.reached.Wait();
  ASSERT_EQ(ADC_BulkContinuousEnd(0, nullptr), 0u);
  EXPECT_EQ(record_.disorder, 0u);
  EXPECT_TRUE(record_.ended.IsRaised());
}

TEST_F(Continuous, ClockedStartsChooseTheirDivisors) {
  struct Case {
    double hz;
    const char *start;
    double achieved;
  };
  const Case cases[] = {
      {1000, "C 40 c5 0064 0064 0000", 1000},
      {7000, "C 40 c5 002a 0022 0000", 10e6 / (42 * 34)},
      {12345, "C 40 c5 001e 001b 0000", 10e6 / (30 * 27)},
      {1, "C 40 c5 0c80 0c35 0000", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.hz);
    Replug();
    Plug(kAdc16);
    double hz = c.hz;
    ASSERT_EQ(ADC_BulkContinuousCallbackStartClocked(0, 4096, 2, 0, RecordingCallback, &hz), 0u);
    EXPECT_DOUBLE_EQ(hz, c.achieved);
    ASSERT_EQ(ADC_BulkContinuousEnd(0, nullptr), 0u);  // the log is read once it stops growing
    EXPECT_EQ(ControlLines(board_, 0xC5), std::vector<std::string>{c.start});
  }
}

TEST_F(Continuous, RatesTheCountersCannotMakeStartNothing) {
  Plug(kAdc16);
  for (double hz : {0.0, -5.0, 0.001, std::nan("")}) {
    double rate = hz;
    EXPECT_EQ(ADC_BulkContinuousCallbackStartClocked(0, 4096, 2, 0, RecordingCallback, &rate),
              MIRBAX_ERROR_INVALID_DATA);
  }
  EXPECT_TRUE(Log(board_).empty());
  EXPECT_FALSE(ADCStateOf(mirbax::test::EntryLink(0))->ADCContAcqWorker.Load());
}

TEST_F(Continuous, DioStreamBoardRunsAtItsOwnClock) {
  Plug(kAdcDioStream);
  double hz = 5000;
  ASSERT_EQ(ADC_BulkContinuousCallbackStartClocked(0, 4096, 2, 0, RecordingCallback, &hz), 0u);
  EXPECT_EQ(hz, 1e6);
  uint32_t blanks, accessings, gotDatas;
  EXPECT_EQ(ADC_BulkContinuousDebug(0, &blanks, &accessings, &gotDatas),
            MIRBAX_ERROR_BAD_TOKEN_TYPE);
  ASSERT_EQ(ADC_BulkContinuousEnd(0, nullptr), 0u);
  const std::vector<std::string> bc = ControlLines(board_, 0xBC);
  ASSERT_EQ(bc.size(), 2u);
  EXPECT_EQ(bc[0], "C 40 bc 0003 0000 0000");
  EXPECT_EQ(bc[1], "C 40 bc 0010 0000 0000");
}

TEST_F(Continuous, GetBufHandsOutBuffersInOrder) {
  Plug(kAdc64);
  SetOption("adc_pattern", 1);
  uint16_t *data = nullptr;
  uint32_t size = 0;
  EXPECT_EQ(ADC_GetBuf(0, &data, &size, nullptr, 0), MIRBAX_ERROR_NOT_SUPPORTED);
  ASSERT_EQ(ADC_BulkContinuousCallbackStart(0, 65536, 8, 0, nullptr), 0u);
  EXPECT_FALSE(ADCStateOf(mirbax::test::EntryLink(0))->ADCContBufWorker.Load());  // no callback: the pool only
  std::vector<uint16_t> other(16);
  EXPECT_EQ(ADC_BulkAcquire(0, 32, other.data()), MIRBAX_ERROR_TOO_MANY_OPEN_FILES);
  EXPECT_EQ(ADC_GetImmediate(0, 0, other.data()), MIRBAX_ERROR_TOO_MANY_OPEN_FILES);
  EXPECT_EQ(ADC_BulkContinuousCallbackStart(0, 4096, 2, 0, nullptr), MIRBAX_ERROR_TOO_MANY_OPEN_FILES);
  uint64_t n = 0, disorder = 0;
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(ADC_GetBuf(0, &data, &size, nullptr, INFINITY), 0u);
    ASSERT_NE(data, nullptr);
    ASSERT_GT(size, 0u);
    for (uint32_t k = 0; k < size / 2; ++k, ++n) disorder += data[k] != uint16_t(n);
  }
  EXPECT_EQ(disorder, 0u);
  ASSERT_EQ(ADC_BulkContinuousEnd(0, nullptr), 0u);
  EXPECT_EQ(ADC_GetBuf(0, &data, &size, nullptr, 0), MIRBAX_ERROR_NOT_SUPPORTED);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(size, 0u);
}

TEST_F(Continuous, GetBufTimesOutAtOnceWithNothingQueued) {
  Plug(kAdc16);
  SetOption("sample_rate", 1);  // the first samples are minutes away
  ASSERT_EQ(ADC_BulkContinuousCallbackStart(0, 4096, 2, 0, nullptr), 0u);
  uint16_t *data = reinterpret_cast<uint16_t *>(1);
  uint32_t size = 5;
  EXPECT_EQ(ADC_GetBuf(0, &data, &size, nullptr, 0), ERROR_NO_DATA);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(ADC_GetBuf(0, &data, &size, nullptr, std::nan("")), MIRBAX_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(ADC_GetBuf(0, nullptr, &size, nullptr, 0), MIRBAX_ERROR_NOACCESS);
  ASSERT_EQ(ADC_BulkContinuousEnd(0, nullptr), 0u);  // the abort ends the waiting read
}

TEST_F(Continuous, AFailedReadEndsTheStreamAndEveryWait) {
  Plug(kAdc16);
  SetOption("adc_pattern", 1);
  ASSERT_EQ(MIRBAXSIM_FailTransfersAfter(board_, 20, 0xFFFFFFFF, 31), 0u);
  ASSERT_EQ(ADC_BulkContinuousCallbackStart(0, 4096, 2, 0, nullptr), 0u);
  uint16_t *data = nullptr;
  uint32_t size = 0;
  uint32_t result;
  while ((result = ADC_GetBuf(0, &data, &size, nullptr, INFINITY)) == 0) {
  }
  EXPECT_EQ(result, ERROR_NO_DATA);
  EXPECT_EQ(ADC_GetBuf(0, &data, &size, nullptr, INFINITY), ERROR_NO_DATA);  // still ended
  MIRBAXSIM_FailTransfers(board_, 0, 0);
  uint32_t ioStatus = 0;
  ASSERT_EQ(ADC_BulkContinuousEnd(0, &ioStatus), 0u);
  EXPECT_EQ(ioStatus, MIRBAX_ERROR_GEN_FAILURE);
}

TEST_F(Continuous, AnUnplugEndsTheStreamWithoutAHang) {
  Plug(kAdc16);
  SetOption("sample_rate", 100000);
  record_.target = 1000;
  ASSERT_EQ(ADC_BulkContinuousCallbackStart(0, 1024, 2, 0, RecordingCallback), 0u);
  record_.reached.Wait();
  ASSERT_EQ(MIRBAXSIM_Detach(board_), 0u);
  record_.ended.Wait();  // the buffer worker delivers the end
  uint32_t ioStatus = 0;
  EXPECT_EQ(ADC_BulkContinuousEnd(0, &ioStatus), MIRBAX_ERROR_DEVICE_REMOVED);
  EXPECT_EQ(ioStatus, MIRBAX_ERROR_DEVICE_REMOVED);
  EXPECT_FALSE(ADCStateOf(mirbax::test::EntryLink(0))->ADCContAcqWorker.Load());
  EXPECT_FALSE(ADCStateOf(mirbax::test::EntryLink(0))->ADCContBufWorker.Load());
}

// The entry is closed while the acquisition's callback runs and a board is
// linked into it again before the callback returns: the callback acts on
// its own board's link, so its close must not end the link made since.
TEST_F(Continuous, AnEarlierBoardsCallbackCannotCloseTheBoardLinkedSince) {
  LateClose late;
  gLateClose = &late;
  Plug(kAdc16);
  ASSERT_EQ(ADC_BulkContinuousCallbackStart(0, 4096, 4, 0, ClosingCallback), 0u);
  late.entered.Wait();
  // The close ends the link at once, then waits for the acquisition's worker.
  const uint64_t closedGeneration = CurrentLinkOf(0).Generation;
  std::future<uint32_t> closing =
      std::async(std::launch::async, [] { return MIRBAX_CloseDevice(0); });
  while ((GetDevices() & 1u) == 0 || CurrentLinkOf(0).Generation == closedGeneration)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const uint64_t linkedSince = CurrentLinkOf(0).Generation;
  late.relinked.Raise();
  EXPECT_EQ(closing.get(), 0u);
  gLateClose = nullptr;

  EXPECT_EQ(late.result.load(), MIRBAX_ERROR_INVALID_HANDLE);
  EXPECT_EQ(CurrentLinkOf(0).Generation, linkedSince);
  EXPECT_FALSE(mirbax::test::EntryLink(0).HasEnded());
  uint32_t pid = 0;
  EXPECT_EQ(QueryDeviceInfo(0, &pid, nullptr, nullptr, nullptr, nullptr), 0u);
  EXPECT_EQ(pid, kAdc16);
}

}  // namespace
}  // namespace mirbax::testing
