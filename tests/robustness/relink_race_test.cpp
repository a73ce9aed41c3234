// Each family's first use on an entry raced against the entry's relinks:
// to a board of another shape (more or fewer digital bytes, DAC or ADC
// channels), and a close and reopen of the same board.  Whatever the
// interleaving, what reaches the board linked last is sized for that board,
// and once an end or a close has returned nothing started on the entry runs
// any more.  Run under ASan/UBSan and TSan by `make sanitize`; the rounds
// per case are bounded by time (MIRBAX_RACE_SECONDS, default 1.5 s).
#include <gtest/gtest.h>
#include <mirbax.h>
#include <mirbax_sim.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/sim_fixture.h"
#include "robustness/call_watchdog.h"

namespace mirbax::testing {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kWinUsb = MIRBAXSIM_DRIVER_WINUSB;
constexpr uint32_t kCyUsb = MIRBAXSIM_DRIVER_CYUSB3;

// The fixture's helpers, for the tables outside a test.
struct Bus : SimBoardsTest {
  using SimBoardsTest::ControlLines;
  using SimBoardsTest::ForgetEverything;
};

struct Shape {
  uint32_t pid, driver;
};

std::chrono::duration<double> CaseTime() {
  const char *text = std::getenv("MIRBAX_RACE_SECONDS");
  const double seconds = text != nullptr ? std::atof(text) : 1.5;
  return std::chrono::duration<double>(seconds > 0 ? seconds : 1.5);
}

// The callbacks of every acquisition the uses start, and how many came.
std::atomic<uint64_t> callbacks{0};
void CountingCallback(uint16_t *, uint32_t, uint32_t, uint32_t) { ++callbacks; }

// The length field of a control transfer's log line ("C rt rq value index
// length data").
uint32_t LoggedLength(const std::string &line) {
  std::istringstream in(line);
  std::string kind, type, request, value, index, length;
  in >> kind >> type >> request >> value >> index >> length;
  return uint32_t(std::stoul(length, nullptr, 16));
}

// One family's first use, raced against relinks of entry 0.
struct FamilyUse {
  const char *name;
  Shape before, after;  // the board linked first, the board of another shape
  // One call of the use, on entry 0; its result is recorded.
  std::function<uint32_t()> use;
  // Ends what the use may have started on the entry (before the close that
  // every round ends with).
  std::function<void()> end;
  // After the relink, on the board linked last: a call and what must reach
  // that board (empty: nothing more to check).
  std::function<void(uint32_t board)> checkAfter;
};

uint8_t dioBuffer[64];
uint16_t scanCounts[256];
double scanVolts[256];

std::vector<FamilyUse> Uses() {
  const auto none = [] {};
  const auto endAcquisition = [] { ADC_BulkContinuousEnd(0, nullptr); };
  const auto digitalWriteReaches = [](uint32_t bytes) {
    return [bytes](uint32_t board) {
      MIRBAXSIM_ClearLog(board);
      EXPECT_EQ(DIO_Write8(0, bytes - 1, 0x5A), 0u);
      const auto lines = Bus::ControlLines(board, 0x10);
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(LoggedLength(lines[0]), bytes) << lines[0];
      EXPECT_EQ(DIO_Write8(0, bytes, 0x5A), MIRBAX_ERROR_INVALID_ADDRESS);
    };
  };
  return {
      {"digital write, more bytes", {0x8030, kWinUsb}, {0x8003, kCyUsb},
       [] { return DIO_Write8(0, 0, 0xA5); }, none, digitalWriteReaches(12)},
      {"digital write, fewer bytes", {0x8003, kCyUsb}, {0x8030, kWinUsb},
       [] { return DIO_Write8(0, 0, 0xA5); }, none, digitalWriteReaches(2)},
      {"digital configure", {0x8030, kCyUsb}, {0x8003, kWinUsb},
       [] {
         const uint8_t mask[4] = {0xFF, 0xFF, 0xFF, 0xFF};
         return DIO_Configure(0, 0, mask, dioBuffer);
       },
       none, digitalWriteReaches(12)},
      {"digital read", {0x8003, kWinUsb}, {0x8030, kCyUsb},
       [] { return DIO_ReadAll(0, dioBuffer); }, none,
       [](uint32_t board) {
         MIRBAXSIM_ClearLog(board);
         EXPECT_EQ(DIO_ReadAll(0, dioBuffer), 0u);
         const auto lines = Bus::ControlLines(board, 0x11);
         ASSERT_EQ(lines.size(), 1u);
         EXPECT_EQ(LoggedLength(lines[0]), 2u) << lines[0];
       }},
      {"counters", {0x8001, kCyUsb}, {0x8020, kWinUsb},
       [] { return CTR_8254Mode(0, 0, 0, 3); }, none,
       [](uint32_t) { EXPECT_EQ(CTR_8254Mode(0, 4, 2, 3), 0u); }},
      {"pulse-width monitor", {0x8001, kWinUsb}, {0x8006, kCyUsb},
       [] { return CTR_StartMeasuringPulseWidth(0); },
       [] { CTR_StopMeasuringPulseWidth(0); }, {}},
      {"DAC immediate, fewer channels", {0x8070, kCyUsb}, {0x8073, kWinUsb},
       [] { return DACDirect(0, 0, 100); }, none,
       [](uint32_t) {
         EXPECT_EQ(DACDirect(0, 11, 100), 0u);
         EXPECT_NE(DACDirect(0, 12, 100), 0u);
       }},
      {"DAC waveform", {0x4001, kWinUsb}, {0x8070, kCyUsb},
       [] {
         double hz = 1000;
         const uint32_t result = DACOutputOpen(0, &hz);
         const uint16_t frame[16] = {};
         DACOutputFrame(0, 2, frame);
         return result;
       },
       [] { DACOutputAbort(0); }, {}},
      {"ADC scan, more channels", {0x8040, kCyUsb}, {0x8047, kWinUsb},
       [] { return ADC_GetScan(0, scanCounts); }, none,
       [](uint32_t) { EXPECT_EQ(ADC_GetScanV(0, scanVolts), 0u); }},
      {"ADC bulk acquisition", {0x8040, kWinUsb}, {0x8045, kCyUsb},
       [] {
         static uint16_t block[2048];
         const uint32_t result = ADC_BulkAcquire(0, sizeof block, block);
         uint32_t left = 0;
         ADC_BulkPoll(0, &left);
         return result;
       },
       [] { ADC_BulkAbort(0); }, {}},
      {"ADC fast scan", {0x8040, kCyUsb}, {0x8045, kWinUsb},
       [] {
         ADC_InitFastITScanV(0);
         return ADC_GetFastITScanV(0, scanVolts);
       },
       [] { ADC_ResetFastITScanV(0); }, {}},
      {"continuous acquisition", {0x8040, kWinUsb}, {0x8047, kCyUsb},
       [] { return ADC_BulkContinuousCallbackStart(0, 4096, 2, 0, &CountingCallback); },
       endAcquisition, {}},
      {"continuous acquisition, buffers lent", {0x8040, kCyUsb}, {0x8045, kWinUsb},
       [] {
         ADC_BulkContinuousCallbackStart(0, 4096, 4, 0, nullptr);
         uint16_t *data = nullptr;
         uint32_t size = 0;
         const uint32_t result = ADC_GetBuf(0, &data, &size, nullptr, 0.005);
         // The loan is read as an application would, until the next call.
         uint32_t sum = 0;
         if (result == 0 && data != nullptr)
           for (uint32_t i = 0; i < size / 2; ++i) sum += data[i];
         return result + (sum & 0);
       },
       endAcquisition, {}},
      {"ring acquisition", {0x8040, kCyUsb}, {0x8180, kWinUsb},
       [] { return ADC_BulkContinuousRingStart(0, 65536, 0); }, endAcquisition, {}},
      {"digital stream", {0x8008, kWinUsb}, {0x800C, kCyUsb},
       [] { return DIO_StreamOpen(0, 1); }, [] { DIO_StreamClose(0); }, {}},
  };
}

void PrintTo(const FamilyUse &use, std::ostream *out) { *out << use.name; }

class RelinkRace : public SimBoardsTest, public ::testing::WithParamInterface<FamilyUse> {
 protected:
  CallWatchdog watchdog_{30s};

