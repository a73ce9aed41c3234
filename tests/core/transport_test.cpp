// The transfer primitives on both driver paths, checked on the wire log of
// simulated boards.
#include <future>
#include <thread>

#include "common/entry_link.h"
#include "common/protected_pages.h"
#include "common/sim_fixture.h"
#include "common/unreadable_page.h"
#include "core/device_table.h"
#include "core/transport.h"

namespace mirbax::testing {
namespace {

// The product ID of the digital-I/O board that the Transport tests run on.
constexpr uint32_t kDio = 0x8001;
// Every Transport test is run once for each of these driver paths.
constexpr uint32_t kDrivers[] = {MIRBAXSIM_DRIVER_WINUSB, MIRBAXSIM_DRIVER_CYUSB2,
                                 MIRBAXSIM_DRIVER_CYUSB3};

class Transport : public SimBoardsTest, public ::testing::WithParamInterface<uint32_t> {
 protected:
  // Each test starts with the board linked as device 0 and the log cleared, so Log shows only the
  // test's own traffic.
  void SetUp() override {
    SimBoardsTest::SetUp();
    board_ = AttachAndLink(kDio, GetParam());
    ASSERT_EQ(GetDevices(), 1u);
    MIRBAXSIM_ClearLog(board_);
  }
  uint32_t board_ = 0;
};

TEST_P(Transport, VendorWriteCrossesTheBusAsSent) {
  const uint8_t data[] = {0xFF, 0x08};
  ASSERT_EQ(GenericVendorWrite(0, 0xA2, 0x1E00, 0, sizeof data, data), 0u);
  // Log line fields: C marks a control transfer, followed by request type 0x40 (vendor, host to
  // device), request, value, index, length, and the data in hex.
  EXPECT_EQ(Log(board_), std::vector<std::string>{"C 40 a2 1e00 0000 0002 ff08"});
  uint8_t back[2] = {};
  // Reading the EEPROM back at the request's value, 0x1E00, shows the two bytes were stored where
  // the write addressed them.
  ASSERT_EQ(MIRBAXSIM_Peek(board_, "eeprom", 0x1E00, back, 2), 0u);
  EXPECT_EQ(back[0], 0xFF);
  EXPECT_EQ(back[1], 0x08);
}

// With a length of 0 and a null buffer, the write still goes out, as a control transfer with no
// data.
TEST_P(Transport, AWriteWithoutDataHasNoDataStage) {
  ASSERT_EQ(GenericVendorWrite(0, 0xA0, 0xE600, 0, 0, nullptr), 0u);
  EXPECT_EQ(Log(board_), std::vector<std::string>{"C 40 a0 e600 0000 0000"});
}

TEST_P(Transport, VendorReadReturnsWhatTheBoardHolds) {
  const uint8_t stored[] = {1, 2, 3, 4};
  ASSERT_EQ(MIRBAXSIM_Poke(board_, "eeprom", 0x100, stored, 4), 0u);
  uint8_t data[4] = {};
  uint32_t size = 4;
  ASSERT_EQ(GenericVendorRead(0, 0xA2, 0x100, 0, &size, data), 0u);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(std::vector<uint8_t>(data, data + 4), std::vector<uint8_t>(stored, stored + 4));
  // Request type 0xc0 marks a vendor read from the device. The log carries the four bytes that
  // were returned.
  EXPECT_EQ(Log(board_), std::vector<std::string>{"C c0 a2 0100 0000 0004 01020304"});
}

// A reply shorter than requested is not an error. size is lowered to the 15 bytes received, and
// bytes 15 to 19 keep their 0xEE fill.
TEST_P(Transport, AShortReplyReportsTheBytesReceivedAndLeavesTheRest) {
  // The capability record is 15 bytes; ask for 20.
  uint8_t data[20];
  std::fill(std::begin(data), std::end(data), 0xEE);
  uint32_t size = 20;
  ASSERT_EQ(GenericVendorRead(0, 0x3F, 0, 0, &size, data), 0u);
  EXPECT_EQ(size, 15u);
  for (int i = 15; i < 20; ++i) EXPECT_EQ(data[i], 0xEE) << i;
}

// A request the board refuses fails both ways but is not treated as a removal, so bGotHandle stays
// true.
TEST_P(Transport, ARefusedRequestIsAFailureThatKeepsTheBoard) {
  uint8_t data[2];
  uint32_t size = 2;
  // No board answers request 0x7E.
  EXPECT_NE(GenericVendorRead(0, 0x7E, 0, 0, &size, data), 0u);
  EXPECT_NE(GenericVendorWrite(0, 0x7E, 0, 0, 2, data), 0u);
  EXPECT_TRUE(Dev[0].bGotHandle);
}

// Buffer faults give 998 (an unreadable page, or null with a nonzero length). A bad size pointer
// gives 1359. Both are caught before anything is sent, so the log stays empty.
TEST_P(Transport, UnreadableBuffersGive998AndBadSizePointers1359) {
  UnreadablePage page;
  uint32_t size = 4;
  EXPECT_EQ(GenericVendorRead(0, 0xA2, 0, 0, &size, page.get()), MIRBAX_ERROR_NOACCESS);
  EXPECT_EQ(GenericVendorWrite(0, 0xA2, 0, 0, 4, page.get()), MIRBAX_ERROR_NOACCESS);
  EXPECT_EQ(GenericVendorWrite(0, 0xA2, 0, 0, 4, nullptr), MIRBAX_ERROR_NOACCESS);
  uint8_t data[4];
  EXPECT_EQ(GenericVendorRead(0, 0xA2, 0, 0, page.get<uint32_t>(), data),
            MIRBAX_ERROR_INTERNAL_ERROR);
  EXPECT_EQ(GenericVendorRead(0, 0xA2, 0, 0, nullptr, data), MIRBAX_ERROR_INTERNAL_ERROR);
  EXPECT_TRUE(Log(board_).empty()) << "nothing is sent when the caller's buffer is bad";
}

// BulkIn sets the direction bit on the pipe and BulkOut clears it. 0x02 is read as pipe 0x82 and
// 0x86 is written as pipe 0x06, as the log shows.
TEST_P(Transport, BulkPipesAreForcedToTheirDirection) {
  const uint8_t queued[] = {9, 8, 7};
  ASSERT_EQ(MIRBAXSIM_WriteBulkIn(board_, 0x82, queued, 3), 0u);
  uint8_t in[3] = {};
  uint32_t read = 0;
  ASSERT_EQ(AWU_GenericBulkIn(0, 0x02, in, 3, &read), 0u);
  EXPECT_EQ(read, 3u);
  EXPECT_EQ(in[0], 9);

  const uint8_t out[] = {1, 2};
  uint32_t written = 0;
  ASSERT_EQ(AWU_GenericBulkOut(0, 0x86, out, 2, &written), 0u);
  EXPECT_EQ(written, 2u);
  uint8_t taken[4];
  uint32_t takenSize = sizeof taken;
  ASSERT_EQ(MIRBAXSIM_ReadBulkOut(board_, 0x06, taken, &takenSize), 0u);
  EXPECT_EQ(takenSize, 2u);
  EXPECT_EQ(Log(board_), (std::vector<std::string>{"B 82 00000003 00000003",
                                                   "B 06 00000002 00000002"}));
}

// Bulk buffers go to the driver as they are; one it cannot use fails the
// transfer with 998, which leaves the board linked.
TEST_P(Transport, UnusableBulkBuffersGive998) {
  // Page 0 is made read-only and page 1 inaccessible, which gives the buffers a driver cannot use.
  ProtectedPages pages(2);
  pages.Set(0, PageAccess::ReadOnly);
  pages.Set(1, PageAccess::None);
  struct Case {
    const char *what;
    bool in;
    void *buffer;
  };
  const Case cases[] = {
      {"IN into an inaccessible page", true, pages.at(ProtectedPages::kPage)},
      {"IN into a read-only page", true, pages.at(0)},
      {"IN into null", true, nullptr},
      {"OUT from an inaccessible page", false, pages.at(ProtectedPages::kPage)},
      {"OUT from null", false, nullptr},
  };
  // Data queued before the failing cases must still be there afterwards, which shows that no
  // failed IN consumed it.
  const uint8_t queued[] = {5, 6, 7};
  ASSERT_EQ(MIRBAXSIM_WriteBulkIn(board_, 0x82, queued, 3), 0u);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Preset to 99 so the check below shows that a failed transfer resets the moved count to 0.
    uint32_t moved = 99;
    const uint32_t result = c.in ? AWU_GenericBulkIn(0, 0x82, c.buffer, 512, &moved)
                                 : AWU_GenericBulkOut(0, 0x02, c.buffer, 512, &moved);
    EXPECT_EQ(result, MIRBAX_ERROR_NOACCESS);
    EXPECT_EQ(moved, 0u);
    // 998 must not take down the link, unlike a device-not-connected error.
    EXPECT_TRUE(Dev[0].bGotHandle.load()) << "not a removal";
  }
  EXPECT_TRUE(Log(board_).empty());
  uint8_t in[3] = {};
  uint32_t read = 0;
  ASSERT_EQ(AWU_GenericBulkIn(0, 0x82, in, 3, &read), 0u);
  EXPECT_EQ(std::vector<uint8_t>(in, in + read), std::vector<uint8_t>(queued, queued + 3));
}

// Once a driver reports device-not-connected, the transfer returns DEVICE_REMOVED and the entry
// drops its handle but remembers the board. Later calls on it keep returning DEVICE_REMOVED
// without reconnecting.
TEST_P(Transport, AVanishedBoardIsMarkedRemovedUntilClosed) {
  ASSERT_EQ(MIRBAXSIM_FailTransfers(board_, 1, MIRBAX_ERROR_DEVICE_NOT_CONNECTED), 0u);
  const uint8_t data = 0;
  EXPECT_EQ(GenericVendorWrite(0, 0x10, 0, 0, 1, &data), MIRBAX_ERROR_DEVICE_REMOVED);
  EXPECT_FALSE(Dev[0].bGotHandle);
  EXPECT_TRUE(Dev[0].bDeviceWasHere);
  EXPECT_EQ(GenericVendorWrite(0, 0x10, 0, 0, 1, &data), MIRBAX_ERROR_DEVICE_REMOVED);
  // The entry stays reserved: the board relinks elsewhere until it is closed.
  EXPECT_EQ(GetDevices(), 2u);
  // The first close releases the reserved entry. A second close finds nothing, so it gives
  // INVALID_HANDLE.
  EXPECT_EQ(MIRBAX_CloseDevice(0), 0u);
  EXPECT_EQ(MIRBAX_CloseDevice(0), MIRBAX_ERROR_INVALID_HANDLE);
}

// Only device-not-connected is translated. Any other driver code, here 121, is returned as it is,
// and the link is kept.
TEST_P(Transport, OtherDriverErrorsPassThroughUnchanged) {
  ASSERT_EQ(MIRBAXSIM_FailTransfers(board_, 1, 121), 0u);
  const uint8_t data = 0;
  EXPECT_EQ(GenericVendorWrite(0, 0x10, 0, 0, 1, &data), 121u);
  EXPECT_TRUE(Dev[0].bGotHandle);
}

// The abort is logged on the board as A 86, and bGotHandle stays true.
TEST_P(Transport, AbortGoesThroughTheBoardsOwnPath) {
  EXPECT_EQ(MIRBAX_AbortPipe(0, 0x86), 0u);
  EXPECT_TRUE(Dev[0].bGotHandle) << "an abort must not look like a removal";
  EXPECT_EQ(Log(board_), std::vector<std::string>{"A 86"});
}

// The handle is nonzero, not all-ones, and the same on a repeated call from the same thread. A
// null output pointer gives INTERNAL_ERROR.
TEST_P(Transport, GetDeviceHandleGivesTheThreadsHandle) {
  uint32_t handle = 0;
  ASSERT_EQ(GetDeviceHandle(0, &handle), 0u);
  EXPECT_NE(handle, 0u);
  EXPECT_NE(handle, 0xFFFFFFFFu);
  uint32_t again = 0;
  ASSERT_EQ(GetDeviceHandle(0, &again), 0u);
  EXPECT_EQ(again, handle);
  EXPECT_EQ(GetDeviceHandle(0, nullptr), MIRBAX_ERROR_INTERNAL_ERROR);
}

INSTANTIATE_TEST_SUITE_P(Drivers, Transport, ::testing::ValuesIn(kDrivers));

using TransportPaths = SimBoardsTest;

// The link is captured before the removal so its handle count can be checked after the worker
// thread's failed transfer. That count must be 0, or a stale handle would remain for the board
// linked later.
TEST_F(TransportPaths, ATransferOnARemovedEntryLeavesNoHandleForTheNextBoard) {
  const uint32_t gone = AttachAndLink(kDio, MIRBAXSIM_DRIVER_CYUSB3);
  ASSERT_EQ(GetDevices(), 1u);
  MIRBAXSIM_Detach(gone);
  const std::shared_ptr<TLink> removed = Dev[0].Link.Load();
  const uint8_t data = 0;
  ASSERT_EQ(GenericVendorWrite(0, 0x10, 0, 0, 1, &data), MIRBAX_ERROR_DEVICE_REMOVED);
  // A worker thread still transferring on the removed entry.
  std::thread worker([] {
    const uint8_t byte = 0;
    // Calls the library's VendorRequestWrite directly. It must fail on the removed entry without
    // opening a handle on it.
    EXPECT_NE(mirbax::VendorRequestWrite(0, 0x10, 0, 0, 1, &byte), 0u);
  });
  worker.join();
  EXPECT_EQ(removed->HandleCount(), 0u);
  ASSERT_EQ(MIRBAX_CloseDevice(0), 0u);
  AttachAndLink(kDio, MIRBAXSIM_DRIVER_CYUSB3);
  ASSERT_EQ(GetDevices(), 1u);
  // After the close, a fresh board linked as device 0 transfers normally.
  EXPECT_EQ(GenericVendorWrite(0, 0x10, 0, 0, 1, &data), 0u);
}

// On CyUSB each thread gets its own handle, so two threads give two different handles and a count
// of 2. A close releases both, even while the other thread is still alive.
TEST_F(TransportPaths, CyUSBKeepsOneHandlePerThreadAndCloseReleasesThemAll) {
  AttachAndLink(kDio, MIRBAXSIM_DRIVER_CYUSB3);
  ASSERT_EQ(GetDevices(), 1u);
  uint32_t mine = 0, theirs = 0;
  ASSERT_EQ(GetDeviceHandle(0, &mine), 0u);
  // Promises rather than std::latch: mingw-w64's latch never wakes under wine.
  std::promise<void> opened, checked;
  std::thread other([&] {
    GetDeviceHandle(0, &theirs);
    opened.set_value();
    checked.get_future().wait();
  });
  // The other thread waits for checked, so its handle still exists while the count and the close
  // are checked.
  opened.get_future().wait();
  EXPECT_NE(mine, theirs);
  const std::shared_ptr<TLink> link = Dev[0].Link.Load();
  EXPECT_EQ(link->HandleCount(), 2u);
  EXPECT_EQ(MIRBAX_CloseDevice(0), 0u);
  EXPECT_EQ(link->HandleCount(), 0u);
  checked.set_value();
  other.join();
}

// After 200 threads each transfer once and end, the handle count is back to 1. This shows each
// ended thread's handle was released rather than kept until the close.
TEST_F(TransportPaths, CyUSBHandlesOfEndedThreadsAreReleased) {
#if defined(_WIN32)
  GTEST_SKIP() << "on Windows the handles of ended threads go at the device's close";
#endif
  AttachAndLink(kDio, MIRBAXSIM_DRIVER_CYUSB3);
  ASSERT_EQ(GetDevices(), 1u);
  const uint8_t data = 0x5A;
  for (int i = 0; i < 200; ++i) {
    std::thread shortLived([&] { EXPECT_EQ(GenericVendorWrite(0, 0x10, 0, 0, 1, &data), 0u); });
    shortLived.join();
  }
  // Only the handle of the thread that linked the board is left.
  EXPECT_EQ(mirbax::test::EntryLink(0).HandleCount(), 1u);
  EXPECT_EQ(GenericVendorWrite(0, 0x10, 0, 0, 1, &data), 0u);
}

// A thread that used the old link and ends after a reload must not release handles of the new
// link. The count is read before the thread is allowed to end and compared after it has joined.
TEST_F(TransportPaths, AThreadEndingAfterARelinkLeavesTheNewLinksHandlesAlone) {
  AttachAndLink(kDio, MIRBAXSIM_DRIVER_CYUSB3);
  ASSERT_EQ(GetDevices(), 1u);
  const uint8_t data = 0x5A;
  std::promise<void> used, relinked;
  std::thread other([&] {
    EXPECT_EQ(GenericVendorWrite(0, 0x10, 0, 0, 1, &data), 0u);
    used.set_value();
    relinked.get_future().wait();
  });
  used.get_future().wait();
  const uint32_t reloaded = MIRBAX_ReloadDeviceLinks();
  const std::size_t handles = mirbax::test::EntryLink(0).HandleCount();
  relinked.set_value();
  ASSERT_EQ(reloaded, 0u);
  other.join();
  EXPECT_EQ(mirbax::test::EntryLink(0).HandleCount(), handles);
  EXPECT_EQ(GenericVendorWrite(0, 0x10, 0, 0, 1, &data), 0u);
}

// On WinUSB every thread gets the same interface handle, and the link keeps only one.
TEST_F(TransportPaths, WinUSBThreadsShareTheInterfaceHandle) {
  AttachAndLink(kDio, MIRBAXSIM_DRIVER_WINUSB);
  ASSERT_EQ(GetDevices(), 1u);
  uint32_t mine = 0, theirs = 0;
  ASSERT_EQ(GetDeviceHandle(0, &mine), 0u);
  std::thread other([&] { GetDeviceHandle(0, &theirs); });
  other.join();
  EXPECT_EQ(mine, theirs);
  EXPECT_EQ(mirbax::test::EntryLink(0).HandleCount(), 1u);
}

// count is both the room given and the total found. With room for 2, only two entries are written
// and count comes back as 4; with count 0, only the total is reported.
TEST_F(TransportPaths, GetPipesListsWinUSBPipes) {
  AttachAndLink(kDio, MIRBAXSIM_DRIVER_WINUSB);
  uint32_t pipes[4] = {0, 0, 0xAAAA, 0xAAAA};
  uint32_t count = 2;
  ASSERT_EQ(GetPipes(0, &count, pipes), 0u);
  EXPECT_EQ(count, 4u);
  // The pipe number is in the low byte and the pipe type in the next byte.
  EXPECT_EQ(pipes[0], 0x0202u);  // pipe 0x02, bulk
  EXPECT_EQ(pipes[1], 0x0206u);
  EXPECT_EQ(pipes[2], 0xAAAAu) << "beyond the caller's room nothing is written";
  count = 0;
  ASSERT_EQ(GetPipes(0, &count, pipes), 0u);
  EXPECT_EQ(count, 4u);
}

// On the CyUSB path GetPipes is refused, and count keeps the caller's 7.
TEST_F(TransportPaths, GetPipesRefusesCyUSB) {
  AttachAndLink(kDio, MIRBAXSIM_DRIVER_CYUSB2);
  uint32_t count = 7;
  uint32_t pipes[1];
  EXPECT_EQ(GetPipes(0, &count, pipes), MIRBAX_ERROR_NOT_SUPPORTED);
  EXPECT_EQ(count, 7u);
}

// Of the 8 queued bytes only the 4 asked for are read. Both numbers in the bulk log line are 4, on
// pipe 0x86.
TEST_F(TransportPaths, CyUSBBulkHeaderCarriesThePipe) {
  const uint32_t board = AttachAndLink(kDio, MIRBAXSIM_DRIVER_CYUSB2);
  ASSERT_EQ(GetDevices(), 1u);
  MIRBAXSIM_ClearLog(board);
  const uint8_t queued[8] = {};
  MIRBAXSIM_WriteBulkIn(board, 0x86, queued, 8);
  uint8_t in[4];
  uint32_t read = 0;
  ASSERT_EQ(AWU_GenericBulkIn(0, 0x86, in, 4, &read), 0u);
  EXPECT_EQ(read, 4u);
  EXPECT_EQ(Log(board), std::vector<std::string>{"B 86 00000004 00000004"});
}

}  // namespace
}  // namespace mirbax::testing
