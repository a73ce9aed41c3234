// Streaming over the real libusb-1.0 (the rig: an emulated usbfs serving a
// simulated board whose bulk pipe delivers at a fixed rate): a continuous
// acquisition with one transfer in flight and with several queued
// (MIRBAX_USB_TRANSFERS; 4 by default).
// Counters: the time the endpoint had no URB pending after the first
// submission (idle), the throughput next to the pipe's rate, and the most
// URBs in flight at once.
#include <benchmark/benchmark.h>
#include <mirbax.h>
#include <mirbax_sim.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "rig/free_running_source.h"
#include "rig/usbfs_rig.h"

namespace {

using mirbax::rig::UsbfsRig;

// The test bed before the library initializes libusb, and the rig's vendor
// ID for the library, as a user gives it.
__attribute__((constructor(101))) void StartRig() {
  UsbfsRig::Instance();
  char vendor[8];
  std::snprintf(vendor, sizeof vendor, "%04x", mirbax::rig::kRigVendorId);
  setenv("MIRBAX_USB_VENDOR_ID", vendor, 1);
}

constexpr uint32_t kBufferBytes = 64 * 1024;
constexpr uint64_t kStreamBytes = 300ull * kBufferBytes;
constexpr double kPipeBytesPerSecond = 32e6;  // the emulated pipe's rate
constexpr uint32_t kAdcBoard = 0x8040;

std::atomic<uint64_t> delivered{0};

void Count(uint16_t *, uint32_t bytes, uint32_t, uint32_t) { delivered += bytes; }

// Arg: transfers in flight.  One iteration: a stream of kStreamBytes.
void BM_RigStream(benchmark::State &state) {
  setenv("MIRBAX_USB_TRANSFERS", std::to_string(state.range(0)).c_str(), 1);
  for (uint32_t i = 0; i < MIRBAX_MAX_DEVICES; ++i) MIRBAX_CloseDevice(i);
  MIRBAXSIM_Reset();
  uint32_t board = 0;
  MIRBAXSIM_Attach(kAdcBoard, MIRBAXSIM_DRIVER_WINUSB, &board);
  if (GetDevices() != 1) {
    state.SkipWithError("no board on the rig");
    return;
  }
  auto source = mirbax::rig::FreeRunningSource::Install(board, 0x86, kPipeBytesPerSecond);
  double seconds = 0;
  for (auto _ : state) {
    delivered = 0;
    UsbfsRig::Instance().ClearIdleReport(board);
    const auto start = std::chrono::steady_clock::now();
    if (ADC_BulkContinuousCallbackStart(0, kBufferBytes, 4, 0, Count) != 0) {
      state.SkipWithError("the acquisition did not start");
      break;
    }
    const auto deadline = start + std::chrono::seconds(30);
    while (delivered.load() < kStreamBytes && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ADC_BulkContinuousEnd(0, nullptr);
  }
  for (const auto &endpoint : UsbfsRig::Instance().IdleReport(board)) {
    if (endpoint.endpoint != 0x86) continue;
    state.counters["idle_ms"] = double(endpoint.idleNanoseconds) / 1e6;
    state.counters["idle_share"] = double(endpoint.idleNanoseconds) / 1e9 / seconds;
    state.counters["in_flight"] = endpoint.mostInFlight;
    state.counters["urbs"] = double(endpoint.urbs);
  }
  state.counters["MB_per_s"] = double(kStreamBytes) / seconds / 1e6;
  state.counters["pipe_MB_per_s"] = kPipeBytesPerSecond / 1e6;
  MIRBAX_CloseDevice(0);
  unsetenv("MIRBAX_USB_TRANSFERS");
}
BENCHMARK(BM_RigStream)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Iterations(1)->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