  // Runs the use in a thread from the first call on a freshly linked board
  // until `relink` has run in this one; returns the codes the use got.
  std::set<uint32_t> RaceOnce(const std::function<void()> &relink, std::mt19937 &random) {
    std::atomic<bool> stop{false};
    std::set<uint32_t> codes;
    std::thread user([&] {
      do {
        codes.insert(GetParam().use());
        std::this_thread::yield();  // the relink gets its turn on a loaded machine
      } while (!stop.load());
    });
    // A first use made before, during or after the relink.
    const int spins = std::uniform_int_distribution<int>(0, 400)(random);
    for (int i = 0; i < spins; ++i) std::this_thread::yield();
    relink();
    stop = true;
    user.join();
    return codes;
  }

  // After the end and the close: no transfer reaches either board any more,
  // and no callback comes.
  void ExpectQuiet(const std::vector<uint32_t> &boards, const char *what) {
    GetParam().end();
    MIRBAX_CloseDevice(0);  // 0, or 6 when a removal closed it already
    for (uint32_t board : boards) MIRBAXSIM_ClearLog(board);
    const uint64_t calls = callbacks.load();
    std::this_thread::sleep_for(5ms);
    for (uint32_t board : boards)
      EXPECT_TRUE(Log(board).empty()) << what << ": " << Log(board).front();
    EXPECT_EQ(callbacks.load(), calls) << what << ": callbacks after the close";
  }
};

TEST_P(RelinkRace, ABoardOfAnotherShapeGetsOnlyWhatIsSizedForIt) {
  const FamilyUse &c = GetParam();
  std::mt19937 random(31);
  const auto deadline = std::chrono::steady_clock::now() + CaseTime();
  int rounds = 0;
  while (std::chrono::steady_clock::now() < deadline || rounds < 5) {
    ForgetEverything();
    const uint32_t before = AttachAndLink(c.before.pid, c.before.driver);
    uint32_t after = 0;
    watchdog_.Arm(c.name);
    RaceOnce([&] {
      after = Attach(c.after.pid, c.after.driver);
      MIRBAXSIM_Detach(before);
      MIRBAX_ReloadDeviceLinks();
    }, random);
    ASSERT_EQ(GetDevices(), 1u);
    if (c.checkAfter) c.checkAfter(after);
    ExpectQuiet({before, after}, c.name);
    watchdog_.Disarm();
    ++rounds;
    if (HasFailure()) break;
  }
  RecordProperty("rounds", rounds);
}

TEST_P(RelinkRace, ACloseAndReopenOfTheSameBoardIsNeverARemoval) {
  const FamilyUse &c = GetParam();
  std::mt19937 random(37);
  const auto deadline = std::chrono::steady_clock::now() + CaseTime();
  int rounds = 0;
  while (std::chrono::steady_clock::now() < deadline || rounds < 5) {
    ForgetEverything();
    const uint32_t board = AttachAndLink(c.before.pid, c.before.driver);
    watchdog_.Arm(c.name);
    const std::set<uint32_t> codes = RaceOnce([] {
      MIRBAX_CloseDevice(0);
      GetDevices();
    }, random);
    // The board never went: no call may say it did.
    EXPECT_EQ(codes.count(MIRBAX_ERROR_DEVICE_REMOVED), 0u) << c.name;
    ExpectQuiet({board}, c.name);
    watchdog_.Disarm();
    ++rounds;
    if (HasFailure()) break;
  }
  RecordProperty("rounds", rounds);
}

INSTANTIATE_TEST_SUITE_P(EveryFamily, RelinkRace, ::testing::ValuesIn(Uses()),
                         [](const ::testing::TestParamInfo<FamilyUse> &info) {
                           std::string name;
                           for (const char ch : std::string(info.param.name))
                             name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           return name;
                         });

// A start refused because an acquisition runs leaves that acquisition
// alone: nothing of the refused start reaches the board (no configuration,
// counter or calibration request), and the running one's data keep coming.
struct RefusedStart {
  const char *name;
  std::function<uint32_t()> start;
  // Made before the acquisition starts (a fast scan's set-up).
  std::function<void()> prepare = [] {};
};

void PrintTo(const RefusedStart &start, std::ostream *out) { *out << start.name; }

class RefusedStarts : public SimBoardsTest, public ::testing::WithParamInterface<RefusedStart> {};

TEST_P(RefusedStarts, LeaveTheRunningAcquisitionFlowing) {
  const uint32_t board = AttachAndLink(0x8040, kCyUsb);
  GetParam().prepare();
  ASSERT_EQ(ADC_BulkContinuousCallbackStart(0, 4096, 4, 0, &CountingCallback), 0u);
  const auto flowing = [] {
    const uint64_t before = callbacks.load();
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (callbacks.load() < before + 3 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(1ms);
    return callbacks.load() >= before + 3;
  };
  ASSERT_TRUE(flowing());
  MIRBAXSIM_ClearLog(board);
  EXPECT_EQ(GetParam().start(), MIRBAX_ERROR_TOO_MANY_OPEN_FILES) << GetParam().name;
  for (const uint8_t request : {0xBE /* configuration */, 0x21 /* counter mode */,
                                0x22 /* counter load */, 0x23 /* mode and load */,
                                0xBB /* calibration table */, 0xBC /* start or stop */})
    EXPECT_TRUE(ControlLines(board, request).empty())
        << GetParam().name << " sent request " << std::hex << int(request);
  EXPECT_TRUE(flowing()) << GetParam().name << ": the running acquisition stopped";
  EXPECT_EQ(ADC_BulkContinuousEnd(0, nullptr), 0u);
}

std::vector<RefusedStart> Starts() {
  static uint16_t block[1024];
  static uint8_t config[21] = {};
  return {
      {"bulk acquisition", [] { return ADC_BulkAcquire(0, sizeof block, block); }},
      {"continuous acquisition",
       [] { return ADC_BulkContinuousCallbackStart(0, 4096, 2, 0, &CountingCallback); }},
      {"clocked continuous acquisition",
       [] {
         double hz = 1000;
         return ADC_BulkContinuousCallbackStartClocked(0, 4096, 2, 0, &CountingCallback, &hz);
       }},
      {"ring acquisition", [] { return ADC_BulkContinuousRingStart(0, 65536, 0); }},
      {"ring with configuration, counter and calibration",
       [] {
         uint32_t size = 20;
         config[0x11] = 0x05;  // counter-started scans
         double hz = 1000;
         return ADC_FullStartRing(0, config, &size, ":AUTO:", &hz, 65536, 0);
       }},
      {"scan", [] { return ADC_GetScan(0, scanCounts); }},
      {"fast scan", [] { return ADC_GetFastITScanV(0, scanVolts); },
       [] { ASSERT_EQ(ADC_InitFastITScanV(0), 0u); }},
  };
}

INSTANTIATE_TEST_SUITE_P(EveryStart, RefusedStarts, ::testing::ValuesIn(Starts()),
                         [](const ::testing::TestParamInfo<RefusedStart> &info) {
                           std::string name;
                           for (const char ch : std::string(info.param.name))
                             name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           return name;
                         });

// The output mirror is the entry's: the same board closed and opened again
// keeps its outputs, so a write of one port does not drive the others to
// zero; a different board starts from zero.
TEST(OutputMirror, IsKeptForTheSameBoardAndClearedForAnother) {
  Bus::ForgetEverything();
  uint32_t board = 0;
  ASSERT_EQ(MIRBAXSIM_Attach(0x8001, kWinUsb, &board), 0u);
  ASSERT_EQ(GetDevices(), 1u);
  ASSERT_EQ(DIO_Write8(0, 0, 0xAB), 0u);
  ASSERT_EQ(MIRBAX_CloseDevice(0), 0u);
  ASSERT_EQ(GetDevices(), 1u);
  MIRBAXSIM_ClearLog(board);
  ASSERT_EQ(DIO_Write8(0, 1, 0xCD), 0u);
  auto lines = Bus::ControlLines(board, 0x10);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("abcd0000"), std::string::npos) << lines[0];

  // Another board of the same model in the entry: nothing of the first's.
  uint32_t other = 0;
  ASSERT_EQ(MIRBAXSIM_Attach(0x8001, kWinUsb, &other), 0u);
  ASSERT_EQ(MIRBAXSIM_Detach(board), 0u);
  ASSERT_EQ(MIRBAX_ReloadDeviceLinks(), 0u);
  ASSERT_EQ(GetDevices(), 1u);
  MIRBAXSIM_ClearLog(other);
  ASSERT_EQ(DIO_Write8(0, 1, 0xCD), 0u);
  lines = Bus::ControlLines(other, 0x10);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("00cd0000"), std::string::npos) << lines[0];
  Bus::ForgetEverything();
}

}  // namespace
}  // namespace mirbax::testing
