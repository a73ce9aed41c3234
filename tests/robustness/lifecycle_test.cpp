// A board link owns what was started on it.  For every kind of worker or
// stream: start it on board A in entry 0, unplug A at a chosen step, link a
// different board B into entry 0, and check that nothing of A's link
// reaches B, that B starts idle and works, and that no thread or handle is
// left behind.  Every call runs under a watchdog.
#include <gtest/gtest.h>
#include <mirbax.h>
#include <mirbax_sim.h>

#include <dirent.h>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/sim_fixture.h"
#include "robustness/call_watchdog.h"

namespace mirbax::testing {
namespace {

using namespace std::chrono_literals;

std::size_t ThreadCount() {
  std::size_t count = 0;
  if (DIR *tasks = opendir("/proc/self/task")) {
    while (const dirent *entry = readdir(tasks))
      if (entry->d_name[0] != '.') ++count;
    closedir(tasks);
  }
  return count;
}

// Where A goes away.
enum class Unplug {
  BeforeFirstTransfer,  // every transfer of A fails as a vanished board's from the start
  BetweenTransfers,     // after A has served a few transfers of the worker
  DuringEnd,            // the transfers of the end itself fail as A vanishes
};

const char *Name(Unplug step) {
  switch (step) {
    case Unplug::BeforeFirstTransfer: return "BeforeFirstTransfer";
    case Unplug::BetweenTransfers: return "BetweenTransfers";
    case Unplug::DuringEnd: return "DuringEnd";
  }
  return "?";
}

// Keeps what workers write into alive for the whole program: a bulk
// acquisition of a link that ended may still be writing when a test ends.
std::array<uint16_t, 1 << 20> &AcquisitionTarget() {
  static std::array<uint16_t, 1 << 20> target;
  return target;
}

void CountingCallback(uint16_t *, uint32_t, uint32_t, uint32_t) {}

// A kind of worker or stream, started and ended on entry 0.
struct WorkerKind {
  const char *name;
  uint32_t pid;
  std::function<uint32_t()> start;
  std::function<uint32_t()> end;
};

std::vector<WorkerKind> Kinds() {
  static const std::vector<uint16_t> frame(2000, 0x1234);
  return {
      {"ContinuousWithCallback", 0x8040,
       [] { return ADC_BulkContinuousCallbackStart(0, 4096, 4, 7, &CountingCallback); },
       [] { return ADC_BulkContinuousEnd(0, nullptr); }},
      {"ContinuousWithGetBuf", 0x8040,
       [] { return ADC_BulkContinuousCallbackStart(0, 4096, 4, 0, nullptr); },
       [] { return ADC_BulkContinuousEnd(0, nullptr); }},
      {"Ring", 0x8040, [] { return ADC_BulkContinuousRingStart(0, 16384, 0); },
       [] { return ADC_BulkContinuousEnd(0, nullptr); }},
      {"BulkAcquire", 0x8040,
       [] {
         return ADC_BulkAcquire(0, uint32_t(AcquisitionTarget().size() * 2),
                                AcquisitionTarget().data());
       },
       [] { return ADC_BulkAbort(0); }},
      {"PulseWidthMonitor", 0x8001, [] { return CTR_StartMeasuringPulseWidth(0); },
       [] { return CTR_StopMeasuringPulseWidth(0); }},
      {"DIOStreamOut", 0x8008,
       [] {
         if (const uint32_t result = DIO_StreamOpen(0, 0)) return result;
         uint32_t sent = 0;
         std::vector<uint16_t> data(frame);
         return DIO_StreamFrame(0, uint32_t(data.size()), data.data(), &sent);
       },
       [] { return DIO_StreamClose(0); }},
      {"DACWaveform", 0x4001,
       [] {
         double hz = 10000;
         if (const uint32_t result = DACOutputOpen(0, &hz)) return result;
         for (int i = 0; i < 40; ++i)
           if (const uint32_t result = DACOutputFrame(0, 400, frame.data())) return result;
         return 0u;
       },
       [] { return DACOutputClose(0, 1); }},
      {"LoadAndProcess", 0x800C,
       [] {
         double hz = 10000;
         return DACOutputProcess(0, &hz, uint32_t(frame.size()), frame.data());
       },
       [] { return 0u; }},
  };
}

struct Case {
  std::size_t kind;
  Unplug step;
  uint32_t driver;
};

class Lifecycle : public SimBoardsTest, public ::testing::WithParamInterface<Case> {
 protected:
  const WorkerKind &Kind() const {
    static const std::vector<WorkerKind> kinds = Kinds();
    return kinds[GetParam().kind];
  }

