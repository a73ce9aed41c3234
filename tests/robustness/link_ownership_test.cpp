// Calls that would wait for their own thread, conflicting starts, and the
// state a new link starts from.
#include <gtest/gtest.h>
#include <mirbax.h>
#include <mirbax_sim.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <latch>
#include <set>
#include <thread>
#include <vector>

#include "common/entry_link.h"
#include "adc/adc_state.h"
#include "common/sim_fixture.h"
#include "adc/bulk_acquire.h"
#include "core/device_table.h"
#include "dac/dac_state.h"
#include "dio/dio_state.h"
#include "dio/pulse_width.h"
#include "robustness/call_watchdog.h"

namespace mirbax::testing {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kAdc = 0x8040;
constexpr uint32_t kCounters = 0x8001;
constexpr uint32_t kWaveform = 0x4001;

// What a callback does from inside the acquisition, and what it got.
struct CallbackProbe {
  enum class Action { EndAcquisition, CloseDevice, Reload, StartAgain } action;
  std::atomic<bool> acted{false};
  std::atomic<bool> done{false};  // set once `result` holds the action's result
  std::atomic<uint32_t> result{0};
  std::atomic<int> endStreamCalls{0};
  std::atomic<int> callsAfterAction{0};
};
CallbackProbe *probe = nullptr;

void ActingCallback(uint16_t *, uint32_t, uint32_t flags, uint32_t) {
  if (flags & 2) {
    ++probe->endStreamCalls;
    return;
  }
  if (probe->acted.exchange(true)) {
    ++probe->callsAfterAction;
    return;
  }
  switch (probe->action) {
    case CallbackProbe::Action::EndAcquisition:
      probe->result = ADC_BulkContinuousEnd(0, nullptr);
      break;
    case CallbackProbe::Action::CloseDevice:
      probe->result = MIRBAX_CloseDevice(0);
      break;
    case CallbackProbe::Action::Reload:
      probe->result = MIRBAX_ReloadDeviceLinks();
      break;
    case CallbackProbe::Action::StartAgain:
      probe->result = ADC_BulkContinuousCallbackStart(0, 4096, 2, 0, &ActingCallback);
      break;
  }
  probe->done = true;
}

class LinkOwnership : public SimBoardsTest {
 protected:
  void TearDown() override {
    ADC_BulkContinuousEnd(0, nullptr);
    SimBoardsTest::TearDown();
    probe = nullptr;
  }
  static bool WaitUntil(const std::function<bool()> &done) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }
  CallWatchdog watchdog_{20s};
};

TEST_F(LinkOwnership, EndFromInsideTheCallbackEndsTheAcquisitionAfterIt) {
  AttachAndLink(kAdc, MIRBAXSIM_DRIVER_WINUSB);
  CallbackProbe p{CallbackProbe::Action::EndAcquisition};
  probe = &p;
  watchdog_.Arm("end from the callback");
  ASSERT_EQ(ADC_BulkContinuousCallbackStart(0, 4096, 2, 0, &ActingCallback), 0u);
  ASSERT_TRUE(WaitUntil([&] { return p.endStreamCalls.load() == 1; }));
  EXPECT_EQ(p.result.load(), MIRBAX_ERROR_POSSIBLE_DEADLOCK);
  EXPECT_EQ(p.callsAfterAction.load(), 0) << "no buffer after the end was asked";
  // Ended from its callback, the acquisition no longer blocks a new start.
  p.acted = false;
  p.done = false;
  p.action = CallbackProbe::Action::StartAgain;
  EXPECT_EQ(ADC_BulkContinuousCallbackStart(0, 4096, 2, 0, &ActingCallback), 0u);
  EXPECT_TRUE(WaitUntil([&] { return p.done.load(); }));
  EXPECT_EQ(p.result.load(), MIRBAX_ERROR_TOO_MANY_OPEN_FILES) << "a start from its own callback";
  EXPECT_EQ(ADC_BulkContinuousEnd(0, nullptr), 0u);
  EXPECT_EQ(ADC_BulkContinuousEnd(0, nullptr), MIRBAX_ERROR_HANDLE_EOF);
  watchdog_.Disarm();
}

