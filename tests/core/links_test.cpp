// Linking boards into the device table, closing and relinking, and
// QueryDeviceInfo.
#include <cstring>

#include "common/entry_link.h"
#include "common/sim_fixture.h"
#include "core/device_table.h"

namespace mirbax::testing {
namespace {

using Links = SimBoardsTest;

TEST_F(Links, NoBoards) {
  EXPECT_EQ(GetDevices(), 0u);
  uint32_t pid = 0;
  EXPECT_EQ(QueryDeviceInfo(0, &pid, nullptr, nullptr, nullptr, nullptr),
            MIRBAX_ERROR_FILE_NOT_FOUND);
}

// GetDevices runs the linking pass and returns one bit per linked entry: here the boards sit in
// entries 0 and 1, giving 3. The CyUSB board takes entry 0 even though it was attached second.
TEST_F(Links, CyUSBBoardsTakeTheLowerEntries) {
  Attach(0x8002, MIRBAXSIM_DRIVER_WINUSB);
  Attach(0x8001, MIRBAXSIM_DRIVER_CYUSB3);
  ASSERT_EQ(GetDevices(), 3u);
  EXPECT_EQ(mirbax::test::EntryLink(0).USBDriverType, dtCyUSB3);
  EXPECT_EQ(mirbax::test::EntryLink(0).PID.load(), 0x8001u);
  EXPECT_EQ(mirbax::test::EntryLink(1).USBDriverType, dtWinUSB);
  EXPECT_EQ(mirbax::test::EntryLink(1).PID.load(), 0x8002u);
}

TEST_F(Links, OlderCyUSBDriverIsRecognized) {
  Attach(0x8001, MIRBAXSIM_DRIVER_CYUSB2);
  ASSERT_EQ(GetDevices(), 1u);
  EXPECT_EQ(mirbax::test::EntryLink(0).USBDriverType, dtCyUSB2);
}

TEST_F(Links, ALinkedBoardIsNotLinkedTwice) {
  Attach(0x8001, MIRBAXSIM_DRIVER_CYUSB3);
  Attach(0x8002, MIRBAXSIM_DRIVER_WINUSB);
  ASSERT_EQ(GetDevices(), 3u);
  // A second pass links nothing new, and the mask stays 3.
  EXPECT_EQ(GetDevices(), 3u);
}

TEST_F(Links, ARemovedEntryStaysReservedUntilClosed) {
  const uint32_t first = AttachAndLink(0x8001);
  ASSERT_EQ(GetDevices(), 1u);
  // The detached board's entry keeps its link, and calls on it return device-removed. The new
  // board goes into entry 1 only, so the mask is 2 and the reserved entry 0 is not reported.
  MIRBAXSIM_Detach(first);
  const uint8_t data = 0;
  ASSERT_EQ(GenericVendorWrite(0, 0x10, 0, 0, 1, &data), MIRBAX_ERROR_DEVICE_REMOVED);
  Attach(0x8002);
  EXPECT_EQ(GetDevices(), 2u) << "the new board links into entry 1";
  // Closing frees the reserved entry, so the next board fills entry 0 and both bits are set again.
  EXPECT_EQ(MIRBAX_CloseDevice(0), 0u);
  Attach(0x8003);
  EXPECT_EQ(GetDevices(), 3u) << "entry 0 is free again";
  EXPECT_EQ(mirbax::test::EntryLink(0).PID.load(), 0x8003u);
}

TEST_F(Links, ClosingAnEntryThatNeverHeldABoard) {
  // Entry 5 is inside the table but never linked, which gives invalid-handle. Entry 32 lies past a
  // 32-entry table, which gives invalid-index.
  EXPECT_EQ(MIRBAX_CloseDevice(5), MIRBAX_ERROR_INVALID_HANDLE);
  EXPECT_EQ(MIRBAX_CloseDevice(32), MIRBAX_ERROR_INVALID_INDEX);
}

TEST_F(Links, ReloadRenumbersFromEntryZero) {
  Attach(0x8001);
  const uint32_t second = Attach(0x8002);
  ASSERT_EQ(GetDevices(), 3u);
  ASSERT_EQ(MIRBAX_CloseDevice(0), 0u);
  (void)second;
  // The reload relinks both attached boards from entry 0 onward, including the one in the closed
  // entry, so the mask is 3 again.
  ASSERT_EQ(MIRBAX_ReloadDeviceLinks(), 0u);
  EXPECT_EQ(GetDevices(), 3u);
}

TEST_F(Links, AFullTableEndsTheLinkingPassQuietly) {
  // 33 boards for 32 entries: every bit is set, and the extra board stays unlinked without an
  // error.
  for (int i = 0; i < 33; ++i) Attach(0x8001);
  EXPECT_EQ(GetDevices(), 0xFFFFFFFFu);
}

class DeviceInfo : public SimBoardsTest {
 protected:
  void SetUp() override {
    SimBoardsTest::SetUp();
    board_ = Attach(0x8001);
    // The name is set before any linking, so the first query both links entry 0 and reads this
    // name.
    ASSERT_EQ(MIRBAXSIM_SetProductName(board_, "USB-DIO-32"), 0u);
  }
  uint32_t board_ = 0;
};

TEST_F(DeviceInfo, QueryLinksAnEmptyEntryAndReportsTheBoard) {
  uint32_t pid = 0, nameSize = 32, dio = 0, counters = 0;
  char name[32] = {};
  ASSERT_EQ(QueryDeviceInfo(0, &pid, &nameSize, name, &dio, &counters), 0u);
  EXPECT_EQ(pid, 0x8001u);
  // nameSize comes back as the full length of the name, 10, which leaves out any terminator.
  EXPECT_EQ(nameSize, 10u);
  EXPECT_STREQ(name, "USB-DIO-32");
  EXPECT_EQ(dio, 4u);
  EXPECT_EQ(counters, 3u);
}

TEST_F(DeviceInfo, ASmallBufferGetsThePrefixWithoutNul) {
  uint32_t nameSize = 3;
  char name[8];
  std::memset(name, 'x', sizeof name);
  ASSERT_EQ(QueryDeviceInfo(0, nullptr, &nameSize, name, nullptr, nullptr), 0u);
  // Only the first 3 bytes are written: the fourth keeps its x, while nameSize still reports the
  // full 10.
  EXPECT_EQ(nameSize, 10u);
  EXPECT_EQ(std::string(name, 4), "USBx");
}

TEST_F(DeviceInfo, ExactRoomHoldsNoNulOneMoreDoes) {
  uint32_t nameSize = 10;
  char name[16];
  std::memset(name, 'x', sizeof name);
  ASSERT_EQ(QueryDeviceInfo(0, nullptr, &nameSize, name, nullptr, nullptr), 0u);
  // With room for exactly 10, all 10 characters are written but no terminator, so the 11th byte
  // keeps its x. Giving room for 11 lets the terminator fit.
  EXPECT_EQ(std::string(name, 11), "USB-DIO-32x");
  nameSize = 11;
  ASSERT_EQ(QueryDeviceInfo(0, nullptr, &nameSize, name, nullptr, nullptr), 0u);
  EXPECT_STREQ(name, "USB-DIO-32");
}

TEST_F(DeviceInfo, NameIsReadThroughTheVendorRequest) {
  // Linking first and then clearing the log leaves only the query's own reads: the device
  // descriptor, and then string 2 with 0x0a bytes asked for a 4-byte buffer.
  MIRBAX_ReloadDeviceLinks();
  ASSERT_EQ(GetDevices(), 1u);
  MIRBAXSIM_ClearLog(board_);
  uint32_t nameSize = 4;
  char name[4];
  ASSERT_EQ(QueryDeviceInfo(0, nullptr, &nameSize, name, nullptr, nullptr), 0u);
  const auto lines = ControlLines(board_, 0x06);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].substr(0, 22), "C c0 06 0100 0000 0012");
  EXPECT_EQ(lines[1].substr(0, 22), "C c0 06 0302 0000 000a");
}

TEST_F(DeviceInfo, UnknownProductHasNoName) {
  // The unknown product 0x8013 links into entry 1 and reports a name size of 0.
  Attach(0x8013);
  ASSERT_EQ(GetDevices(), 3u);
  uint32_t nameSize = 16;
  char name[16];
  ASSERT_EQ(QueryDeviceInfo(1, nullptr, &nameSize, name, nullptr, nullptr), 0u);
  EXPECT_EQ(nameSize, 0u);
}

TEST_F(DeviceInfo, NonLatinCharactersBecomeQuestionMarks) {
  // UTF-8 input: ü and ß become the single bytes FC and DF, and the euro sign, which has no such
  // byte, becomes "?", so the name is 6 bytes.
  ASSERT_EQ(MIRBAXSIM_SetProductName(board_, "Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC"), 0u);
  uint32_t nameSize = 16;
  char name[16] = {};
  ASSERT_EQ(QueryDeviceInfo(0, nullptr, &nameSize, name, nullptr, nullptr), 0u);
  EXPECT_EQ(nameSize, 6u);
  EXPECT_EQ(std::string(name), "Gr\xFC\xDF ?");
}

}  // namespace
}  // namespace mirbax::testing
