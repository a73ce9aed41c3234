// A soak over the real stack: libusb-1.0 and the rig's emulated usbfs
// (tests/rig), a board that converts at a fixed rate into a FIFO of bounded
// size (tests/rig/paced_fifo_source.h) and a continuous acquisition whose
// callback checks every sample against the counting pattern.
//
// The board's FIFO is 16 KiB by default: the order of what boards of this
// class carry (a USB controller's endpoint buffers of 2-4 KiB plus a FIFO
// of some KiB to tens of KiB); at 53.2 MB/s it lasts 0.3 ms, so the
// endpoint may go without a pending transfer no longer than that.  Figures:
// samples checked, lost and out of order, FIFO overflows, resident memory
// once a second, and the endpoint's idle share (no URB pending).
//
// MIRBAX_SOAK_SECONDS sets the duration (600 when unset), MIRBAX_SOAK_RATE
// the samples per second (the USB 2.0 high-speed ceiling, 26.6 M/s, when
// unset), MIRBAX_SOAK_BUFFER the buffer size (64 KiB), MIRBAX_SOAK_BUFFERS
// the pool's buffers at the start (64), MIRBAX_RIG_SOAK_FIFO the board's
// FIFO in bytes (16384).
#include <benchmark/benchmark.h>
#include <mirbax.h>
#include <mirbax_sim.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "rig/paced_fifo_source.h"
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

constexpr uint32_t kAdcBoard = 0x8040;
constexpr uint8_t kPipe = 0x86;
constexpr double kUsb2HighSpeedSamples = 26.6e6;  // 53.2 MB/s of 2-byte samples
constexpr uint32_t kEndStream = 2;  // the callback's flag of its last call, no buffer

double Setting(const char *name, double fallback) {
  const char *text = std::getenv(name);
  const double value = text != nullptr ? std::atof(text) : fallback;
  return value > 0 ? value : fallback;
}

uint64_t ResidentKiB() {
  std::ifstream statm("/proc/self/statm");
  uint64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * uint64_t(sysconf(_SC_PAGESIZE)) / 1024;
}

// What the checking callback has seen (only the buffer worker writes it).
struct StreamCheck {
  std::atomic<bool> checking{true};
  std::atomic<uint64_t> samples{0};
  std::atomic<uint64_t> lost{0};
  std::atomic<uint64_t> outOfOrder{0};
  uint16_t next = 0;
} gCheck;

bool Continues(const uint16_t *sample, std::size_t count, uint16_t from) {
  uint16_t difference = 0;
  for (std::size_t i = 0; i < count; ++i) difference |= uint16_t(sample[i] ^ uint16_t(from + i));
  return difference == 0;
}

void CheckingCallback(uint16_t *pBuf, uint32_t BufSize, uint32_t Flags, uint32_t) {
  if ((Flags & kEndStream) || !gCheck.checking.load()) return;
  const std::size_t count = BufSize / 2;
  if (Continues(pBuf, count, gCheck.next)) {
    gCheck.next = uint16_t(gCheck.next + count);
  } else {
    for (std::size_t i = 0; i < count; ++i) {
      if (pBuf[i] != gCheck.next) {
        gCheck.lost.fetch_add(uint16_t(pBuf[i] - gCheck.next));
        gCheck.outOfOrder.fetch_add(1);
        gCheck.next = pBuf[i];
      }
      ++gCheck.next;
    }
  }
  gCheck.samples.fetch_add(count, std::memory_order_relaxed);
}

// Buffers of the acquisition's pool (blank, being filled, holding data).
uint32_t PoolBuffers() {
  uint32_t blanks = 0, accessings = 0, gotDatas = 0;
  if (ADC_BulkContinuousDebug(0, &blanks, &accessings, &gotDatas) != 0) return 0;
  return blanks + accessings + gotDatas;
}

