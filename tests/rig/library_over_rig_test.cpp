// libmirbax.so over the real libusb-1.0 and an emulated usbfs serving the
// simulated boards: enumeration, control and bulk transfers, pipe aborts,
// boards unplugged (with a transfer in flight) and plugged in again.
#include <gtest/gtest.h>
#include <mirbax_sim.h>

#include <chrono>
#include <thread>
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

// Stream reads with several transfers queued on the endpoint
// (MIRBAX_USB_TRANSFERS): the data comes in order, an abort made between
// reads loses nothing that arrived, and closing leaves no URB behind.
class QueuedTransfersTest : public LibraryOverRigTest {
 protected:
  void SetUp() override {
    LibraryOverRigTest::SetUp();
    setenv("MIRBAX_USB_TRANSFERS", "4", 1);
  }
  void TearDown() override {
    unsetenv("MIRBAX_USB_TRANSFERS");
    LibraryOverRigTest::TearDown();
  }
  // Reads `size` bytes from pipe 0x86 and checks they continue the sequence.
  static void ReadInSequence(uint32_t size, uint64_t &next) {
    std::vector<uint8_t> data(size);
    uint32_t read = 0;
    ASSERT_EQ(AWU_GenericBulkIn(0, 0x86, data.data(), size, &read), 0u);
    ASSERT_GT(read, 0u);
    for (uint32_t i = 0; i < read; ++i)
      ASSERT_EQ(data[i], uint8_t(next + i)) << "byte " << next + i;
    next += read;
  }
};

TEST_F(QueuedTransfersTest, KeepSeveralTransfersInFlightAndDeliverInOrder) {
  const uint32_t board = Plug(0x8001);
  ASSERT_EQ(GetDevices(), 1u);
  auto source = rig::FreeRunningSource::Install(board, 0x86);
  uint64_t next = 0;
  for (int i = 0; i < 50; ++i) ReadInSequence(4096, next);
  bool sawFour = false;
  for (const auto &endpoint : UsbfsRig::Instance().IdleReport(board))
    if (endpoint.endpoint == 0x86) sawFour = endpoint.mostInFlight >= 4;
  EXPECT_TRUE(sawFour);
}

TEST_F(QueuedTransfersTest, AnAbortBetweenReadsLosesNothingThatArrived) {
  const uint32_t board = Plug(0x8001);
  ASSERT_EQ(GetDevices(), 1u);
  auto source = rig::FreeRunningSource::Install(board, 0x86);
  uint64_t next = 0;
  ReadInSequence(4096, next);
  // The transfers queued ahead fill meanwhile (the source runs free); the
  // abort then finds them completed, not yet read.
  for (int i = 0; i < 5000 && UsbfsRig::Instance().PendingUrbs(board, 0x86) > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(UsbfsRig::Instance().PendingUrbs(board, 0x86), 0u);
  EXPECT_EQ(MIRBAX_AbortPipe(0, 0x86), 0u);
  // A new stream of another size: what arrived before comes first.
  for (int i = 0; i < 10; ++i) ReadInSequence(2048, next);
  EXPECT_EQ(MIRBAX_CloseDevice(0), 0u);
  EXPECT_EQ(UsbfsRig::Instance().PendingUrbs(board, 0x86), 0u);
}

TEST_F(QueuedTransfersTest, UnpluggingEndsTheStreamWith1617) {
  const uint32_t board = Plug(0x8001);
  ASSERT_EQ(GetDevices(), 1u);
  uint64_t next = 0;
  auto source = rig::FreeRunningSource::Install(board, 0x86);
  ReadInSequence(4096, next);
  source.reset();
  sim::Bus::Instance().Find(board)->InPipe(0x86)->SetSource({});  // the board falls silent
  PendingRead reader;
  reader.data.resize(4096);
  reader.Start();
  ASSERT_TRUE(UsbfsRig::Instance().WaitForPendingUrbs(board, 0x86, 1, 5000));
  ASSERT_EQ(MIRBAXSIM_Detach(board), 0u);
  reader.thread.join();
  // Queued transfers that were filled before the board went still come
  // first; the read that waited at the unplug gives 1167, seen as 1617.
  uint32_t result = reader.result;
  for (int i = 0; i < 8 && result == 0; ++i) {
    uint32_t read = 0;
    result = AWU_GenericBulkIn(0, 0x86, reader.data.data(), 4096, &read);
  }
  EXPECT_EQ(result, 1617u);
}

}  // namespace
}  // namespace mirbax::testing
