// Bulk transfers with caller buffers the driver cannot use: on both driver
// paths the transfer fails with 998 before any data moves, never with a
// fault.
#include "common/protected_pages.h"
#include "sim_test_support.h"

namespace {

using namespace sim_test;
using mirbax::testing::PageAccess;
using mirbax::testing::ProtectedPages;

// The cases place buffers at page boundaries, so a transfer can straddle two kinds of access.
constexpr std::size_t kPage = ProtectedPages::kPage;

// One board on the driver of the test, with the handle its bulk transfers
// go through (the file on CyUSB, the interface on WinUSB).
class BulkBufferTest : public SimTest, public ::testing::WithParamInterface<uint32_t> {
 protected:
  // This attaches a board on the parameter's driver and opens it. On WinUSB it also makes an
  // interface handle, because WinUSB pipe calls go through that handle rather than the file.
  void SetUp() override {
    SimTest::SetUp();
    board_ = Attach(0x8040, GetParam());
    file_ = Open(board_, false);
    ASSERT_NE(file_, platform::kInvalidHandle);
    if (GetParam() == MIRBAXSIM_DRIVER_WINUSB) {
      ASSERT_TRUE(platform::WinUsbInitialize(file_, &interface_));
    }
  }
  // The interface is freed before the file it came from is closed; on CyUSB it stays invalid and
  // is skipped.
  void TearDown() override {
    if (interface_ != platform::kInvalidHandle) platform::WinUsbFree(interface_);
    platform::CloseHandle(file_);
    SimTest::TearDown();
  }

  // One bulk transfer as the library makes it on this driver; the last
  // error after a failure, 0 on success.
  uint32_t Transfer(uint8_t endpoint, void *buffer, uint32_t size, uint32_t &moved) {
    moved = 0;
    // Clearing the last error first keeps a stale code from an earlier call out of the result.
    platform::SetLastError(0);
    bool ok;
    if (GetParam() == MIRBAXSIM_DRIVER_WINUSB) {
      auto *bytes = static_cast<uint8_t *>(buffer);
      // In USB, bit 0x80 of the endpoint address marks an IN (device-to-host) endpoint, which
      // picks the read call.
      ok = (endpoint & 0x80) ? platform::WinUsbReadPipe(interface_, endpoint, bytes, size, &moved)
                             : platform::WinUsbWritePipe(interface_, endpoint, bytes, size, &moved);
    } else {
      // On CyUSB the transfer is an IOCTL: its 38-byte input is the header naming the endpoint,
      // and the caller's buffer is the output buffer in both directions.
      std::vector<uint8_t> header = CyUsbHeader(0, 0, 0, 0, 0, endpoint);
      ok = platform::DeviceIoControl(file_, platform::IOCTL_ADAPT_SEND_NON_EP0_DIRECT,
                                     header.data(), 38, buffer, size, &moved);
    }
    return ok ? 0u : platform::GetLastError();
  }

  uint32_t board_ = 0;
  platform::Handle file_ = platform::kInvalidHandle;
  platform::Handle interface_ = platform::kInvalidHandle;
};

TEST_P(BulkBufferTest, BadBuffersFailWith998AndMoveNothing) {
  // Page 0 readable and writable, page 1 read-only, page 2 inaccessible.
  ProtectedPages pages(3);
  pages.Set(1, PageAccess::ReadOnly);
  pages.Set(2, PageAccess::None);
  struct Case {
    const char *what;
    uint8_t endpoint;
    void *buffer;
    uint32_t size;
  };
  // Each tail case starts 16 bytes before a page boundary, so 16 bytes are usable and the other 48
  // are not. A read-only page fails only for IN, because an IN transfer must write into it.
  const Case cases[] = {
      {"IN into an inaccessible page", 0x86, pages.at(2 * kPage), 64},
      {"IN into a read-only page", 0x86, pages.at(kPage), 64},
      {"IN whose tail is read-only", 0x82, pages.at(kPage - 16), 64},
      {"IN into null", 0x86, nullptr, 64},
      {"OUT from an inaccessible page", 0x02, pages.at(2 * kPage), 64},
      {"OUT whose tail is inaccessible", 0x06, pages.at(2 * kPage - 16), 64},
      {"OUT from null", 0x02, nullptr, 64},
  };
  const uint8_t queued[4] = {1, 2, 3, 4};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(MIRBAXSIM_ClearLog(board_), 0u);
    if (c.endpoint & 0x80) {
      // Data is queued on IN pipes so a failure cannot come from an empty pipe, and so the
      // read-back below can show the data was not consumed.
      ASSERT_EQ(MIRBAXSIM_WriteBulkIn(board_, c.endpoint, queued, 4), 0u);
    }
    uint32_t moved = 0;
    EXPECT_EQ(Transfer(c.endpoint, c.buffer, c.size, moved), 998u);
    // An empty log shows the buffer is rejected before the transfer reaches the board.
    EXPECT_TRUE(LogLines(board_).empty()) << "the board saw no transfer";

    if (c.endpoint & 0x80) {
      uint8_t back[8] = {};
      ASSERT_EQ(Transfer(c.endpoint, back, sizeof back, moved), 0u);
      EXPECT_EQ(std::vector<uint8_t>(back, back + moved), std::vector<uint8_t>(queued, queued + 4))
          << "the queued data is still there";
    } else {
      uint32_t size = 0;
      // A null buffer with size 0 only asks for the recorded byte count.
      EXPECT_EQ(MIRBAXSIM_ReadBulkOut(board_, c.endpoint, nullptr, &size), 0u);
      EXPECT_EQ(size, 0u) << "nothing was recorded";
    }
  }
}

TEST_P(BulkBufferTest, AReadOnlyBufferCanBeSent) {
  ProtectedPages pages(2);
  // The pattern is written while both pages are still writable; protection is set afterwards.
  for (std::size_t i = 0; i < 2 * kPage; ++i) *pages.at(i) = uint8_t(i * 5);
  pages.Set(0, PageAccess::ReadOnly);
  pages.Set(1, PageAccess::ReadOnly);
  uint32_t moved = 0;
  // Starting at offset 100, a one-page send spans the end of page 0 and the start of page 1. Both
  // are read-only, which is enough for OUT.
  ASSERT_EQ(Transfer(0x06, pages.at(100), uint32_t(kPage), moved), 0u);
  EXPECT_EQ(moved, kPage);
  std::vector<uint8_t> sent(kPage);
  uint32_t size = uint32_t(sent.size());
  ASSERT_EQ(MIRBAXSIM_ReadBulkOut(board_, 0x06, sent.data(), &size), 0u);
  EXPECT_EQ(sent, std::vector<uint8_t>(pages.at(100), pages.at(100) + kPage));
}

TEST_P(BulkBufferTest, AnEmptyTransferNeedsNoBuffer) {
  uint32_t moved = 99;
  // A zero-length transfer succeeds with a null buffer in both directions and moves nothing.
  EXPECT_EQ(Transfer(0x02, nullptr, 0, moved), 0u);
  EXPECT_EQ(moved, 0u);
  EXPECT_EQ(Transfer(0x86, nullptr, 0, moved), 0u);
  EXPECT_EQ(moved, 0u);
}

INSTANTIATE_TEST_SUITE_P(Drivers, BulkBufferTest,
                         ::testing::Values(MIRBAXSIM_DRIVER_WINUSB, MIRBAXSIM_DRIVER_CYUSB3));

}  // namespace