TEST_F(LinkOwnership, CloseOrReloadFromInsideTheCallbackNeitherHangsNorAborts) {
  for (auto action : {CallbackProbe::Action::CloseDevice, CallbackProbe::Action::Reload}) {
    ForgetEverything();
    AttachAndLink(kAdc, MIRBAXSIM_DRIVER_CYUSB3);
    CallbackProbe p{action};
    probe = &p;
    watchdog_.Arm("close or reload from the callback");
    ASSERT_EQ(ADC_BulkContinuousCallbackStart(0, 4096, 2, 0, &ActingCallback), 0u);
    ASSERT_TRUE(WaitUntil([&] { return p.done.load(); }));
    EXPECT_EQ(p.result.load(), 0u);
    ASSERT_TRUE(WaitUntil([&] { return p.endStreamCalls.load() == 1; }));
    // The acquisition's link has ended; the board (relinked or not) starts idle.
    GetDevices();
    EXPECT_EQ(ADC_BulkContinuousEnd(0, nullptr), MIRBAX_ERROR_HANDLE_EOF);
    EXPECT_EQ(ADC_BulkContinuousCallbackStart(0, 4096, 2, 0, nullptr), 0u);
    EXPECT_EQ(ADC_BulkContinuousEnd(0, nullptr), 0u);
    watchdog_.Disarm();
  }
}

std::atomic<int> slowCalls{0};
std::atomic<bool> endAsked{false};
std::atomic<int> callsAfterEndAsked{0};
void SlowCallback(uint16_t *, uint32_t, uint32_t flags, uint32_t) {
  if (flags & 2) return;
  if (endAsked.load()) ++callsAfterEndAsked;
  ++slowCalls;
  std::this_thread::sleep_for(5ms);  // a consumer slower than the board
}

TEST_F(LinkOwnership, EndWithABacklogDeliversItAndReturns) {
  AttachAndLink(kAdc, MIRBAXSIM_DRIVER_WINUSB);
  slowCalls = 0;
  endAsked = false;
  callsAfterEndAsked = 0;
  ASSERT_EQ(ADC_BulkContinuousCallbackStart(0, 4096, 2, 0, &SlowCallback), 0u);
  uint32_t blanks = 0, accessings = 0, queued = 0;
  ASSERT_TRUE(WaitUntil([&] {
    ADC_BulkContinuousDebug(0, &blanks, &accessings, &queued);
    return queued >= 20;
  }));
  watchdog_.Arm("end with a backlog");
  endAsked = true;
  EXPECT_EQ(ADC_BulkContinuousEnd(0, nullptr), 0u);
  watchdog_.Disarm();
  // The end hands on every buffer queued when it was asked before it returns
  // (one of those counted may have been taken just before the end was asked),
  // and no call comes once it has returned.
  EXPECT_GE(callsAfterEndAsked.load(), static_cast<int>(queued) - 1);
  const int callsAtReturn = slowCalls.load();
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(slowCalls.load(), callsAtReturn);
}

TEST_F(LinkOwnership, OfConcurrentStartsExactlyOneWins) {
  AttachAndLink(kAdc, MIRBAXSIM_DRIVER_WINUSB);
  for (int round = 0; round < 20; ++round) {
    watchdog_.Arm("concurrent starts");
    std::latch go(4);
    std::atomic<int> won{0}, busy{0};
    std::vector<std::thread> starters;
    for (int i = 0; i < 4; ++i)
      starters.emplace_back([&, i] {
        go.arrive_and_wait();
        const uint32_t result = i % 2 ? ADC_BulkContinuousCallbackStart(0, 4096, 2, 0, nullptr)
                                      : ADC_BulkContinuousRingStart(0, 8192, 0);
        if (result == 0) ++won;
        if (result == MIRBAX_ERROR_TOO_MANY_OPEN_FILES) ++busy;
      });
    for (std::thread &t : starters) t.join();
    EXPECT_EQ(won.load(), 1);
    EXPECT_EQ(busy.load(), 3);
    EXPECT_EQ(ADC_BulkContinuousEnd(0, nullptr), 0u);
    watchdog_.Disarm();
  }
}

