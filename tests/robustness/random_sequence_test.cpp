// A seeded random sequence of calls, bounded in time: several threads call
// exported functions of the one function table (each call the baseline or
// one bad-argument case of exported_functions.h) on boards of several kinds
// and both driver paths, while another thread relinks, closes, unplugs,
// replugs and makes transfers fail.  Checked:
//   - every result is one the header documents for that function;
//   - no call hangs (a watchdog per thread);
//   - caller memory: the library copies it with process_vm_readv/writev,
//     which the sanitizers do not see, so guard bytes after each buffer are
//     checked after each call, and a buffer ADC_GetBuf() lends is read;
//   - once every link is closed nothing writes into caller memory, and the
//     threads and file descriptors are those of before.
//
// MIRBAX_STRESS_SECONDS sets the time (default 3), MIRBAX_STRESS_SEED the
// seed (default: a new one, printed); a failure names its seed.
#include <dirent.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/sim_fixture.h"
#include "common/unreadable_page.h"
#include "robustness/call_watchdog.h"
#include "robustness/documented_codes.h"
#include "robustness/expected_codes.h"
#include "robustness/exported_functions.h"

namespace mirbax::testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kCallerThreads = 5;
constexpr auto kCallLimit = std::chrono::seconds(60);  // a call that takes longer has hung
constexpr uint64_t kBulkTimeoutMs = 300;               // no bulk read waits for ever
// Bytes of a caller buffer a call may write with the baseline's sizes (4096
// bytes, 16 elements, 64 in a size passed by address); the guard bytes
// follow.
constexpr std::size_t kGuardStart = 16384;
constexpr std::size_t kGuardBytes = 4096;
constexpr std::byte kGuardByte{0xA5};

// Functions called more often than the rest: what starts, lends, feeds and
// ends the work of a link, where its races lie.
constexpr std::string_view kBusyFunctions[] = {
    "ADC_BulkAcquire",       "ADC_BulkPoll",          "ADC_BulkAbort",
    "ADC_BulkContinuousCallbackStart", "ADC_GetBuf",  "ADC_BulkContinuousEnd",
    "ADC_BulkContinuousRingStart",     "ADC_ReadData", "ADC_GetITScanV",
    "ADC_CSA_InitFastScanV", "ADC_CSA_GetFastScanV",  "ADC_GetCalRefV",
    "DACOutputOpen",         "DACOutputFrame",        "DACOutputClose",
    "DIO_Read8",             "CTR_StartMeasuringPulseWidth", "ADC_SetCal",
};

struct BoardKind {
  uint32_t pid;
  uint32_t driver;
  const char *what;
};

constexpr BoardKind kBoardKinds[] = {
    {0x8001, MIRBAXSIM_DRIVER_CYUSB3, "digital+counters on CyUSB"},
    {0x8040, MIRBAXSIM_DRIVER_WINUSB, "analog input on WinUSB"},
    {0x8045, MIRBAXSIM_DRIVER_CYUSB3, "analog input, wide block, on CyUSB"},
    {0x8180, MIRBAXSIM_DRIVER_WINUSB, "analog input through the digital stream on WinUSB"},
    {0x8070, MIRBAXSIM_DRIVER_CYUSB2, "analog output with flash on CyUSB2"},
    {0x4001, MIRBAXSIM_DRIVER_CYUSB3, "DAC waveform on CyUSB"},
    {0x800C, MIRBAXSIM_DRIVER_WINUSB, "digital stream+DAC on WinUSB"},
    {0x8012, MIRBAXSIM_DRIVER_CYUSB3, "watchdog on CyUSB"},
};
constexpr uint32_t kEntries = std::size(kBoardKinds);

uint64_t EnvNumber(const char *name, uint64_t fallback) {
  const char *text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 0) : fallback;
}

