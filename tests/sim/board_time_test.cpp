// Signals, patterns, counters and DAC waveforms in time, seen through the
// library.
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "common/sim_fixture.h"

namespace mirbax::testing {
namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

class BoardTime : public SimBoardsTest {
 protected:
  uint32_t Plug(uint32_t pid) {
    const uint32_t board = AttachAndLink(pid);
    uint32_t pidSeen = 0;
    EXPECT_EQ(QueryDeviceInfo(0, &pidSeen, nullptr, nullptr, nullptr, nullptr), 0u);
    return board;
  }
};

// A clocked run samples its signals at the ticks of its clock, paced or
// not: a 250 Hz sine at 1 kHz gives mid, peak, mid, trough.
TEST_F(BoardTime, SignalsAreSampledAtTheProgrammedClock) {
  const uint32_t board = Plug(0x8040);
  // Offset 32768, amplitude 20000 and 250 Hz, as the expected samples bear out: at 1 kHz each
  // sample is a quarter period, so the values run 32768, 32768+20000, 32768, 32768-20000 and
  // repeat.
  MIRBAXSIM_AnalogSignal sine{MIRBAXSIM_SIGNAL_SINE, 0, 32768, 20000, 250, 0, 0};
  ASSERT_EQ(MIRBAXSIM_SetAnalogSignal(board, 0, &sine), 0u);
  ASSERT_EQ(GenericVendorWrite(0, 0xC5, 100, 100, 0, nullptr), 0u);  // 1 kHz
  uint16_t samples[8] = {};
  uint32_t bytes = 0;
  // Eight 16-bit samples are 16 bytes, which is two full periods, and the read must return exactly
  // that many.
  ASSERT_EQ(AWU_GenericBulkIn(0, 6, samples, sizeof samples, &bytes), 0u);
  ASSERT_EQ(bytes, sizeof samples);
  const uint16_t expected[8] = {32768, 52768, 32768, 12768, 32768, 52768, 32768, 12768};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(samples[i], expected[i]) << "sample " << i;
}

TEST_F(BoardTime, ACountingPortCountsInRealTime) {
  const uint32_t board = Plug(0x8001);
  // A null pattern of length 0 at 1000 makes port 1 count, 1000 ticks a second, which the bounds
  // below assume.
  ASSERT_EQ(MIRBAXSIM_SetDigitalPattern(board, 1, nullptr, 0, 1000), 0u);
  uint8_t first = 0, second = 0;
  const Clock::time_point start = Clock::now();
  ASSERT_EQ(DIO_Read8(0, 1, &first), 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  // outer is only printed to help read a failure; the upper bound below uses the time measured
  // after the second read.
  const double outer = SecondsSince(start);
  ASSERT_EQ(DIO_Read8(0, 1, &second), 0u);
  // The difference is taken in uint8_t, so it stays right across a wrap of the 8-bit port, but
  // only while fewer than 256 ticks pass between the reads.
  const int counted = uint8_t(second - first);
  // This allows one tick of slack below the 30 ticks that 30 ms should give.
  EXPECT_GE(counted, 29) << "30 ms at 1 kHz";
  // The count can never exceed the ticks in the whole elapsed time, rounded up, plus one: 31.4 ms
  // allows at most 33.
  EXPECT_LE(counted, int(std::ceil(SecondsSince(start) * 1000)) + 1) << "outer bound " << outer;

  const uint8_t sequence[] = {0x5A};
  // A one-entry sequence replaces the counter, so the port reads back the fixed byte.
  ASSERT_EQ(MIRBAXSIM_SetDigitalPattern(board, 1, sequence, 1, 1), 0u);
  ASSERT_EQ(DIO_Read8(0, 1, &first), 0u);
  EXPECT_EQ(first, 0x5A);
}

// Counter 0 of a 3 MHz board, mode 0, slowed to 1% by "time_scale": it
// counts down 30,000 per second of real time.
TEST_F(BoardTime, APacedCounterCountsItsInputClock) {
  const uint32_t board = Plug(0x8001);
  // Pacing ties the counter to real time, and the scale from the comment above turns 3 MHz into
  // 30,000 counts a second.
  ASSERT_EQ(MIRBAXSIM_SetOption(board, "pacing", 1), 0u);
  ASSERT_EQ(MIRBAXSIM_SetOption(board, "time_scale", 10), 0u);
  const Clock::time_point before = Clock::now();
  ASSERT_EQ(CTR_8254ModeLoad(0, 0, 0, 0, 60000), 0u);
  const Clock::time_point loaded = Clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const Clock::time_point readFrom = Clock::now();
  uint16_t count = 0;
  ASSERT_EQ(CTR_8254Read(0, 0, 0, &count), 0u);
  const Clock::time_point readTo = Clock::now();
  // The bounds bracket how long the counter really ran: at least from the end of the load to the
  // start of the read, at most from before the load to the end of the read. 50 ms gives about 1500
  // counts, so count is near 58500.
  const double least = std::chrono::duration<double>(readFrom - loaded).count() * 30000;
  const double most = std::chrono::duration<double>(readTo - before).count() * 30000;
  // There is one count of slack on each side because the counter moves in whole ticks.
  EXPECT_GE(60000 - count, least - 1);
  EXPECT_LE(60000 - count, most + 1);

  ASSERT_EQ(MIRBAXSIM_SetOption(board, "pacing", 0), 0u);
  // Counter 1 is loaded in mode 2 with 500; unpaced, no time passes between load and read, so it
  // still reads 500.
  ASSERT_EQ(CTR_8254ModeLoad(0, 0, 1, 2, 500), 0u);
  ASSERT_EQ(CTR_8254Read(0, 0, 1, &count), 0u);
  EXPECT_EQ(count, 500) << "unpaced, a loaded counter holds";
}

TEST_F(BoardTime, APulseInputGivesItsWidthToThePulseWidthMonitor) {
  const uint32_t board = Plug(0x8001);
  // 1 ms pulses at the 3 MHz input clock: 3000 counts below the load.
  ASSERT_EQ(MIRBAXSIM_SetCounterPulse(board, 1, 0.001, 0.01), 0u);
  // Counter 1 is loaded with 65535, so a 1 ms pulse should read 65535 - 3000 = 62535.
  ASSERT_EQ(CTR_8254ModeLoad(0, 0, 1, 1, 65535), 0u);
  ASSERT_EQ(CTR_StartMeasuringPulseWidth(0), 0u);
  uint16_t width = 0;
  // The loop treats 1104 as "not measured yet" and polls every 5 ms for up to 200 tries, about a
  // second; any other result ends it.
  uint32_t result = 1104;
  for (int tries = 0; tries < 200 && result == 1104; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    result = CTR_GetPulseWidthMeasurement(0, 0, 1, &width);
  }
  // Measuring is stopped before the result is checked, so it ends even when the assertion below
  // fails.
  ASSERT_EQ(CTR_StopMeasuringPulseWidth(0), 0u);
  ASSERT_EQ(result, 0u);
  EXPECT_EQ(width, 65535 - 3000);
}

// A waveform board at 1 kHz (divisor 12000): a paced board plays a point a
// millisecond; an unpaced one plays each as it arrives.
TEST_F(BoardTime, TheDacWaveformIsRecordedWithTheTimesItWasPlayed) {
  // The same waveform runs once paced and once unpaced, and ForgetEverything clears the previous
  // pass so each Plug starts from a fresh board.
  for (const uint64_t pacing : {1u, 0u}) {
    ForgetEverything();
    const uint32_t board = Plug(0x4001);
    ASSERT_EQ(MIRBAXSIM_SetOption(board, "pacing", pacing), 0u);
    ASSERT_EQ(GenericVendorWrite(0, 0xB0, 0x80, 0, 0, nullptr), 0u);   // prepare
    ASSERT_EQ(GenericVendorWrite(0, 0xB2, 0, 12000, 0, nullptr), 0u);  // divisor
    std::vector<uint16_t> words;
    // The low bits of the twenty words carry 0, 100, ..., 1900, the counts the recorded points
    // must show; that is 40 bytes in all.
    for (uint16_t i = 0; i < 20; ++i) words.push_back(uint16_t(0x2000 | (100 * i)));
    uint32_t written = 0;
    ASSERT_EQ(AWU_GenericBulkOut(0, 2, words.data(), 40, &written), 0u);
    ASSERT_EQ(GenericVendorWrite(0, 0xB0, 1, 0, 0, nullptr), 0u);  // start
    // 40 ms is twice the 20 ms a paced board needs to play twenty points at 1 kHz.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    std::vector<MIRBAXSIM_DACPoint> points(64);
    uint32_t count = 64;
    ASSERT_EQ(MIRBAXSIM_ReadDACWaveform(board, points.data(), &count), 0u);
    // count goes in as the capacity, 64, and comes back as the number of points recorded.
    ASSERT_EQ(count, 20u) << "pacing " << pacing;
    for (uint32_t i = 0; i < count; ++i) {
      EXPECT_EQ(points[i].Counts, 100 * i);
      EXPECT_EQ(points[i].Channel, 0u);
      // Times are measured from the first point. Paced, point i lands i ms later, within a
      // microsecond; unpaced, all twenty land within 1 ms.
      const double step = points[i].Time - points[0].Time;
      if (pacing)
        EXPECT_NEAR(step, i * 0.001, 1e-6);
      else
        EXPECT_LT(step, 0.001);
    }
  }
}

}  // namespace
}  // namespace mirbax::testing
