// libmirbax.so over the real libusb-1.0 and an emulated usbfs serving the
// simulated boards: enumeration, control and bulk transfers, pipe aborts,
// boards unplugged (with a transfer in flight) and plugged in again.
#include <gtest/gtest.h>
#include <mirbax_sim.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "library_api.h"
#include "rig/free_running_source.h"
#include "rig/usbfs_rig.h"

namespace mirbax::testing {
namespace {

using namespace mirbax::tool;
using rig::UsbfsRig;

class LibraryOverRigTest : public ::testing::Test {
 protected:
  void SetUp() override { Forget(); }
  void TearDown() override { Forget(); }

  static void Forget() {
    for (uint32_t i = 0; i < MIRBAX_MAX_DEVICES; ++i) MIRBAX_CloseDevice(i);
    MIRBAXSIM_Reset();
    UsbfsRig::Instance().UnplugForeignDevices();
    MIRBAX_ReloadDeviceLinks();
  }

  static uint32_t Plug(uint32_t pid) {
    uint32_t board = 0;
    EXPECT_EQ(MIRBAXSIM_Attach(pid, MIRBAXSIM_DRIVER_WINUSB, &board), 0u);
    return board;
  }

  // Reads pipe 0x86 of entry 0 on a thread of its own.
  struct PendingRead {
    uint32_t result = 0;
    uint32_t read = 0;
    std::vector<uint8_t> data = std::vector<uint8_t>(64);
    std::thread thread;
    void Start() {
      thread = std::thread([this] {
        result = AWU_GenericBulkIn(0, 0x86, data.data(), uint32_t(data.size()), &read);
      });
    }
  };
};

TEST_F(LibraryOverRigTest, ListsTheBoardsOfTheVendorOnly) {
  Plug(0x8001);
  UsbfsRig::Instance().PlugForeignDevice(0x1234, 0x8001);
  UsbfsRig::Instance().PlugForeignDevice(rig::kRigVendorId, 0x7777);
  EXPECT_EQ(GetDevices(), 1u);
  uint32_t pid = 0, dioBytes = 0, counters = 0;
  ASSERT_EQ(QueryDeviceInfo(0, &pid, nullptr, nullptr, &dioBytes, &counters), 0u);
  EXPECT_EQ(pid, 0x8001u);
  EXPECT_EQ(dioBytes, 4u);
  EXPECT_EQ(counters, 3u);
}

TEST_F(LibraryOverRigTest, DigitalLinesAndVendorRequestsReachTheBoard) {
  const uint32_t board = Plug(0x8001);
  ASSERT_EQ(GetDevices(), 1u);
  const uint8_t outputs[4] = {0x12, 0x34, 0x56, 0x78};
  ASSERT_EQ(DIO_WriteAll(0, outputs), 0u);
  uint8_t inputs[4] = {0xA1, 0xB2, 0xC3, 0xD4};
  ASSERT_EQ(MIRBAXSIM_SetDigitalInputs(board, inputs, 4), 0u);
  uint8_t read[5] = {};
  ASSERT_EQ(DIO_ReadAll(0, read), 0u);
  EXPECT_EQ(std::vector<uint8_t>(read, read + 4), std::vector<uint8_t>(inputs, inputs + 4));
  uint32_t size = 4;
  uint8_t bytes[4] = {};
  EXPECT_EQ(GenericVendorRead(0, 0xA2, 0, 0, &size, bytes), 0u);  // the EEPROM request
  EXPECT_EQ(size, 4u);
}

TEST_F(LibraryOverRigTest, BulkPipesCarryDataBothWays) {
  const uint32_t board = Plug(0x8001);  // no family model takes its pipes' data
  ASSERT_EQ(GetDevices(), 1u);
  const std::vector<uint8_t> sent{1, 2, 3, 4, 5, 6, 7};
  ASSERT_EQ(MIRBAXSIM_WriteBulkIn(board, 0x86, sent.data(), uint32_t(sent.size())), 0u);
  std::vector<uint8_t> received(64);
  uint32_t read = 0;
  ASSERT_EQ(AWU_GenericBulkIn(0, 0x86, received.data(), uint32_t(received.size()), &read), 0u);
  received.resize(read);
  EXPECT_EQ(received, sent);

  std::vector<uint8_t> large(256 * 1024);
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = uint8_t(i * 7);
  uint32_t written = 0;
  ASSERT_EQ(AWU_GenericBulkOut(0, 0x02, large.data(), uint32_t(large.size()), &written), 0u);
  EXPECT_EQ(written, large.size());
  std::vector<uint8_t> arrived(large.size());
  uint32_t size = uint32_t(arrived.size());
  ASSERT_EQ(MIRBAXSIM_ReadBulkOut(board, 0x02, arrived.data(), &size), 0u);
  arrived.resize(size);
  EXPECT_EQ(arrived, large);
}

TEST_F(LibraryOverRigTest, AnAbortEndsAPendingReadAndKeepsTheBoard) {
  const uint32_t board = Plug(0x8040);
  ASSERT_EQ(GetDevices(), 1u);
  PendingRead reader;
  reader.Start();
  ASSERT_TRUE(UsbfsRig::Instance().WaitForPendingUrbs(board, 0x86, 1, 5000));
  EXPECT_EQ(MIRBAX_AbortPipe(0, 0x86), 0u);
  reader.thread.join();
  EXPECT_EQ(reader.result, 995u);
  EXPECT_EQ(reader.read, 0u);
  uint8_t byte = 0;
  uint32_t size = 1;
  EXPECT_EQ(GenericVendorRead(0, 0xA2, 0, 0, &size, &byte), 0u);
}

TEST_F(LibraryOverRigTest, AnUnpluggedBoardGives1617AndRelinksWhenPluggedAgain) {
  const uint32_t board = Plug(0x8001);
  ASSERT_EQ(GetDevices(), 1u);
  ASSERT_EQ(MIRBAXSIM_Detach(board), 0u);
  uint8_t data[4] = {};
  EXPECT_EQ(DIO_ReadAll(0, data), 1617u);
  EXPECT_EQ(DIO_ReadAll(0, data), 1617u);
  EXPECT_EQ(MIRBAX_CloseDevice(0), 0u);

  const uint32_t again = Plug(0x8001);
  EXPECT_EQ(GetDevices(), 1u);
  const uint8_t inputs[4] = {9, 8, 7, 6};
  ASSERT_EQ(MIRBAXSIM_SetDigitalInputs(again, inputs, 4), 0u);
  ASSERT_EQ(DIO_ReadAll(0, data), 0u);
  EXPECT_EQ(data[0], 9);
}

TEST_F(LibraryOverRigTest, UnpluggingEndsAReadInFlight) {
  const uint32_t board = Plug(0x8040);
  ASSERT_EQ(GetDevices(), 1u);
  PendingRead reader;
  reader.Start();
  ASSERT_TRUE(UsbfsRig::Instance().WaitForPendingUrbs(board, 0x86, 1, 5000));
  ASSERT_EQ(MIRBAXSIM_Detach(board), 0u);
  reader.thread.join();
  EXPECT_EQ(reader.result, 1617u);
  uint8_t data[4] = {};
  EXPECT_EQ(DIO_ReadAll(0, data), 1617u);
}

// Streams keep several transfers queued on the endpoint (4 unless
// MIRBAX_USB_TRANSFERS says otherwise); reads outside a stream stay one
// transfer each, as a board answering record by record needs.
class QueuedTransfersTest : public LibraryOverRigTest {
 protected:
  static constexpr uint32_t kAdcBoard = 0x8040;
  static constexpr uint32_t kBufferBytes = 65536;

