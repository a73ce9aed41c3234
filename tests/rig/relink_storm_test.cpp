// Relinks while a stream reads, over the real libusb-1.0: while the entry is
// relinked the old link's open file of the device node and the new one's
// coexist, each with URBs in flight.  Each file reaps only its own URBs (as
// usbfs does), so the storm runs to its end without touching freed memory
// (the suite runs under AddressSanitizer in `make asan`), and the board
// works afterwards with nothing left pending on its pipe.
#include <gtest/gtest.h>
#include <mirbax_sim.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "library_api.h"
#include "rig/free_running_source.h"
#include "rig/usbfs_rig.h"

namespace mirbax::testing {
namespace {

using namespace mirbax::tool;
using rig::UsbfsRig;

constexpr uint32_t kAdcBoard = 0x8040;
constexpr int kRelinks = 40;

std::atomic<uint64_t> gDelivered{0};
void Count(uint16_t *, uint32_t bytes, uint32_t flags, uint32_t) {
  if (!(flags & 2)) gDelivered += bytes;
}

void Forget() {
  for (uint32_t i = 0; i < MIRBAX_MAX_DEVICES; ++i) MIRBAX_CloseDevice(i);
  MIRBAXSIM_Reset();
  MIRBAX_ReloadDeviceLinks();
}

// Starts and ends acquisitions (4 transfers in flight each) until `stop`,
// each running until it has delivered data or the relink ended it.
void AcquireUntil(const std::atomic<bool> &stop, std::atomic<int> &started) {
  while (!stop.load()) {
    const uint64_t before = gDelivered.load();
    if (ADC_BulkContinuousCallbackStart(0, 64 * 1024, 4, 0, Count) == 0) {
      ++started;
      for (int i = 0; i < 20 && gDelivered.load() == before && !stop.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ADC_BulkContinuousEnd(0, nullptr);
  }
}

TEST(RelinkStorm, RelinkingWhileAStreamReadsEndsCleanly) {
  Forget();
  uint32_t board = 0;
  ASSERT_EQ(MIRBAXSIM_Attach(kAdcBoard, MIRBAXSIM_DRIVER_WINUSB, &board), 0u);
  ASSERT_EQ(GetDevices(), 1u);
  auto source = rig::FreeRunningSource::Install(board, 0x86, 16e6);
  gDelivered = 0;
  std::atomic<bool> stop{false};
  std::atomic<int> started{0};
  std::thread reader([&] { AcquireUntil(stop, started); });
  // Each relink comes at a random moment of a running acquisition; every
  // tenth waits for data first, so the storm also relinks streams in full flow.
  std::minstd_rand random(23);
  for (int round = 0; round < kRelinks; ++round) {
    const int startedBefore = started.load();
    const uint64_t deliveredBefore = gDelivered.load();
    for (int i = 0; i < 1000 && started.load() == startedBefore; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (int i = 0; i < 1000 && round % 10 == 0 && gDelivered.load() == deliveredBefore; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 4000));
    MIRBAX_ReloadDeviceLinks();
  }
  stop = true;
  reader.join();
  ADC_BulkContinuousEnd(0, nullptr);
  EXPECT_GE(started.load(), kRelinks / 2);
  EXPECT_GT(gDelivered.load(), 0u);

  // The board answers on its latest link, and once everything is closed no
  // URB of any link is left on its pipe.
  ASSERT_EQ(MIRBAX_ReloadDeviceLinks(), 0u);
  ASSERT_EQ(GetDevices(), 1u);
  uint8_t data[4] = {};
  EXPECT_EQ(DIO_ReadAll(0, data), 0u);
  for (uint32_t i = 0; i < MIRBAX_MAX_DEVICES; ++i) MIRBAX_CloseDevice(i);
  for (int i = 0; i < 5000 && UsbfsRig::Instance().PendingUrbs(board, 0x86) > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(UsbfsRig::Instance().PendingUrbs(board, 0x86), 0u);
  Forget();
}

}  // namespace
}  // namespace mirbax::testing