  // Runs `call` under the watchdog; returns its result.
  uint32_t Watched(const std::string &what, const std::function<uint32_t()> &call) {
    watchdog_.Arm(std::string(Kind().name) + ": " + what);
    const uint32_t result = call();
    watchdog_.Disarm();
    return result;
  }

  // Waits (bounded) until the workers of ended links have run down and been
  // joined by a later linking pass: the thread count is back to `baseline`.
  static bool ThreadsBackTo(std::size_t baseline) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      GetDevices();  // a linking pass joins the retired workers that have ended
      if (ThreadCount() <= baseline) return true;
      std::this_thread::sleep_for(2ms);
    }
    return false;
  }

  static uint32_t OpenHandles(uint32_t board) {
    uint32_t count = 0;
    EXPECT_EQ(MIRBAXSIM_GetOpenHandleCount(board, &count), 0u);
    return count;
  }

  CallWatchdog watchdog_{20s};
};

TEST_P(Lifecycle, NothingOfTheOldLinkReachesTheNextBoard) {
  const WorkerKind &kind = Kind();
  const Case c = GetParam();
  const std::size_t baseline = ThreadCount();

  const uint32_t a = AttachAndLink(kind.pid, c.driver);
  ASSERT_EQ(GetDevices(), 1u);
  MIRBAXSIM_SetOption(a, "sample_rate", 200000);  // streams take time, as on a board

  if (c.step == Unplug::BeforeFirstTransfer)
    MIRBAXSIM_FailTransfers(a, 0xFFFFFFFF, MIRBAX_ERROR_DEVICE_NOT_CONNECTED);
  const uint32_t started = Watched("start on A", kind.start);
  if (c.step != Unplug::BeforeFirstTransfer) EXPECT_EQ(started, 0u);
  if (c.step == Unplug::BetweenTransfers) {
    // A few transfers of the worker have reached A.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (Log(a).size() < 4 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(1ms);
  }
  if (c.step == Unplug::DuringEnd) {
    MIRBAXSIM_FailTransfers(a, 0xFFFFFFFF, MIRBAX_ERROR_DEVICE_NOT_CONNECTED);
    Watched("end on A as it vanishes", kind.end);
  }
  ASSERT_EQ(MIRBAXSIM_Detach(a), 0u);

  // The application closes A's entry; B is plugged and linked into it.
  Watched("close A's entry", [] { return MIRBAX_CloseDevice(0); });
  uint32_t b = 0;
  ASSERT_EQ(MIRBAXSIM_Attach(kind.pid, c.driver, &b), 0u);
  ASSERT_EQ(Watched("link B", [] { return GetDevices(); }), 1u);
  uint64_t serialB = 0, serial0 = 0;
  MIRBAXSIM_GetOption(b, "serial", &serialB);
  ASSERT_EQ(GetDeviceSerialNumber(0, &serial0), 0u);
  ASSERT_EQ(serial0, serialB) << "B is in entry 0";
  MIRBAXSIM_ClearLog(b);

  // A's workers run down by themselves; nothing of theirs reaches B.
  EXPECT_TRUE(ThreadsBackTo(baseline + 1 /* the watchdog */)) << ThreadCount();
  EXPECT_TRUE(Log(b).empty()) << Log(b).front();
  EXPECT_EQ(GetDevices(), 1u) << "B is not marked removed";

  // B starts idle and works.
  EXPECT_EQ(Watched("start on B", kind.start), 0u);
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (Log(b).empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  EXPECT_FALSE(Log(b).empty()) << "B served the start";
  EXPECT_EQ(Watched("end on B", kind.end), 0u);

  // Nothing left behind: A holds no handle, B only its link's.
  EXPECT_EQ(OpenHandles(a), 0u);
  Watched("close B", [] { return MIRBAX_CloseDevice(0); });
  EXPECT_EQ(OpenHandles(b), 0u);
  EXPECT_TRUE(ThreadsBackTo(baseline + 1));
}

std::vector<Case> AllCases() {
  std::vector<Case> cases;
  for (std::size_t kind = 0; kind < Kinds().size(); ++kind)
    for (Unplug step : {Unplug::BeforeFirstTransfer, Unplug::BetweenTransfers, Unplug::DuringEnd})
      for (uint32_t driver : {MIRBAXSIM_DRIVER_WINUSB, MIRBAXSIM_DRIVER_CYUSB3})
        cases.push_back({kind, step, driver});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryWorker, Lifecycle, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<Case> &info) {
                           return std::string(Kinds()[info.param.kind].name) + "_" +
                                  Name(info.param.step) + "_" +
                                  (info.param.driver == MIRBAXSIM_DRIVER_WINUSB ? "WinUSB"
                                                                                : "CyUSB");
                         });

}  // namespace
}  // namespace mirbax::testing