// The entries of a /proc directory, but for links to `except`.
std::size_t CountEntries(const std::string &directory, const std::string &except = "") {
  std::size_t count = 0;
  if (DIR *dir = opendir(directory.c_str())) {
    while (const dirent *entry = readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      char target[256] = {};
      const ssize_t length = readlink((directory + "/" + entry->d_name).c_str(), target, sizeof target - 1);
      count += except.empty() || length < 0 || except != target;
    }
    closedir(dir);
  }
  return count;
}
std::size_t ThreadCount() { return CountEntries("/proc/self/task"); }
// The library keeps one descriptor for its whole life, opened at its first
// probe of caller memory: /dev/zero.  It is not counted.
std::size_t DescriptorCount() { return CountEntries("/proc/self/fd", "/dev/zero"); }

// A result the header does not document, or caller memory written where
// nothing may be written.
struct Finding {
  std::string what;
  std::size_t count = 0;
};

class Findings {
 public:
  void Add(const std::string &key, const std::string &example) {
    std::lock_guard lock(mutex_);
    Finding &finding = findings_[key];
    if (finding.count++ == 0) finding.what = example;
  }
  std::string Report() {
    std::lock_guard lock(mutex_);
    std::string text;
    for (const auto &[key, finding] : findings_)
      text += "  " + key + " (" + std::to_string(finding.count) + "x), e.g. " + finding.what + "\n";
    return text;
  }
  bool Empty() {
    std::lock_guard lock(mutex_);
    return findings_.empty();
  }

 private:
  std::mutex mutex_;
  std::map<std::string, Finding> findings_;
};

// Caller memory of one thread: a region per parameter position, each
// followed by an inaccessible page.  Mapped for the life of the process:
// a library fault that writes late then lands in memory nobody reuses.
class ThreadRegions {
 public:
  static constexpr std::size_t kPositions = 8;

  ThreadRegions() {
    const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    for (std::byte *&region : regions_) {
      void *memory = mmap(nullptr, CaseRunner::kRegionSize + page, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (memory == MAP_FAILED) std::abort();
      region = static_cast<std::byte *>(memory);
      mprotect(region + CaseRunner::kRegionSize, page, PROT_NONE);
    }
  }
  std::byte *At(std::size_t position) { return regions_.at(position); }
  // Where an acquisition writes after its start call has returned: its own
  // region, so that no later call finds its arguments changing under it.
  std::byte *Acquisition() { return regions_.back(); }

  void Reset() {
    for (std::size_t i = 0; i + 1 < kPositions; ++i) {  // the acquisition's is left alone
      std::memset(regions_[i], 0, dirty_[i] ? CaseRunner::kRegionSize : 4096);
      std::memset(regions_[i] + kGuardStart, int(kGuardByte), kGuardBytes);
      dirty_[i] = false;
    }
  }
  void MarkDirty(std::size_t position) { dirty_.at(position) = true; }
  // The first guard byte that changed in a region the call could use, or -1.
  long ChangedGuard(std::size_t position) const {
    const std::byte *guard = regions_.at(position) + kGuardStart;
    for (std::size_t i = 0; i < kGuardBytes; ++i)
      if (guard[i] != kGuardByte) return long(kGuardStart + i);
    return -1;
  }
  // Fills the start of every region, the acquisition's included, and tells
  // whether it has changed since.
  void Fill(std::byte value) {
    for (std::byte *region : regions_) std::memset(region, int(value), kGuardStart);
  }
  bool Holds(std::byte value) const {
    for (const std::byte *region : regions_)
      for (std::size_t i = 0; i < kGuardStart; ++i)
        if (region[i] != value) return false;
    return true;
  }

 private:
  std::array<std::byte *, kPositions> regions_{};
  std::array<bool, kPositions> dirty_{};
};

// Sizes a variant raises: the caller then claims more room than the
// baseline's, and writes past the guard start may be legitimate.
bool ClaimsMoreRoom(const std::string &variant) {
  return variant.find("0x7FFFFFFF") != std::string::npos ||
         variant.find("0xFFFFFFFF") != std::string::npos || variant.starts_with("string without");
}

// Runs one chosen case of a function: RunArgumentCases offers every case in
// turn, and the runner calls only the one it was told.
class OneCaseRunner : public CaseRunner {
 public:
  OneCaseRunner(ThreadRegions &regions, Findings &findings, CallWatchdog &watchdog, uint64_t seed)
      : regions_(regions), findings_(findings), watchdog_(watchdog), seed_(seed) {}

