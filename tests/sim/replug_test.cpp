// MIRBAXSIM_Replug: a board unplugged and plugged in again keeps what is
// wired to it and what it stores, and starts its firmware afresh.
#include <gtest/gtest.h>
#include <mirbax_sim.h>

#include <cstring>

#include "sim/board.h"
#include "sim/bus.h"

namespace mirbax::sim {
namespace {

// Wires up both boards through the C entry points, replugs them, then reads their state straight
// from the Bus to see what carried over.
TEST(Replug, KeepsTheWiringAndTheMemoriesAndStartsTheFirmwareAfresh) {
  MIRBAXSIM_Reset();
  uint32_t adc = 0, dio = 0;
  // Driver code 1 is what comes back as Driver::WinUsb after the replug; the DIO board uses code
  // 3.
  ASSERT_EQ(MIRBAXSIM_Attach(0x8040, 1, &adc), 0u);
  ASSERT_EQ(MIRBAXSIM_Attach(0x8001, 3, &dio), 0u);
  // The 50 and 45 in this initializer are read back after the replug as the signal's frequency and
  // phase.
  MIRBAXSIM_AnalogSignal sine{MIRBAXSIM_SIGNAL_SINE, 0, 32768, 30000, 50, 45, 0};
  ASSERT_EQ(MIRBAXSIM_SetAnalogSignal(adc, 3, &sine), 0u);
  ASSERT_EQ(MIRBAXSIM_SetAnalogInput(adc, 4, 1234), 0u);
  ASSERT_EQ(MIRBAXSIM_SetOption(adc, "serial", 0x1001), 0u);
  ASSERT_EQ(MIRBAXSIM_SetOption(adc, "high_speed", 0), 0u);
  ASSERT_EQ(MIRBAXSIM_SetProductName(adc, "BENCH-A"), 0u);
  const uint8_t values[] = {1, 2, 4};
  ASSERT_EQ(MIRBAXSIM_SetDigitalPattern(dio, 2, values, 3, 8), 0u);
  ASSERT_EQ(MIRBAXSIM_SetCounterPulse(dio, 1, 0.001, 0.01), 0u);
  const uint8_t directions = 0x05;  // what the firmware was told: lost at power-up
  ASSERT_EQ(MIRBAXSIM_Poke(dio, "dio_directions", 0, &directions, 1), 0u);

  uint32_t again = 0;
  // A board still attached is refused with 87; the replug succeeds only once Detach has run.
  EXPECT_EQ(MIRBAXSIM_Replug(adc, &again), 87u) << "still plugged in";
  ASSERT_EQ(MIRBAXSIM_Detach(adc), 0u);
  ASSERT_EQ(MIRBAXSIM_Detach(dio), 0u);
  ASSERT_EQ(MIRBAXSIM_Replug(adc, &again), 0u);
  uint32_t dioAgain = 0;
  ASSERT_EQ(MIRBAXSIM_Replug(dio, &dioAgain), 0u);
  // The replugged board gets a new id, so everything below looks it up by again, not adc.
  EXPECT_NE(again, adc);
  EXPECT_EQ(MIRBAXSIM_Replug(adc, nullptr), 87u);
  // An id the bus never handed out gives 2 rather than 87.
  EXPECT_EQ(MIRBAXSIM_Replug(9999, &again), 2u);

  const auto board = Bus::Instance().Find(again);
  ASSERT_TRUE(board && board->IsAttached());
  {
    // The board's lock is held while its fields are read directly rather than through the C entry
    // points.
    auto lock = board->Lock();
    EXPECT_EQ(board->productId(), 0x8040);
    EXPECT_EQ(board->driver(), Driver::WinUsb);
    EXPECT_EQ(board->core.productName, "BENCH-A");
    EXPECT_EQ(board->options.Value("serial"), 0x1001u);
    EXPECT_EQ(board->options.Value("high_speed"), 0u);
    EXPECT_EQ(board->adc.signals[3].kind, SignalKind::Sine);
    EXPECT_EQ(board->adc.signals[3].frequency, 50);
    EXPECT_EQ(board->adc.signals[3].phase, 45);
    EXPECT_EQ(board->adc.inputs[4], 1234);
  }
  uint64_t serial = 0;  // as the EEPROM keeps it
  ASSERT_EQ(MIRBAXSIM_Peek(again, "eeprom", 0x1DF8, &serial, 8), 0u);
  EXPECT_EQ(serial, 0x1001u);

  const auto digital = Bus::Instance().Find(dioAgain);
  ASSERT_TRUE(digital);
  auto lock = digital->Lock();
  // Index 2 of the four patterns must hold the three values set before the replug.
  ASSERT_EQ(digital->dio.patterns.size(), 4u);
  EXPECT_EQ(digital->dio.patterns[2].values, std::vector<uint8_t>(values, values + 3));
  EXPECT_EQ(digital->dio.patterns[2].hz, 8);
  EXPECT_EQ(digital->counters.counters[1].pulsePeriodSeconds, 0.01);
  EXPECT_EQ(digital->counters.counters[1].pulseHighSeconds, 0.001);
  EXPECT_EQ(digital->dio.directions[0], 0u) << "the firmware starts afresh";
  // Released before MIRBAXSIM_Reset, so the reset does not run while the test still holds the
  // board's lock.
  lock.unlock();
  MIRBAXSIM_Reset();
}

}  // namespace
}  // namespace mirbax::sim
