// Streaming over the real libusb-1.0 (the rig: an emulated usbfs serving a
// simulated board whose bulk pipe delivers at a fixed rate), with one
// transfer in flight and with several queued (MIRBAX_USB_TRANSFERS).
// Counters: the time the endpoint had no URB pending after the first
// submission (idle), the throughput next to the pipe's rate, and the most
// URBs in flight at once.
#include <benchmark/benchmark.h>
#include <mirbax.h>
#include <mirbax_sim.h>

#include <chrono>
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
constexpr double kPipeBytesPerSecond = 32e6;  // the emulated pipe's rate

// Arg: transfers in flight.
void BM_RigStream(benchmark::State &state) {
  setenv("MIRBAX_USB_TRANSFERS", std::to_string(state.range(0)).c_str(), 1);
  for (uint32_t i = 0; i < MIRBAX_MAX_DEVICES; ++i) MIRBAX_CloseDevice(i);
  MIRBAXSIM_Reset();
  uint32_t board = 0;
  MIRBAXSIM_Attach(0x8001, MIRBAXSIM_DRIVER_WINUSB, &board);
  if (GetDevices() != 1) {
    state.SkipWithError("no board on the rig");
    return;
  }
  auto source = mirbax::rig::FreeRunningSource::Install(board, 0x86, kPipeBytesPerSecond);
  std::vector<uint8_t> buffer(kBufferBytes);
  uint32_t read = 0;
  AWU_GenericBulkIn(0, 0x86, buffer.data(), kBufferBytes, &read);  // the stream starts
  UsbfsRig::Instance().ClearIdleReport(board);
  uint64_t bytes = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (AWU_GenericBulkIn(0, 0x86, buffer.data(), kBufferBytes, &read) != 0) {
      state.SkipWithError("read failed");
      break;
    }
    bytes += read;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  for (const auto &endpoint : UsbfsRig::Instance().IdleReport(board)) {
    if (endpoint.endpoint != 0x86) continue;
    state.counters["idle_ms"] = double(endpoint.idleNanoseconds) / 1e6;
    state.counters["idle_share"] = double(endpoint.idleNanoseconds) / 1e9 / seconds;
    state.counters["in_flight"] = endpoint.mostInFlight;
    state.counters["urbs"] = double(endpoint.urbs);
  }
  state.counters["MB_per_s"] = double(bytes) / seconds / 1e6;
  state.counters["pipe_MB_per_s"] = kPipeBytesPerSecond / 1e6;
  MIRBAX_CloseDevice(0);
  unsetenv("MIRBAX_USB_TRANSFERS");
}
BENCHMARK(BM_RigStream)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Iterations(300)->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