  // Counts the cases of `function` without calling anything.
  std::size_t CountCases(const ExportedFunction &function) {
    chosen_ = SIZE_MAX;
    offered_ = 0;
    function.runCases(*this);
    return offered_;
  }

  void RunCase(const ExportedFunction &function, uint32_t entry, std::size_t chosen) {
    function_ = &function;
    entry_ = entry;
    chosen_ = chosen;
    offered_ = 0;
    function.runCases(*this);
    ++calls_;
  }

  uint32_t DeviceIndex() const override { return entry_; }
  std::byte *Region(std::size_t position) override {
    const bool acquisitionBuffer = function_ != nullptr && function_->name == "ADC_BulkAcquire" && position == 2;
    return acquisitionBuffer ? regions_.Acquisition() : regions_.At(position);
  }
  void MarkDirty(std::size_t position) override { regions_.MarkDirty(position); }
  void *Unreadable() override { return page_.get(); }

  void Run(const std::string &parameter, const std::string &variant,
           const std::function<uint32_t()> &call) override {
    if (offered_++ != chosen_) return;
    const std::string what = function_->name + "(entry " + std::to_string(entry_) + ", " +
                             (parameter.empty() ? "baseline" : parameter + " = " + variant) + ")";
    regions_.Reset();
    errno = 0;
    const uint32_t result = watchdog_.Run(what + ", seed " + std::to_string(seed_), call);
    const int lastError = errno;
    CheckResult(what, result, lastError);
    if (!ClaimsMoreRoom(variant)) CheckGuards(what);
    if (result == 0 && function_->name == "ADC_GetBuf" && parameter.empty()) ReadLentBuffer();
  }

  std::size_t Calls() const { return calls_; }

 private:
  void CheckResult(const std::string &what, uint32_t result, int lastError) {
    const std::string &name = function_->name;
    std::string problem;
    if (name == "ResolveDeviceIndex" || name.starts_with("GetDeviceBy")) {
      if (result >= 32 && result != diNone) problem = "not a device index: " + std::to_string(result);
      else if (!kKnownCodes.contains(uint32_t(lastError))) problem = "last error " + std::to_string(lastError);
    } else if (name == "GetDevices" || name == "MIRBAX_UploadD15LoFirmwaresByPID") {
      return;  // a mask, a count
    } else {
      const std::set<uint32_t> &documented = DocumentedCodesOfTheHeader().byFunction.at(name);
      if (!documented.contains(result)) problem = "undocumented " + std::to_string(result);
    }
    if (!problem.empty()) findings_.Add(name + ": " + problem, what + " -> " + std::to_string(result));
  }

  void CheckGuards(const std::string &what) {
    for (std::size_t position = 0; position < function_->parameters.size(); ++position) {
      if (Region(position) == regions_.Acquisition()) continue;
      if (const long at = regions_.ChangedGuard(position); at >= 0)
        findings_.Add(function_->name + ": wrote past its buffer (" + function_->parameters[position].name + ")",
                      what + ", byte " + std::to_string(at));
    }
  }

  // The buffer stays lent until the next ADC_GetBuf() or the end of the
  // acquisition: read all of it (a freed one shows under ASan).
  void ReadLentBuffer() {
    uint16_t *data = nullptr;
    uint32_t size = 0;
    std::memcpy(&data, regions_.At(1), sizeof data);
    std::memcpy(&size, regions_.At(2), sizeof size);
    if (data == nullptr) return;
    volatile uint32_t sum = 0;
    for (uint32_t i = 0; i < size / 2; ++i) sum = sum + data[i];
  }