void BM_RigSoak(benchmark::State &state) {
  const double seconds = std::max(1.0, Setting("MIRBAX_SOAK_SECONDS", 600));
  const double rate = Setting("MIRBAX_SOAK_RATE", kUsb2HighSpeedSamples);
  const auto bufSize = uint32_t(Setting("MIRBAX_SOAK_BUFFER", 64 << 10));
  const auto baseBufCount = uint32_t(Setting("MIRBAX_SOAK_BUFFERS", 64));
  const auto fifoBytes = uint64_t(Setting("MIRBAX_RIG_SOAK_FIFO", 16 << 10));
  const int warmUp = std::max(5, int(seconds / 10));
  for (auto _ : state) {
    for (uint32_t i = 0; i < MIRBAX_MAX_DEVICES; ++i) MIRBAX_CloseDevice(i);
    MIRBAXSIM_Reset();
    uint32_t board = 0;
    MIRBAXSIM_Attach(kAdcBoard, MIRBAXSIM_DRIVER_WINUSB, &board);
    if (GetDevices() != 1) {
      state.SkipWithError("no board on the rig");
      return;
    }
    auto fifo = mirbax::rig::PacedFifoSource::Install(board, kPipe, rate, fifoBytes);
    const uint64_t rssBefore = ResidentKiB();
    UsbfsRig::Instance().ClearIdleReport(board);
    if (ADC_BulkContinuousCallbackStart(0, bufSize, baseBufCount, 0, CheckingCallback) != 0) {
      state.SkipWithError("the acquisition did not start");
      return;
    }
    const auto start = std::chrono::steady_clock::now();
    std::vector<uint64_t> rss;
    uint32_t poolWarm = 0;
    for (int second = 1; second <= int(seconds); ++second) {
      std::this_thread::sleep_until(start + std::chrono::seconds(second));
      rss.push_back(ResidentKiB());
      if (second == warmUp) poolWarm = PoolBuffers();
    }
    const uint32_t poolLast = PoolBuffers();
    gCheck.checking = false;
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    uint32_t ioStatus = 0;
    if (ADC_BulkContinuousEnd(0, &ioStatus) != 0) state.SkipWithError("the acquisition failed");

    const uint64_t samples = gCheck.samples;
    state.SetIterationTime(elapsed);
    state.counters["seconds"] = elapsed;
    state.counters["rate"] = rate;
    state.counters["fifo_bytes"] = double(fifoBytes);
    state.counters["buffer_bytes"] = bufSize;
    state.counters["samples"] = double(samples);
    state.counters["MB_per_s"] = double(samples) * 2 / elapsed / 1e6;
    state.counters["lost"] = double(gCheck.lost);
    state.counters["out_of_order"] = double(gCheck.outOfOrder);
    state.counters["fifo_overflows"] = double(fifo->overflows);
    state.counters["fifo_dropped"] = double(fifo->dropped);
    state.counters["fifo_most_held_bytes"] = double(fifo->mostHeld) * 2;
    for (const auto &endpoint : UsbfsRig::Instance().IdleReport(board)) {
      if (endpoint.endpoint != kPipe) continue;
      state.counters["idle_ms"] = double(endpoint.idleNanoseconds) / 1e6;
      state.counters["idle_share"] = double(endpoint.idleNanoseconds) / 1e9 / elapsed;
      state.counters["in_flight"] = endpoint.mostInFlight;
      state.counters["urbs"] = double(endpoint.urbs);
    }
    state.counters["warm_up_s"] = warmUp;
    state.counters["base_buffers"] = baseBufCount;
    state.counters["pool_warm"] = poolWarm;
    state.counters["pool_last"] = poolLast;
    state.counters["rss_before_kib"] = double(rssBefore);
    state.counters["rss_first_kib"] = rss.empty() ? 0 : double(rss.front());
    state.counters["rss_warm_kib"] = int(rss.size()) >= warmUp ? double(rss[warmUp - 1]) : 0;
    state.counters["rss_last_kib"] = rss.empty() ? 0 : double(rss.back());
    state.counters["rss_max_after_warm_up_kib"] =
        int(rss.size()) >= warmUp ? double(*std::max_element(rss.begin() + (warmUp - 1), rss.end())) : 0;
    state.counters["rss_samples"] = double(rss.size());
    MIRBAX_CloseDevice(0);
  }
}
BENCHMARK(BM_RigSoak)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
