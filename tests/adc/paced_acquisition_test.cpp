// Paced boards ("pacing" 1): acquisitions run at the clock the library
// programmed, in real time, and a FIFO the host does not drain overflows.
#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "adc/continuous.h"
#include "adc_fixture.h"

namespace mirbax::testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kScanChannels = 4;

// What the callback saw: when the scans arrived, and whether the running
// count of the samples (option "adc_pattern") ever broke.
struct Arrivals {
  std::mutex mutex;
  Clock::time_point start;
  std::vector<std::pair<double, uint64_t>> scansAt;  // (seconds since start, scans so far)
  uint64_t samples = 0;
  uint64_t disorder = 0;
  std::string firstDisorder;  // where the count first broke, for the failure message
};
Arrivals *gArrivals = nullptr;

void Arrive(uint16_t *pBuf, uint32_t BufSize, uint32_t Flags, uint32_t) {
  if (Flags & CallbackFlag_EndStream) return;
  Arrivals &a = *gArrivals;
  std::lock_guard lock(a.mutex);
  const double seconds = std::chrono::duration<double>(Clock::now() - a.start).count();
  for (uint32_t i = 0; i < BufSize / 2; ++i, ++a.samples) {
    if (pBuf[i] == uint16_t(a.samples)) continue;
    if (a.disorder++ == 0)
      a.firstDisorder = "sample " + std::to_string(a.samples) + " read " + std::to_string(pBuf[i]) +
                        " in a buffer of " + std::to_string(BufSize) + " bytes, flags " +
                        std::to_string(Flags) + ", at " + std::to_string(seconds) + " s";
  }
  a.scansAt.emplace_back(seconds, a.samples / kScanChannels);
}

class PacedAcquisition : public AdcTest {
 protected:
  void SetUp() override {
    AdcTest::SetUp();
    Plug(kAdc16);
    SetOption("pacing", 1);
    SetOption("adc_pattern", 1);
    gArrivals = &arrivals_;
  }
  void TearDown() override {
    AdcTest::TearDown();
    gArrivals = nullptr;
  }
  // Channels 0-3, one start converts the whole scan.
  void ScanFourChannels() {
    std::vector<uint8_t> block(20, 0);
    block[17] = 0x04;
    block[18] = 0x30;
    SetBoardBlock(block);
  }
  Arrivals arrivals_;
};