  ThreadRegions &regions_;
  Findings &findings_;
  CallWatchdog &watchdog_;
  const uint64_t seed_;
  UnreadablePage page_;
  const ExportedFunction *function_ = nullptr;
  uint32_t entry_ = 0;
  std::size_t chosen_ = SIZE_MAX;
  std::size_t offered_ = 0;
  std::size_t calls_ = 0;
};

// The boards on the simulated bus, as the chaos thread plugs and unplugs
// them (one per kind, or none while unplugged).
class Bus {
 public:
  void PlugAll() {
    for (std::size_t kind = 0; kind < kEntries; ++kind) Plug(kind);
  }
  void Plug(std::size_t kind) {
    uint32_t board = 0;
    if (MIRBAXSIM_Attach(kBoardKinds[kind].pid, kBoardKinds[kind].driver, &board) != 0) return;
    MIRBAXSIM_SetOption(board, "bulk_timeout_ms", kBulkTimeoutMs);
    boards_[kind] = board;
  }
  void Unplug(std::size_t kind) {
    if (boards_[kind] == 0) return;
    MIRBAXSIM_Detach(boards_[kind]);
    boards_[kind] = 0;
  }
  uint32_t Board(std::size_t kind) const { return boards_[kind]; }

 private:
  std::array<uint32_t, kEntries> boards_{};
};

// Relinks, closes, unplugs, replugs and makes transfers fail, at random,
// until the time is up.  Its own calls are checked as the others are.
void RunChaos(std::mt19937_64 &random, Bus &bus, Clock::time_point end, Findings &findings,
              std::atomic<std::size_t> &actions) {
  auto pick = [&](uint32_t n) { return uint32_t(std::uniform_int_distribution<uint32_t>(0, n - 1)(random)); };
  auto check = [&](const char *name, uint32_t result, const std::string &what) {
    if (!DocumentedCodesOfTheHeader().byFunction.at(name).contains(result))
      findings.Add(std::string(name) + ": undocumented " + std::to_string(result),
                   what + " -> " + std::to_string(result));
  };
  constexpr uint32_t kFaults[] = {31, 121, 995, 1167};
  while (Clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1 + pick(25)));
    const std::size_t kind = pick(kEntries);
    switch (pick(6)) {
      case 0:
        check("MIRBAX_ReloadDeviceLinks", MIRBAX_ReloadDeviceLinks(), "relink");
        break;
      case 1: {
        const uint32_t entry = pick(kEntries);
        check("MIRBAX_CloseDevice", MIRBAX_CloseDevice(entry), "close " + std::to_string(entry));
        if (pick(2) == 0) GetDevices();
        break;
      }
      case 2:  // unplugged; plugged in again, linked by a later pass
        bus.Unplug(kind);
        std::this_thread::sleep_for(std::chrono::milliseconds(pick(20)));
        bus.Plug(kind);
        if (pick(2) == 0) GetDevices();
        break;
      case 3:
        if (bus.Board(kind) != 0)
          MIRBAXSIM_FailTransfersAfter(bus.Board(kind), pick(4), 1 + pick(3), kFaults[pick(std::size(kFaults))]);
        break;
      case 4:
        GetDevices();
        break;
      default:
        check("MIRBAX_CloseDevice", MIRBAX_CloseDevice(kind), "close " + std::to_string(kind));
        check("MIRBAX_ReloadDeviceLinks", MIRBAX_ReloadDeviceLinks(), "relink after a close");
        break;
    }
    ++actions;
  }
}

// What the sequence may leave running, stopped on every entry; then every
// link closed, and closed again once the retired workers have ended.
void EndEverything() {
  for (uint32_t entry = 0; entry < 32; ++entry) {
    ADC_BulkAbort(entry);
    ADC_BulkContinuousEnd(entry, nullptr);
    DACOutputClose(entry, 0);
    DIO_StreamClose(entry);
    CTR_StopMeasuringPulseWidth(entry);
    CTR_EndWaitGates(entry);
  }
  MIRBAXSIM_Reset();
  MIRBAX_ReloadDeviceLinks();
}

class RandomSequence : public SimBoardsTest {};

