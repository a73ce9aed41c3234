// Stream housekeeping, the chip reset and the debug entry points on
// simulated boards of every driver path.
#include <cstring>

#include "common/entry_link.h"
#include "common/sim_fixture.h"
#include "common/unreadable_page.h"
#include "core/device_table.h"

namespace mirbax::testing {
namespace {

constexpr uint32_t kAdcBoard = 0x8040;        // bulk ADC, FIFO
constexpr uint32_t kDioStreamBoard = 0x8008;  // digital stream, FIFO
constexpr uint32_t kDioBoard = 0x8001;        // neither

// Every test runs once per driver path given by the parameter. Board attaches one simulated board
// of the given product id on that path, links it into entry 0 and empties its transfer log, so
// each expected log holds only the calls the test itself made.
class Maintenance : public SimBoardsTest, public ::testing::WithParamInterface<uint32_t> {
 protected:
  uint32_t Board(uint32_t pid) {
    const uint32_t board = AttachAndLink(pid, GetParam());
    EXPECT_EQ(GetDevices(), 1u);
    MIRBAXSIM_ClearLog(board);
    return board;
  }
};

// ---- FIFO and stream status -------------------------------------------------

TEST_P(Maintenance, ClearFIFOMethodsAndTheirRequests) {
  // Only methods 0, 1, 5 and 86 are accepted. Each is sent as one vendor OUT control request with
  // no data, in the order called: 0 as request 35, 1 as 34, 5 as 38 and 86 as 36. A log line gives
  // the request type, request, value, index and length in hex, followed by any data bytes.
  const uint32_t board = Board(kAdcBoard);
  EXPECT_EQ(MIRBAX_ClearFIFO(0, 0), 0u);
  EXPECT_EQ(MIRBAX_ClearFIFO(0, 1), 0u);
  EXPECT_EQ(MIRBAX_ClearFIFO(0, 5), 0u);
  EXPECT_EQ(MIRBAX_ClearFIFO(0, 86), 0u);
  EXPECT_EQ(Log(board), (std::vector<std::string>{
                            "C 40 35 0000 0000 0000",
                            "C 40 34 0000 0000 0000",
                            "C 40 38 0000 0000 0000",
                            "C 40 36 0000 0000 0000",
                        }));
}

TEST_P(Maintenance, ClearFIFOWithAnotherMethodSendsNothing) {
  const uint32_t board = Board(kAdcBoard);
  // Values next to the accepted ones, and the all-ones value, are refused with INVALID_PARAMETER
  // before anything reaches the board, so the log stays empty.
  for (uint32_t method : {2u, 3u, 4u, 6u, 85u, 87u, 0xFFFFFFFFu})
    EXPECT_EQ(MIRBAX_ClearFIFO(0, method), MIRBAX_ERROR_INVALID_PARAMETER) << method;
  EXPECT_TRUE(Log(board).empty());
}

TEST_P(Maintenance, ClearFIFODropsWhatTheBoardHasQueued) {
  const uint32_t board = Board(kAdcBoard);
  // The short bulk timeout keeps the failing read below brief once the queued bytes are gone.
  ASSERT_EQ(MIRBAXSIM_SetOption(board, "bulk_timeout_ms", 50), 0u);
  const uint8_t queued[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Eight bytes wait on IN pipe 0x86. ClearFIFO method 0 must discard them, so the read that
  // follows finds nothing and reports 0 bytes.
  ASSERT_EQ(MIRBAXSIM_WriteBulkIn(board, 0x86, queued, sizeof queued), 0u);
  ASSERT_EQ(MIRBAX_ClearFIFO(0, 0), 0u);
  uint8_t buffer[8] = {};
  uint32_t read = 0;
  EXPECT_NE(AWU_GenericBulkIn(0, 0x86, buffer, sizeof buffer, &read), 0u)
      << "nothing left to read: the read times out";
  EXPECT_EQ(read, 0u);
}

TEST_P(Maintenance, FIFOFunctionsNeedABoardWithAFIFO) {
  const uint32_t board = Board(kDioBoard);
  uint32_t status = 0xDEADBEEF;
  // The DIO board has no FIFO. Both functions answer BAD_TOKEN_TYPE and write neither the status
  // nor the log.
  EXPECT_EQ(MIRBAX_ClearFIFO(0, 0), MIRBAX_ERROR_BAD_TOKEN_TYPE);
  EXPECT_EQ(MIRBAX_ClearFIFO(0, 2), MIRBAX_ERROR_BAD_TOKEN_TYPE) << "capability before method";
  EXPECT_EQ(MIRBAX_GetStreamStatus(0, &status), MIRBAX_ERROR_BAD_TOKEN_TYPE);
  EXPECT_EQ(status, 0xDEADBEEFu);
  EXPECT_TRUE(Log(board).empty());
}

TEST_P(Maintenance, StreamStatusIsLittleEndian) {
  const uint32_t board = Board(kDioStreamBoard);
  // The board sends the status as four bytes, logged as 78563412, least significant byte first.
  // The call assembles 0x12345678 from them.
  ASSERT_EQ(MIRBAXSIM_SetOption(board, "stream_status", 0x12345678), 0u);
  uint32_t status = 0;
  EXPECT_EQ(MIRBAX_GetStreamStatus(0, &status), 0u);
  EXPECT_EQ(status, 0x12345678u);
  EXPECT_EQ(Log(board), (std::vector<std::string>{"C c0 b4 0000 0000 0004 78563412"}));
}

TEST_P(Maintenance, AShortStreamStatusReadsTheMissingBytesAsZero) {
  const uint32_t board = Board(kAdcBoard);
  ASSERT_EQ(MIRBAXSIM_SetOption(board, "stream_status", 0x12345678), 0u);
  // When the board sends only 2 of the 4 bytes, the received 78 56 fill the low half and the rest
  // reads as zero rather than keeping the caller's 0xFFFFFFFF. With 0 bytes the whole value
  // becomes 0.
  ASSERT_EQ(MIRBAXSIM_SetOption(board, "stream_status_bytes", 2), 0u);
  uint32_t status = 0xFFFFFFFF;
  EXPECT_EQ(MIRBAX_GetStreamStatus(0, &status), 0u);
  EXPECT_EQ(status, 0x5678u);
  ASSERT_EQ(MIRBAXSIM_SetOption(board, "stream_status_bytes", 0), 0u);
  status = 0xFFFFFFFF;
  EXPECT_EQ(MIRBAX_GetStreamStatus(0, &status), 0u);
  EXPECT_EQ(status, 0u);
}

TEST_P(Maintenance, AFailedStreamStatusLeavesTheCallersValue) {
  const uint32_t board = Board(kAdcBoard);
  // With the transfer failing, GetStreamStatus returns GEN_FAILURE and does not touch the output.
  // A null output pointer is answered with INTERNAL_ERROR.
  ASSERT_EQ(MIRBAXSIM_FailTransfers(board, 1, 31), 0u);
  uint32_t status = 0xDEADBEEF;
  EXPECT_EQ(MIRBAX_GetStreamStatus(0, &status), MIRBAX_ERROR_GEN_FAILURE);
  EXPECT_EQ(status, 0xDEADBEEFu);
  EXPECT_EQ(MIRBAX_GetStreamStatus(0, nullptr), MIRBAX_ERROR_INTERNAL_ERROR);
}

// ---- Streaming block size -----------------------------------------------------

TEST_P(Maintenance, BlockSizeOfAnADCBoardRoundsUpTo512) {
  const uint32_t board = Board(kAdcBoard);
  // For the ADC board the size is rounded up to a multiple of 512 and stored only in the entry.
  // 1000 becomes 2 × 512 = 1024, 1025 becomes 3 × 512 = 1536, and 0x1F00000 is the largest size
  // taken.
  EXPECT_EQ(MIRBAX_SetStreamingBlockSize(0, 1000), 0u);
  EXPECT_EQ(mirbax::test::EntryLink(0).StreamingBlockSize, 1024u);
  EXPECT_EQ(MIRBAX_SetStreamingBlockSize(0, 1024), 0u);
  EXPECT_EQ(mirbax::test::EntryLink(0).StreamingBlockSize, 1024u) << "a multiple stays";
  EXPECT_EQ(MIRBAX_SetStreamingBlockSize(0, 1025), 0u);
  EXPECT_EQ(mirbax::test::EntryLink(0).StreamingBlockSize, 1536u);
  EXPECT_EQ(MIRBAX_SetStreamingBlockSize(0, 0x1F00000), 0u);
  EXPECT_EQ(mirbax::test::EntryLink(0).StreamingBlockSize, 0x1F00000u);
  EXPECT_TRUE(Log(board).empty()) << "nothing is sent";
}

TEST_P(Maintenance, BlockSizeOfADigitalStreamBoardRoundsUpTo256) {
  Board(kDioStreamBoard);
  // The digital stream board rounds to multiples of 256 instead: 1000 becomes 4 × 256 = 1024, and
  // 1 becomes 256.
  EXPECT_EQ(MIRBAX_SetStreamingBlockSize(0, 1000), 0u);
  EXPECT_EQ(mirbax::test::EntryLink(0).StreamingBlockSize, 1024u);
  EXPECT_EQ(MIRBAX_SetStreamingBlockSize(0, 1), 0u);
  EXPECT_EQ(mirbax::test::EntryLink(0).StreamingBlockSize, 256u);
}

TEST_P(Maintenance, BlockSizeIsRaisedToTheFloor) {
  Board(kAdcBoard);
  // No model has a floor: one is swapped in with the board's capabilities.
  auto caps = std::make_shared<TCapabilities>(*mirbax::test::EntryLink(0).Caps());
  caps->StreamingBlockSizeFloor = 4000;
  mirbax::test::EntryLink(0).Capabilities.Store(caps);
  // A request of 10 is first raised to the floor of 4000, then rounded up to a 512 multiple: 8 ×
  // 512 = 4096.
  EXPECT_EQ(MIRBAX_SetStreamingBlockSize(0, 10), 0u);
  EXPECT_EQ(mirbax::test::EntryLink(0).StreamingBlockSize, 4096u) << "the floor, then the multiple";
}

TEST_P(Maintenance, BlockSizeOutOfRange) {
  Board(kAdcBoard);
  // Sizes of 0, one past 0x1F00000 and the all-ones value are refused, and the stored size keeps
  // its earlier value.
  const uint32_t before = mirbax::test::EntryLink(0).StreamingBlockSize;
  EXPECT_EQ(MIRBAX_SetStreamingBlockSize(0, 0), MIRBAX_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(MIRBAX_SetStreamingBlockSize(0, 0x1F00001), MIRBAX_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(MIRBAX_SetStreamingBlockSize(0, 0xFFFFFFFF), MIRBAX_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(mirbax::test::EntryLink(0).StreamingBlockSize, before);
}

TEST_P(Maintenance, BlockSizeNeedsAStreamingBoard) {
  Board(kDioBoard);
  // The board without streaming answers BAD_TOKEN_TYPE even for size 0, which would otherwise be
  // refused as a parameter, so the capability is checked first.
  EXPECT_EQ(MIRBAX_SetStreamingBlockSize(0, 1000), MIRBAX_ERROR_BAD_TOKEN_TYPE);
  EXPECT_EQ(MIRBAX_SetStreamingBlockSize(0, 0), MIRBAX_ERROR_BAD_TOKEN_TYPE);
}

// ---- Chip reset ---------------------------------------------------------------------

TEST_P(Maintenance, ResetChipHoldsTheCPUThenLetsItRun) {
  const uint32_t board = Board(kDioBoard);
  // The reset is two one-byte vendor OUT writes of request a0 to value 0xE600, first 01 and then
  // 00. The simulated ram byte at that address holds the last one.
  EXPECT_EQ(MIRBAX_ResetChip(0), 0u);
  EXPECT_EQ(Log(board), (std::vector<std::string>{
                            "C 40 a0 e600 0000 0001 01",
                            "C 40 a0 e600 0000 0001 00",
                        }));
  uint8_t cpu = 0xFF;
  ASSERT_EQ(MIRBAXSIM_Peek(board, "ram", 0xE600, &cpu, 1), 0u);
  EXPECT_EQ(cpu, 0);
}

TEST_P(Maintenance, ResetChipStopsWhenTheHoldFails) {
  const uint32_t board = Board(kDioBoard);
  // When the hold fails the call returns GEN_FAILURE and the releasing write is not sent, so the
  // log holds at most the failed attempt.
  ASSERT_EQ(MIRBAXSIM_FailTransfers(board, 1, 31), 0u);
  EXPECT_EQ(MIRBAX_ResetChip(0), MIRBAX_ERROR_GEN_FAILURE);
  EXPECT_LE(Log(board).size(), 1u) << "no second write";
}

TEST_P(Maintenance, ResetChipOfAGoneBoard) {
  const uint32_t board = Board(kDioBoard);
  // After the board is detached, entry 0 keeps reporting DEVICE_REMOVED on repeated calls. Entry 1
  // never held a board and gives FILE_NOT_FOUND, while 32 lies past the table and gives
  // INVALID_INDEX.
  ASSERT_EQ(MIRBAXSIM_Detach(board), 0u);
  EXPECT_EQ(MIRBAX_ResetChip(0), MIRBAX_ERROR_DEVICE_REMOVED);
  EXPECT_EQ(MIRBAX_ResetChip(0), MIRBAX_ERROR_DEVICE_REMOVED);
  EXPECT_EQ(MIRBAX_ResetChip(1), MIRBAX_ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(MIRBAX_ResetChip(32), MIRBAX_ERROR_INVALID_INDEX);
}

TEST_P(Maintenance, ResetChipResolvesSpecialIndexes) {
  const uint32_t board = Board(kDioBoard);
  // diOnly resolves to the single linked board, so the same two reset writes reach it.
  EXPECT_EQ(MIRBAX_ResetChip(diOnly), 0u);
  EXPECT_EQ(Log(board).size(), 2u);
}

// ---- Debug and no-op entries ------------------------------------------------------------

TEST_P(Maintenance, EntriesWithoutFunction) {
  const uint32_t board = Board(kDioBoard);
  uint16_t sample = 0x1234;
  // The offline entries and DEB_BulkIn return NOT_SUPPORTED whatever the index, buffer or null
  // pointer, and leave sample as it was. DEB_SetInterface alone resolves the index first, so
  // unknown and out-of-range indexes give their own errors.
  EXPECT_EQ(MIRBAX_OfflineWrite1(0, 0, 1), MIRBAX_ERROR_NOT_SUPPORTED);
  EXPECT_EQ(MIRBAX_OfflineRead1(0, 0, &sample), MIRBAX_ERROR_NOT_SUPPORTED);
  EXPECT_EQ(MIRBAX_OfflineRead1(99, 0, nullptr), MIRBAX_ERROR_NOT_SUPPORTED);
  EXPECT_EQ(sample, 0x1234);
  EXPECT_EQ(DEB_BulkIn(0), MIRBAX_ERROR_NOT_SUPPORTED);
  EXPECT_EQ(DEB_BulkIn(99), MIRBAX_ERROR_NOT_SUPPORTED);
  EXPECT_EQ(DEB_SetInterface(0, 1), MIRBAX_ERROR_NOT_SUPPORTED);
  EXPECT_EQ(DEB_SetInterface(5, 1), MIRBAX_ERROR_FILE_NOT_FOUND) << "after the call frame";
  EXPECT_EQ(DEB_SetInterface(99, 1), MIRBAX_ERROR_INVALID_INDEX);
  EXPECT_TRUE(Log(board).empty());
}

TEST_P(Maintenance, DebugBulkOutWritesToTheOutPipe) {
  const uint32_t board = Board(kDioBoard);
  const uint8_t data[5] = {9, 8, 7, 6, 5};
  // The bytes land unchanged in the simulated OUT pipe 0x06 and are logged as a single bulk
  // transfer.
  EXPECT_EQ(DEB_BulkOut(0, 0x86, data, sizeof data), 0u) << "bit 7 is cleared: pipe 0x06";
  uint8_t back[16] = {};
  uint32_t size = sizeof back;
  ASSERT_EQ(MIRBAXSIM_ReadBulkOut(board, 0x06, back, &size), 0u);
  ASSERT_EQ(size, 5u);
  EXPECT_EQ(std::memcmp(back, data, 5), 0);
  EXPECT_EQ(Log(board), (std::vector<std::string>{"B 06 00000005 00000005"}));
}

TEST_P(Maintenance, DebugBufTest) {
  Board(kDioBoard);
  const uint8_t data[64] = {};
  UnreadablePage page;
  // The CyUSB paths refuse DEB_BufTest with NOT_SUPPORTED, but they report NOACCESS for the
  // unreadable page, so the buffer is read before the refusal. The WinUSB path answers
  // BAD_TOKEN_TYPE in all three cases. An unknown index gives FILE_NOT_FOUND on every path.
  const bool cyusb = GetParam() != MIRBAXSIM_DRIVER_WINUSB;
  EXPECT_EQ(DEB_BufTest(0, 0x10, 0, data, sizeof data),
            cyusb ? MIRBAX_ERROR_NOT_SUPPORTED : MIRBAX_ERROR_BAD_TOKEN_TYPE);
  EXPECT_EQ(DEB_BufTest(0, 0x10, 0, page.get(), 4),
            cyusb ? MIRBAX_ERROR_NOACCESS : MIRBAX_ERROR_BAD_TOKEN_TYPE);
  EXPECT_EQ(DEB_BufTest(0, 0x10, 0, nullptr, 0),
            cyusb ? MIRBAX_ERROR_NOT_SUPPORTED : MIRBAX_ERROR_BAD_TOKEN_TYPE);
  EXPECT_EQ(DEB_BufTest(7, 0x10, 0, data, sizeof data), MIRBAX_ERROR_FILE_NOT_FOUND);
}

TEST_P(Maintenance, DebugBufTestLinksTheBoardsWaitingForFirmware) {
  Board(kDioBoard);
  uint32_t loader = 0;
  // A board waiting for firmware is attached beside the linked one. The result of DEB_BufTest is
  // ignored; only its side effect is checked: that board is linked into entry 1 with a CyUSB
  // driver type, on the WinUSB path as well.
  ASSERT_EQ(MIRBAXSIM_AttachLoader("vid_0000&pid_0001", &loader), 0u);
  const uint8_t data[4] = {};
  DEB_BufTest(0, 0, 0, data, sizeof data);
  EXPECT_TRUE(Dev[1].bGotHandle.load()) << "the waiting board takes the next free entry";
  EXPECT_EQ(mirbax::test::EntryLink(1).USBDriverType == dtCyUSB2 || mirbax::test::EntryLink(1).USBDriverType == dtCyUSB3,
            true);
}

// Each test runs on both CyUSB paths and on the WinUSB path.
INSTANTIATE_TEST_SUITE_P(Drivers, Maintenance,
                         ::testing::Values(MIRBAXSIM_DRIVER_CYUSB3, MIRBAXSIM_DRIVER_CYUSB2,
                                           MIRBAXSIM_DRIVER_WINUSB));

}  // namespace
}  // namespace mirbax::testing