TEST_F(LinkOwnership, ScansAreRefusedWhileAnAcquisitionStreams) {
  AttachAndLink(kAdc, MIRBAXSIM_DRIVER_WINUSB);
  ASSERT_EQ(ADC_BulkContinuousCallbackStart(0, 4096, 2, 0, nullptr), 0u);
  std::vector<double> volts(64);
  std::vector<uint16_t> counts(64);
  watchdog_.Arm("scan during an acquisition");
  EXPECT_EQ(ADC_GetScanV(0, volts.data()), MIRBAX_ERROR_TOO_MANY_OPEN_FILES);
  EXPECT_EQ(ADC_GetScan(0, counts.data()), MIRBAX_ERROR_TOO_MANY_OPEN_FILES);
  EXPECT_EQ(ADC_GetChannelV(0, 0, volts.data()), MIRBAX_ERROR_TOO_MANY_OPEN_FILES);
  watchdog_.Disarm();
  EXPECT_EQ(ADC_BulkContinuousEnd(0, nullptr), 0u);
  EXPECT_EQ(ADC_GetScanV(0, volts.data()), 0u);
}

TEST_F(LinkOwnership, FramesFromSeveralThreadsAreQueuedWhole) {
  const uint32_t board = AttachAndLink(kWaveform, MIRBAXSIM_DRIVER_CYUSB3);
  double hz = 10000;
  ASSERT_EQ(DACOutputOpen(0, &hz), 0u);
  std::vector<std::thread> writers;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([&, t] {
      const std::vector<uint16_t> frame(5 * 300, uint16_t(0x100 * (t + 1)));
      for (int i = 0; i < 50; ++i) {
        uint32_t result;
        while ((result = DACOutputFrame(0, 300, frame.data())) == 21 /* queue full */)
          std::this_thread::yield();
        if (result != 0) ++failures;
      }
    });
  for (std::thread &t : writers) t.join();
  EXPECT_EQ(failures.load(), 0);
  watchdog_.Arm("close after concurrent frames");
  EXPECT_EQ(DACOutputClose(0, 1), 0u);
  watchdog_.Disarm();
  // Every point of every frame reached the board: 4 x 50 frames of 300
  // points of 5 words (and at most an end word).
  uint64_t sent = 0;
  for (const std::string &line : Log(board))
    if (line.rfind("B 02 ", 0) == 0) sent += std::stoull(line.substr(14, 8), nullptr, 16);
  EXPECT_GE(sent, 4u * 50 * 300 * 5 * 2);
  EXPECT_LE(sent, 4u * 50 * 300 * 5 * 2 + 2);
}

// Threads link, query, start, end and close at random on four boards for a
// while; afterwards every board is in one entry at most, every entry holds
// one board, and closing everything leaves no handle open.
// The storm breaks on purpose the rule that calls changing one board's
// state are serialized by the caller: it relinks an entry while other
// threads call on it.  The capability fields are plain fields read without a
// lock, so ThreadSanitizer rightly reports those reads; it checks the
// linking rules in the other builds.
#if defined(__SANITIZE_THREAD__)
#define MIRBAX_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define MIRBAX_UNDER_TSAN 1
#endif
#endif

