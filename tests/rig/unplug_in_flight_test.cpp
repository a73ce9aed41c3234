// Every kind of worker of libmirbax.so, its board unplugged over the real
// libusb-1.0 with a transfer in flight, at a chosen transfer: the worker
// ends by itself, nothing hangs, the entry reports the removal (1617), and
// the board plugged in again works.
#include <gtest/gtest.h>
#include <mirbax_sim.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <string_view>
#include <thread>
#include <vector>

#include "library_api.h"
#include "rig/usbfs_rig.h"

namespace mirbax::testing {
namespace {

using namespace mirbax::tool;
using rig::UsbfsRig;

constexpr uint32_t kRemoved = 1617;
constexpr uint32_t kAdcBoard = 0x8040;
constexpr uint32_t kWaveformBoard = 0x4001;
constexpr uint32_t kStreamBoard = 0x8008;  // digital stream
constexpr uint32_t kEndStream = 2;  // the callback's flag of its last call

std::atomic<bool> gStreamEnded{false};
void NoteEnd(uint16_t *, uint32_t, uint32_t flags, uint32_t) {
  if (flags & kEndStream) gStreamEnded = true;
}

// Waits (bounded) until `done` holds; false when it never did.
bool Eventually(const std::function<bool()> &done) {
  for (int i = 0; i < 10000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

struct WorkerCase {
  const char *name;
  uint32_t pid;
  uint8_t endpoint;
  // Starts the worker, waits until it has ended by itself and ends it.
  std::function<void(uint32_t board)> run;
};

void ContinuousAcquisition(uint32_t board) {
  MIRBAXSIM_SetOption(board, "sample_rate", 100000);
  gStreamEnded = false;
  EXPECT_EQ(ADC_BulkContinuousCallbackStart(0, 1024, 2, 0, NoteEnd), 0u);
  EXPECT_TRUE(Eventually([] { return gStreamEnded.load(); }));
  uint32_t ioStatus = 0;
  EXPECT_EQ(ADC_BulkContinuousEnd(0, &ioStatus), kRemoved);
  EXPECT_EQ(ioStatus, kRemoved);
}

void BulkAcquisition(uint32_t board) {
  const std::vector<uint8_t> freeRunning(20, 0);  // the configuration block: no start to wait for
  EXPECT_EQ(MIRBAXSIM_Poke(board, "adcconfig", 0, freeRunning.data(), 20), 0u);
  std::vector<uint8_t> buffer(1 << 20);
  EXPECT_EQ(ADC_BulkAcquire(0, uint32_t(buffer.size()), buffer.data()), 0u);
  uint32_t result = 0, left = 1;
  EXPECT_TRUE(Eventually([&] { return (result = ADC_BulkPoll(0, &left)) != 0 || left == 0; }));
  EXPECT_EQ(result, kRemoved);
}

void Waveform(uint32_t) {
  double hz = 100'000;
  EXPECT_EQ(DACOutputOpen(0, &hz), 0u);
  std::vector<uint16_t> frame(97 * 5, 0xF123);
  // Frames are queued until the worker has ended: a frame is refused then.
  uint32_t result = 0;
  for (int f = 0; f < 400 && result == 0; ++f)
    result = DACOutputFrame(0, 97, frame.data());
  EXPECT_NE(result, 0u);
  DACOutputClose(0, 0);
}

// A digital stream's frame in flight: the frame call itself reports it.
void DigitalStreamFrame(uint32_t) {
  double readHz = 40e6, writeHz = 0;
  EXPECT_EQ(DIO_StreamSetClocks(0, &readHz, &writeHz), 0u);
  EXPECT_EQ(DIO_StreamOpen(0, 1), 0u);
  std::vector<uint16_t> frame(4096);
  uint32_t result = 0;
  for (int f = 0; f < 100 && result == 0; ++f) {
    uint32_t transferred = 0;
    result = DIO_StreamFrame(0, uint32_t(frame.size()), frame.data(), &transferred);
  }
  EXPECT_EQ(result, kRemoved);
  EXPECT_EQ(DIO_StreamClose(0), kRemoved);
}

class UnplugInFlight : public ::testing::TestWithParam<std::tuple<WorkerCase, uint64_t>> {
 protected:
  void SetUp() override { Forget(); }
  void TearDown() override { Forget(); }
  static void Forget() {
    for (uint32_t i = 0; i < MIRBAX_MAX_DEVICES; ++i) MIRBAX_CloseDevice(i);
    MIRBAXSIM_Reset();
    MIRBAX_ReloadDeviceLinks();
  }
};

TEST_P(UnplugInFlight, TheWorkerEndsAndTheBoardComesBack) {
  const auto &[worker, urb] = GetParam();
  uint32_t board = 0;
  ASSERT_EQ(MIRBAXSIM_Attach(worker.pid, MIRBAXSIM_DRIVER_WINUSB, &board), 0u);
  ASSERT_EQ(GetDevices(), 1u);
  UsbfsRig::Instance().UnplugAtUrb(board, worker.endpoint, urb);
  worker.run(board);
  uint8_t data[4];
  EXPECT_EQ(DIO_ReadAll(0, data), kRemoved);
  EXPECT_EQ(MIRBAX_CloseDevice(0), 0u);
  ASSERT_EQ(MIRBAXSIM_Attach(worker.pid, MIRBAXSIM_DRIVER_WINUSB, &board), 0u);
  EXPECT_EQ(GetDevices(), 1u);
  uint32_t pid = 0;
  EXPECT_EQ(QueryDeviceInfo(0, &pid, nullptr, nullptr, nullptr, nullptr), 0u);
  EXPECT_EQ(pid, worker.pid);
}

// The pulse-width monitor reads the counters over the control pipe, which
// the rig cannot stop at a chosen transfer: the board is unplugged while the
// monitor runs.  It ends by itself, its fetch says the board has gone (never
// a stale width), and the board plugged in again works.
TEST_F(UnplugInFlight, ThePulseWidthMonitorEndsAndItsFetchSaysTheBoardHasGone) {
  uint32_t board = 0;
  ASSERT_EQ(MIRBAXSIM_Attach(kAdcBoard, MIRBAXSIM_DRIVER_WINUSB, &board), 0u);
  ASSERT_EQ(GetDevices(), 1u);
  ASSERT_EQ(CTR_StartMeasuringPulseWidth(0), 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a few rounds of reads
  ASSERT_EQ(MIRBAXSIM_Detach(board), 0u);
  uint16_t width = 0;
  uint32_t result = 0;
  EXPECT_TRUE(Eventually([&] {
    result = CTR_GetPulseWidthMeasurement(0, 0, 1, &width);
    return result == kRemoved;
  })) << "last result " << result;
  CTR_StopMeasuringPulseWidth(0);
  EXPECT_EQ(MIRBAX_CloseDevice(0), 0u);
  ASSERT_EQ(MIRBAXSIM_Attach(kAdcBoard, MIRBAXSIM_DRIVER_WINUSB, &board), 0u);
  EXPECT_EQ(GetDevices(), 1u);
  EXPECT_EQ(CTR_StartMeasuringPulseWidth(0), 0u);
  EXPECT_EQ(CTR_StopMeasuringPulseWidth(0), 0u);
}

// The ring acquisition's unplug is the ADC suite's (rig_adc): ended with no
// call in between, its End may report success; that test reads first.
const WorkerCase kWorkers[] = {
    {"ContinuousAcquisition", kAdcBoard, 0x86, ContinuousAcquisition},
    {"BulkAcquisition", kAdcBoard, 0x86, BulkAcquisition},
    {"Waveform", kWaveformBoard, 0x02, Waveform},
    {"DigitalStreamFrame", kStreamBoard, 0x86, DigitalStreamFrame},
};

INSTANTIATE_TEST_SUITE_P(Workers, UnplugInFlight,
                         ::testing::Combine(::testing::ValuesIn(kWorkers),
                                            ::testing::Values(1u, 5u)),
                         [](const auto &info) {
                           return std::string(std::get<0>(info.param).name) + "AtTransfer" +
                                  std::to_string(std::get<1>(info.param));
                         });

}  // namespace
}  // namespace mirbax::testing