  // Bytes the callback was handed, checked against the counting sequence.
  struct Delivered {
    std::mutex mutex;
    uint64_t bytes = 0;
    uint64_t disorder = 0;
    bool ended = false;
  };
  static inline Delivered *delivered = nullptr;

  static void Collect(uint16_t *samples, uint32_t size, uint32_t flags, uint32_t) {
    const auto *buffer = reinterpret_cast<const uint8_t *>(samples);
    std::lock_guard lock(delivered->mutex);
    for (uint32_t i = 0; i < size; ++i)
      delivered->disorder += buffer[i] != uint8_t(delivered->bytes + i);
    delivered->bytes += size;
    if (flags & 2) delivered->ended = true;  // the end of the stream
  }

  static uint64_t DeliveredBytes() {
    std::lock_guard lock(delivered->mutex);
    return delivered->bytes;
  }

  static unsigned MostInFlight(uint32_t board, uint8_t endpoint) {
    unsigned most = 0;
    for (const auto &idle : UsbfsRig::Instance().IdleReport(board))
      if (idle.endpoint == endpoint) most = idle.mostInFlight;
    return most;
  }

  void SetUp() override {
    LibraryOverRigTest::SetUp();
    delivered = &record_;
  }
  void TearDown() override {
    ADC_BulkContinuousEnd(0, nullptr);
    unsetenv("MIRBAX_USB_TRANSFERS");
    LibraryOverRigTest::TearDown();
    delivered = nullptr;
  }