TEST_F(LinkOwnership, RandomLinkingStartingAndClosingFromManyThreads) {
#ifdef MIRBAX_UNDER_TSAN
  GTEST_SKIP() << "relinks an entry under other threads' calls, which the caller must serialize";
#endif
  std::vector<uint32_t> boards;
  for (uint32_t pid : {kAdc, kAdc, kCounters, kWaveform})
    for (uint32_t driver : {MIRBAXSIM_DRIVER_WINUSB})
      boards.push_back(Attach(pid, driver));
  boards.push_back(Attach(kCounters, MIRBAXSIM_DRIVER_CYUSB3));
  watchdog_.Arm("random linking from many threads");
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&, t] {
      uint32_t seed = 12345u + 77u * uint32_t(t);
      while (!stop.load()) {
        seed = seed * 1103515245u + 12345u;
        const uint32_t di = (seed >> 8) % 5;
        uint32_t pid = 0;
        switch ((seed >> 16) % 8) {
          case 0: GetDevices(); break;
          case 1: MIRBAX_ReloadDeviceLinks(); break;
          case 2: QueryDeviceInfo(di, &pid, nullptr, nullptr, nullptr, nullptr); break;
          case 3: MIRBAX_CloseDevice(di); break;
          case 4: ADC_BulkContinuousCallbackStart(di, 4096, 2, 0, nullptr); break;
          case 5: ADC_BulkContinuousEnd(di, nullptr); break;
          case 6: CTR_StartMeasuringPulseWidth(di); break;
          case 7: CTR_StopMeasuringPulseWidth(di); break;
        }
      }
    });
  std::this_thread::sleep_for(1500ms);
  stop = true;
  for (std::thread &t : threads) t.join();
  watchdog_.Disarm();

  // One board per entry, each board in one entry at most.
  ASSERT_EQ(MIRBAX_ReloadDeviceLinks(), 0u);
  const uint32_t mask = GetDevices();
  EXPECT_EQ(mask, 0x1Fu);
  std::set<uint64_t> serials;
  for (uint32_t i = 0; i < 5; ++i) {
    uint64_t serial = 0;
    ASSERT_EQ(GetDeviceSerialNumber(i, &serial), 0u);
    EXPECT_TRUE(serials.insert(serial).second) << "entry " << i;
  }
  for (uint32_t i = 0; i < 5; ++i) {
    ADC_BulkContinuousEnd(i, nullptr);
    CTR_StopMeasuringPulseWidth(i);
  }
  for (uint32_t i = 0; i < MIRBAX_MAX_DEVICES; ++i) MIRBAX_CloseDevice(i);
  for (uint32_t board : boards) {
    uint32_t open = 1;
    ASSERT_EQ(MIRBAXSIM_GetOpenHandleCount(board, &open), 0u);
    EXPECT_EQ(open, 0u) << "board " << board;
  }
}