TEST_F(RandomSequence, EveryResultDocumentedNoStrayWritesNothingLeftRunning) {
  const uint64_t seed = EnvNumber("MIRBAX_STRESS_SEED", std::random_device{}());
  const auto duration = std::chrono::milliseconds(EnvNumber("MIRBAX_STRESS_SECONDS", 3) * 1000);
  std::printf("random sequence: seed %llu, %lld s (MIRBAX_STRESS_SEED, MIRBAX_STRESS_SECONDS)\n",
              static_cast<unsigned long long>(seed),
              static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(duration).count()));
  const std::vector<ExportedFunction> &functions = ExportedFunctions();
  ASSERT_EQ(DocumentedCodesOfTheHeader().byFunction.size(), functions.size());
  std::vector<std::size_t> busy;
  for (std::size_t f = 0; f < functions.size(); ++f)
    if (std::ranges::find(kBusyFunctions, std::string_view(functions[f].name)) != std::end(kBusyFunctions))
      busy.push_back(f);
  ASSERT_EQ(busy.size(), std::size(kBusyFunctions));

  // ThreadSanitizer starts a thread of its own at the first thread made.
  std::thread([] {}).join();
  const std::size_t threadsBefore = ThreadCount();
  const std::size_t descriptorsBefore = DescriptorCount();
  Findings findings;
  Bus bus;
  bus.PlugAll();
  MIRBAX_ReloadDeviceLinks();

  // The cases of each function, counted once.
  std::vector<std::size_t> caseCounts;
  {
    ThreadRegions regions;
    CallWatchdog watchdog(kCallLimit);
    OneCaseRunner counter(regions, findings, watchdog, seed);
    for (const ExportedFunction &function : functions) caseCounts.push_back(counter.CountCases(function));
  }

  const Clock::time_point end = Clock::now() + duration;
  std::atomic<std::size_t> calls{0}, chaosActions{0};
  std::vector<std::unique_ptr<ThreadRegions>> regionsOf;  // never unmapped, see ThreadRegions
  for (int t = 0; t < kCallerThreads; ++t) regionsOf.push_back(std::make_unique<ThreadRegions>());
  std::vector<std::thread> threads;
  for (int t = 0; t < kCallerThreads; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937_64 random(seed + uint64_t(t) + 1);
      CallWatchdog watchdog(kCallLimit);
      OneCaseRunner runner(*regionsOf[std::size_t(t)], findings, watchdog, seed);
      while (Clock::now() < end) {
        const std::size_t f = random() % 4 == 0 ? busy[random() % busy.size()]
                                                : std::size_t(random() % functions.size());
        // Half the calls with the baseline's arguments: those reach the board.
        const bool baseline = random() % 2 == 0;
        const std::size_t chosen =
            baseline ? 0 : std::uniform_int_distribution<std::size_t>(0, caseCounts[f] - 1)(random);
        const uint32_t entry = uint32_t(random() % kEntries);
        runner.RunCase(functions[f], entry, chosen);
      }
      calls += runner.Calls();
    });
  }
  {
    std::mt19937_64 random(seed);
    RunChaos(random, bus, end, findings, chaosActions);
  }
  for (std::thread &thread : threads) thread.join();
  std::printf("random sequence: %zu calls, %zu relinks, closes, replugs and faults\n", calls.load(),
              chaosActions.load());

  // Once every link has ended, caller memory is the caller's again.
  {
    CallWatchdog watchdog(kCallLimit);
    watchdog.Run("ending everything, seed " + std::to_string(seed), [] {
      EndEverything();
      return 0;
    });
  }
  for (const auto &regions : regionsOf) regions->Fill(std::byte{0x5A});
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  for (const auto &regions : regionsOf)
    EXPECT_TRUE(regions->Holds(std::byte{0x5A})) << "caller memory written after its links ended, seed " << seed;
  // The library's threads end by themselves once their links have; retired
  // ones are joined at the next linking pass.
  const Clock::time_point settle = Clock::now() + std::chrono::seconds(10);
  while ((ThreadCount() > threadsBefore || DescriptorCount() > descriptorsBefore) && Clock::now() < settle) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    MIRBAX_ReloadDeviceLinks();
  }
  EXPECT_LE(ThreadCount(), threadsBefore) << "threads left running, seed " << seed;
  EXPECT_LE(DescriptorCount(), descriptorsBefore) << "descriptors left open, seed " << seed;
  EXPECT_GT(calls.load(), 0u);
  EXPECT_TRUE(findings.Empty()) << "seed " << seed << ":\n" << findings.Report();
}

}  // namespace
}  // namespace mirbax::testing