TEST_F(PacedAcquisition, TenKilohertzDeliversItsScansInRealTime) {
  ScanFourChannels();
  double hz = 10000;
  arrivals_.start = Clock::now();
  ASSERT_EQ(ADC_BulkContinuousCallbackStartClocked(0, 1024, 8, 0, Arrive, &hz), 0u);
  EXPECT_EQ(hz, 10000.0);
  std::this_thread::sleep_for(std::chrono::milliseconds(2300));
  uint32_t ioStatus = 1;
  ASSERT_EQ(ADC_BulkContinuousEnd(0, &ioStatus), 0u);
  EXPECT_EQ(ioStatus, 0u) << "the acquisition failed while it ran";

  std::lock_guard lock(arrivals_.mutex);
  EXPECT_EQ(arrivals_.disorder, 0u) << arrivals_.firstDisorder;
  // The first delivery that completes 20,000 scans comes no sooner than
  // 2 s and holds 20,000 scans (+ 1%): a board delivering as fast as read
  // would have them at once.  How late it comes depends on how busy the
  // machine is; the board's clock does not: the run of 2.3 s (and a little
  // more until the stop) made at least 23,000 scans, and every one of them
  // reaches the callback.
  const auto reached = std::find_if(arrivals_.scansAt.begin(), arrivals_.scansAt.end(),
                                    [](const auto &at) { return at.second >= 20000; });
  ASSERT_NE(reached, arrivals_.scansAt.end()) << "never reached 20,000 scans";
  EXPECT_GE(reached->first, 1.98);
  EXPECT_LE(reached->second, 20200u);
  EXPECT_GE(arrivals_.samples / kScanChannels, 22'900u);
  // Never ahead of the clock (one 128-scan buffer of slack).
  for (const auto &[seconds, scans] : arrivals_.scansAt)
    EXPECT_LE(double(scans), seconds * 10000 * 1.01 + 128) << "at " << seconds << " s";
}

// An end may find a paced run anywhere: before its first buffer, while a
// read waits for its samples, while the board hands them over, while the
// worker queues a buffer.  Wherever it lands, the callback gets every
// sample the board sent, in order.
TEST_F(PacedAcquisition, AnEndAtAnyMomentLosesNothing) {
  ScanFourChannels();
  for (int round = 0; round < 24; ++round) {
    const auto runFor = std::chrono::milliseconds(1 + round * 37 % 120);
    SCOPED_TRACE("ended after " + std::to_string(runFor.count()) + " ms");
    {
      std::lock_guard lock(arrivals_.mutex);
      arrivals_.samples = arrivals_.disorder = 0;
      arrivals_.firstDisorder.clear();
    }
    MIRBAXSIM_ClearLog(board_);
    double hz = 10000;
    ASSERT_EQ(ADC_BulkContinuousCallbackStartClocked(0, 1024, 8, 0, Arrive, &hz), 0u);
    std::this_thread::sleep_for(runFor);
    uint32_t ioStatus = 1;
    ASSERT_EQ(ADC_BulkContinuousEnd(0, &ioStatus), 0u);
    EXPECT_EQ(ioStatus, 0u);
    std::lock_guard lock(arrivals_.mutex);
    EXPECT_EQ(arrivals_.disorder, 0u) << arrivals_.firstDisorder;
    EXPECT_EQ(arrivals_.samples * 2, BytesTheBoardSent(0x86));
  }
}

TEST_F(PacedAcquisition, AnUndrainedFifoOverflowsAndTheBoardStallsItsPipe) {
  SetOption("adc_fifo_bytes", 1024);  // 512 samples: 51 ms at 10 kHz
  // The clocked start with divisors 100 and 10: 10 kHz.
  ASSERT_EQ(GenericVendorWrite(0, 0xC5, 100, 10, 0, nullptr), 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));

  std::vector<uint16_t> samples(4096);
  uint32_t bytes = 0;
  ASSERT_EQ(AWU_GenericBulkIn(0, 6, samples.data(), 8192, &bytes), 0u);
  ASSERT_EQ(bytes, 1024u) << "what the FIFO held";
  for (uint32_t i = 0; i < 512; ++i) ASSERT_EQ(samples[i], i);
  EXPECT_EQ(AWU_GenericBulkIn(0, 6, samples.data(), 8192, &bytes), 31u);

  // The next start clears the stall.
  ASSERT_EQ(GenericVendorWrite(0, 0xC5, 100, 10, 0, nullptr), 0u);
  EXPECT_EQ(AWU_GenericBulkIn(0, 6, samples.data(), 512, &bytes), 0u);
  EXPECT_EQ(bytes, 512u);
}

TEST_F(PacedAcquisition, AStopLeavesTheFifoContentAsTheBytesLeft) {
  ASSERT_EQ(GenericVendorWrite(0, 0xC5, 100, 10, 0, nullptr), 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const uint8_t stop[4] = {0x02, 0x00, 0x02, 0x00};
  ASSERT_EQ(GenericVendorWrite(0, 0xBC, 0, 0, 4, stop), 0u);
  uint8_t left[4] = {};
  uint32_t size = 4;
  ASSERT_EQ(GenericVendorRead(0, 0xBC, 0, 0, &size, left), 0u);
  const uint32_t bytesLeft = left[0] | left[1] << 8 | left[2] << 16 | uint32_t(left[3]) << 24;
  EXPECT_GE(bytesLeft, 2u * 200) << "about 20 ms at 10 kHz";
  std::vector<uint8_t> rest(bytesLeft + 512);
  uint32_t bytes = 0;
  ASSERT_EQ(AWU_GenericBulkIn(0, 6, rest.data(), uint32_t(rest.size()), &bytes), 0u);
  EXPECT_EQ(bytes, bytesLeft);
}

TEST_F(PacedAcquisition, WithoutPacingAClockedStartDeliversAsFastAsRead) {
  SetOption("pacing", 0);
  ASSERT_EQ(GenericVendorWrite(0, 0xC5, 3200, 3125, 0, nullptr), 0u);  // 1 Hz
  std::vector<uint8_t> samples(65536);
  uint32_t bytes = 0;
  ASSERT_EQ(AWU_GenericBulkIn(0, 6, samples.data(), 65536, &bytes), 0u);
  EXPECT_EQ(bytes, 65536u);
}

}  // namespace
}  // namespace mirbax::testing