TEST_F(LinkOwnership, APulseWidthMonitorEndsWithItsLink) {
  const uint32_t board = AttachAndLink(kCounters, MIRBAXSIM_DRIVER_WINUSB);
  MIRBAXSIM_SetCounter(board, 2, 500, 0);
  ASSERT_EQ(CTR_StartMeasuringPulseWidth(0), 0u);
  uint16_t value = 0;
  ASSERT_TRUE(WaitUntil([&] { return CTR_GetPulseWidthMeasurement(0, 0, 2, &value) == 0; }));
  EXPECT_EQ(value, 500);

  // The close ends the link and what runs on it: the monitor has ended when
  // the close returns, and reads nothing more.
  const std::shared_ptr<TCtrMonitorThread> monitor =
      DIOStateOf(mirbax::test::EntryLink(0))->CtrMonitorThread.Load();
  ASSERT_EQ(MIRBAX_CloseDevice(0), 0u);
  EXPECT_TRUE(monitor->HasEnded());
  MIRBAXSIM_ClearLog(board);
  std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(Log(board).empty());

  // A new link starts without it.
  ASSERT_EQ(GetDevices(), 1u);
  EXPECT_FALSE(DIOStateOf(mirbax::test::EntryLink(0))->CtrMonitorThread.Load());
  EXPECT_EQ(CTR_GetPulseWidthMeasurement(0, 0, 2, &value), MIRBAX_ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(CTR_StopMeasuringPulseWidth(0), MIRBAX_ERROR_FILE_NOT_FOUND);
}

TEST_F(LinkOwnership, AMonitorWhoseBoardWentAwaySaysSoInsteadOfAnOldValue) {
  const uint32_t board = AttachAndLink(kCounters, MIRBAXSIM_DRIVER_CYUSB3);
  MIRBAXSIM_SetCounter(board, 0, 700, 0);
  ASSERT_EQ(CTR_StartMeasuringPulseWidth(0), 0u);
  uint16_t value = 0;
  ASSERT_TRUE(WaitUntil([&] { return CTR_GetPulseWidthMeasurement(0, 0, 0, &value) == 0; }));
  // The CyUSB driver's failed reads mark nothing: the entry stays open, and
  // the fetch must tell that the monitor has ended.
  ASSERT_EQ(MIRBAXSIM_Detach(board), 0u);
  const std::shared_ptr<TCtrMonitorThread> monitor = DIOStateOf(mirbax::test::EntryLink(0))->CtrMonitorThread.Load();
  ASSERT_TRUE(WaitUntil([&] { return monitor->HasEnded(); }));
  EXPECT_EQ(CTR_GetPulseWidthMeasurement(0, 0, 0, &value), MIRBAX_ERROR_DEVICE_REMOVED);
  EXPECT_EQ(value, 0);
}

// An open that races a relink: one thread opens entry 0 (QueryDeviceInfo)
// while another links DAC board B into the entry where digital and analog
// board A was (A unplugged, or left plugged on WinUSB while B on CyUSB takes
// the lower entry).  The relink is made as soon as the open has read A's
// product ID, so that it lands inside the open.  However the two
// interleave, once B is linked the entry describes B, and no call made then
// sends A's requests to B.
TEST_F(LinkOwnership, AnOpenRacingARelinkFinishesForItsOwnLinkOrNotAtAll) {
  constexpr uint32_t kDacOnly = 0x4001;  // no digital bytes, no analog inputs
  constexpr int kRounds = 1500;
  constexpr auto kTimeLimit = 6s;  // per case
  struct RelinkCase {
    uint32_t driverA, driverB;
    bool unplugA;
  };
  for (const RelinkCase c : {RelinkCase{MIRBAXSIM_DRIVER_WINUSB, MIRBAXSIM_DRIVER_CYUSB3, false},
                             RelinkCase{MIRBAXSIM_DRIVER_CYUSB3, MIRBAXSIM_DRIVER_WINUSB, true}}) {
    // At least 50 rounds however slow the machine (a sanitizer build under
    // load), more while time is left.
    const auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
    int rounds = 0, stale = 0, misdirected = 0;
    for (; rounds < kRounds && (std::chrono::steady_clock::now() < deadline || rounds < 50);
         ++rounds) {
      ForgetEverything();
      const uint32_t a = AttachAndLink(kAdc, c.driverA);  // linked, not yet opened
      mirbax::test::EntryLink(0).PID = 0;
      watchdog_.Arm("an open racing a relink");
      std::atomic<bool> go{false}, opened{false};
      std::thread opener([&] {
        while (!go.load()) std::this_thread::yield();
        uint32_t pid = 0;
        QueryDeviceInfo(0, &pid, nullptr, nullptr, nullptr, nullptr);
        opened = true;
      });
      go = true;
      while (mirbax::test::EntryLink(0).PID.load() != kAdc && !opened.load()) std::this_thread::yield();
      if (c.unplugA) {
        ASSERT_EQ(MIRBAXSIM_Detach(a), 0u);
      }
      const uint32_t b = Attach(kDacOnly, c.driverB);
      ASSERT_EQ(MIRBAX_ReloadDeviceLinks(), 0u);
      opener.join();

      uint32_t pid = 0, dioBytes = 99, counters = 99;
      ASSERT_EQ(QueryDeviceInfo(0, &pid, nullptr, nullptr, &dioBytes, &counters), 0u);
      if (pid != kDacOnly || dioBytes != 0 || counters != 0) ++stale;
      uint16_t counts[16] = {};
      uint8_t bits[4] = {};
      EXPECT_EQ(ADC_GetScan(0, counts), MIRBAX_ERROR_BAD_TOKEN_TYPE);
      EXPECT_EQ(DIO_ReadAll(0, bits), MIRBAX_ERROR_BAD_TOKEN_TYPE);
      if (!ControlLines(b, 0x11).empty() || !ControlLines(b, 0xD2).empty()) ++misdirected;
      watchdog_.Disarm();
    }
    EXPECT_EQ(stale, 0) << "rounds where entry 0 described A after B was linked, of " << rounds;
    EXPECT_EQ(misdirected, 0) << "rounds where A's requests reached B, of " << rounds;
  }
}

// A bulk acquisition whose link ends writes nothing more into the caller's
// buffer once the library reports that nothing runs: the relink ends the
// read it waits in (the close of its handle), and the worker checks its
// link before every copy.  The caller then fills its buffer with a guard
// pattern, as a reuse would, and it must survive until the old worker has
// ended.
TEST_F(LinkOwnership, ABulkAcquisitionLeavesTheBufferAloneOnceItsLinkEnded) {
  constexpr uint16_t kGuard = 0xA55A;
  for (const uint32_t driver : {MIRBAXSIM_DRIVER_WINUSB, MIRBAXSIM_DRIVER_CYUSB3}) {
    for (int round = 0; round < 3; ++round) {
      ForgetEverything();
      const uint32_t board = AttachAndLink(kAdc, driver);
      // Slow enough that a read is waiting for samples when the relink comes.
      ASSERT_EQ(MIRBAXSIM_SetOption(board, "sample_rate", 2000), 0u);
      std::vector<uint16_t> buffer(64 * 1024, 0);
      ASSERT_EQ(ADC_BulkAcquire(0, uint32_t(buffer.size() * 2), buffer.data()), 0u);
      const std::shared_ptr<TADCWorker> worker = ADCStateOf(mirbax::test::EntryLink(0))->ADCWorker.Load();
      ASSERT_TRUE(worker);
      uint32_t left = 0;
      // Relinked before or after the first samples came: both happen.
      if (round > 0) {
        ASSERT_TRUE(WaitUntil([&] {
          return ADC_BulkPoll(0, &left) == 0 && left < buffer.size() * 2;
        }));
      }

      watchdog_.Arm("relink during a bulk acquisition");
      ASSERT_EQ(MIRBAX_ReloadDeviceLinks(), 0u);
      EXPECT_EQ(ADC_BulkPoll(0, &left), MIRBAX_ERROR_FILE_NOT_FOUND);
      EXPECT_EQ(ADC_BulkAbort(0), MIRBAX_ERROR_FILE_NOT_FOUND);
      std::fill(buffer.begin(), buffer.end(), kGuard);
      // The read it waited in ended with its handle: no samples are waited for.
      EXPECT_TRUE(worker->WaitFor(std::chrono::milliseconds(2000))) << "the old worker ends";
      watchdog_.Disarm();
      std::size_t touched = 0;
      for (uint16_t word : buffer) touched += word != kGuard;
      EXPECT_EQ(touched, 0u) << "words written after the library said nothing runs, driver "
                             << driver << ", round " << round;
    }
  }
}

TEST_F(LinkOwnership, OpenFlagsOfStreamsDoNotSurviveARemoval) {
  const uint32_t a = AttachAndLink(0x8008, MIRBAXSIM_DRIVER_WINUSB);
  ASSERT_EQ(DIO_StreamOpen(0, 0), 0u);
  ASSERT_EQ(MIRBAXSIM_Detach(a), 0u);
  uint16_t data[256] = {};
  uint32_t sent = 0;
  EXPECT_EQ(DIO_StreamFrame(0, 256, data, &sent), MIRBAX_ERROR_DEVICE_REMOVED);
  EXPECT_FALSE(DIOStateOf(mirbax::test::EntryLink(0))->bDIOOpen.load());
  ASSERT_EQ(MIRBAX_CloseDevice(0), 0u);
  Attach(0x8008, MIRBAXSIM_DRIVER_WINUSB);
  ASSERT_EQ(GetDevices(), 1u);
  EXPECT_EQ(DIO_StreamOpen(0, 0), 0u);
  EXPECT_EQ(DIO_StreamClose(0), 0u);
}

}  // namespace
}  // namespace mirbax::testing