  // Starts an acquisition from a board whose pipe 0x86 sends a counting
  // sequence at 16 MB/s and waits (bounded) until `bytes` have been delivered.
  static std::shared_ptr<rig::FreeRunningSource> StartAndDeliver(uint32_t board, uint64_t bytes) {
    auto source = rig::FreeRunningSource::Install(board, 0x86, 16e6);
    EXPECT_EQ(ADC_BulkContinuousCallbackStart(0, kBufferBytes, 4, 0, Collect), 0u);
    for (int i = 0; i < 20000 && DeliveredBytes() < bytes; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return source;
  }

  // Streams from a board whose pipe 0x86 sends a counting sequence at
  // 16 MB/s until `bytes` have been delivered, then ends the acquisition:
  // what was delivered is the board's sequence without a gap, and the end
  // leaves no transfer behind.  (What arrives after the end is not handed
  // to the callback; the board sends at most the transfers in flight then.)
  void StreamAndEnd(uint32_t board, uint64_t bytes) {
    auto source = StartAndDeliver(board, bytes);
    uint32_t status = 99;
    ASSERT_EQ(ADC_BulkContinuousEnd(0, &status), 0u);
    EXPECT_EQ(status, 0u);
    std::lock_guard lock(delivered->mutex);
    EXPECT_TRUE(delivered->ended);
    EXPECT_GE(delivered->bytes, bytes);
    EXPECT_LE(delivered->bytes, source->produced.load());
    EXPECT_EQ(delivered->disorder, 0u);
    EXPECT_EQ(UsbfsRig::Instance().PendingUrbs(board, 0x86), 0u);
  }

  Delivered record_;
};

// The threads of the process, /proc/self/task.
std::size_t ThreadCount() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto &task : std::filesystem::directory_iterator("/proc/self/task"))
    ++count;
  return count;
}

TEST_F(QueuedTransfersTest, AStreamKeepsFourInFlightAndDeliversAllTheBoardSent) {
  const uint32_t board = Plug(kAdcBoard);
  ASSERT_EQ(GetDevices(), 1u);
  StreamAndEnd(board, 1 << 20);  // the rig's own threads for the pipe start
  record_.bytes = 0;
  record_.ended = false;
  const std::size_t threadsBefore = ThreadCount();
  StreamAndEnd(board, 4 << 20);
  EXPECT_GE(MostInFlight(board, 0x86), 4u);
  // The backend's event thread has ended, and the acquisition's workers (a
  // linking pass joins those that ended): a stream leaves no thread behind.
  for (int i = 0; i < 2000 && ThreadCount() > threadsBefore; ++i) {
    GetDevices();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_LE(ThreadCount(), threadsBefore);
}

TEST_F(QueuedTransfersTest, TheDepthFollowsTheEnvironmentAndOneTurnsQueuingOff) {
  for (const auto &[depth, expected] : {std::pair{"8", 8u}, std::pair{"1", 1u}}) {
    SCOPED_TRACE(depth);
    setenv("MIRBAX_USB_TRANSFERS", depth, 1);
    const uint32_t board = Plug(kAdcBoard);
    ASSERT_EQ(GetDevices(), 1u);
    StreamAndEnd(board, 1 << 20);
    EXPECT_EQ(MostInFlight(board, 0x86), expected);
    record_.bytes = 0;
    record_.ended = false;
    Forget();
  }
}

TEST_F(QueuedTransfersTest, ReadsOutsideAStreamAreOneTransferEach) {
  const uint32_t board = Plug(0x8001);
  ASSERT_EQ(GetDevices(), 1u);
  auto source = rig::FreeRunningSource::Install(board, 0x86);
  std::vector<uint8_t> data(4096);
  uint64_t next = 0;
  for (int i = 0; i < 20; ++i) {
    uint32_t read = 0;
    ASSERT_EQ(AWU_GenericBulkIn(0, 0x86, data.data(), uint32_t(data.size()), &read), 0u);
    for (uint32_t b = 0; b < read; ++b) ASSERT_EQ(data[b], uint8_t(next + b));
    next += read;
  }
  EXPECT_EQ(MostInFlight(board, 0x86), 1u);
  EXPECT_EQ(source->produced.load(), next);  // nothing read ahead
}

TEST_F(QueuedTransfersTest, UnpluggingDuringAStreamEndsItWith1617) {
  const uint32_t board = Plug(kAdcBoard);
  ASSERT_EQ(GetDevices(), 1u);
  auto source = StartAndDeliver(board, 1 << 20);
  ASSERT_EQ(MIRBAXSIM_Detach(board), 0u);
  // The worker ends by itself: the callback's last call comes.
  for (int i = 0; i < 10000; ++i) {
    {
      std::lock_guard lock(delivered->mutex);
      if (delivered->ended) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  uint32_t status = 0;
  EXPECT_EQ(ADC_BulkContinuousEnd(0, &status), 1617u);
  EXPECT_EQ(status, 1617u);
  std::lock_guard lock(delivered->mutex);
  EXPECT_TRUE(delivered->ended);
  EXPECT_EQ(delivered->disorder, 0u);
}

}  // namespace
}  // namespace mirbax::testing
