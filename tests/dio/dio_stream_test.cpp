// The digital stream: opening, clocks, frames in blocks, closing.
#include <cmath>
#include <limits>
#include <numeric>

#include "common/entry_link.h"
#include "common/sim_fixture.h"
#include "common/unreadable_page.h"
#include "core/device_table.h"
#include "core/result_codes.h"
#include "dio/dio_state.h"

namespace mirbax::testing {
namespace {

// Tests the digital stream calls, both on a board that has a stream and on one that has not. A
// fixture class opens the board as device 0 and splits its log into control and bulk lines. A
// stream is opened in one direction, optionally after its clocks are set. Frames then move in
// blocks of kBlockWords words, out on bulk pipe 0x02 or in on 0x86, and each bulk line shows the
// bytes asked for and the bytes moved. The open flag and the direction live in the entry's DIO
// state, read through EntryLink, and transferred counts bytes.
constexpr uint32_t kStreamBoard = 0x8008;  // digital stream, no DAC
constexpr uint32_t kNoStreamBoard = 0x8001;  // digital I/O and counters only
// 31744 words are 63488 bytes, 0xF800, the size of each full block in the bulk lines.
constexpr uint32_t kBlockWords = 31744;  // StreamingBlockSize after open

// A board opened as device 0 with an empty log, and readers for what it saw.
class StreamBoardTest : public SimBoardsTest {
 protected:
  void OpenBoard(uint32_t pid) {
    board_ = AttachAndLink(pid);
    ASSERT_EQ(GetDevices(), 1u);
    MIRBAXSIM_ClearLog(board_);
  }

  // Log lines of control transfers and of bulk transfers, chosen by their first letter.
  std::vector<std::string> Controls() const { return LogLines(board_, 'C'); }
  std::vector<std::string> Bulks() const { return LogLines(board_, 'B'); }

  // The words the board's stream took.
  std::vector<uint16_t> StreamWords() const {
    uint32_t count = 0;
    MIRBAXSIM_ReadDigitalStream(board_, nullptr, &count);  // asks for the count
    std::vector<uint16_t> words(count);
    EXPECT_EQ(MIRBAXSIM_ReadDigitalStream(board_, words.data(), &count), 0u);
    // Cut to the count that the copy reports.
    words.resize(count);
    return words;
  }

  uint32_t board_ = 0;
};

class DigitalStream : public StreamBoardTest {
 protected:
  void SetUp() override {
    StreamBoardTest::SetUp();
    OpenBoard(kStreamBoard);
  }

  // Opens the stream with a fast clock in that direction.
  void OpenFast(bool bRead) {
    // 40 MHz in the chosen direction and 0 in the other.
    double readHz = bRead ? 40e6 : 0, writeHz = bRead ? 0 : 40e6;
    ASSERT_EQ(DIO_StreamSetClocks(0, &readHz, &writeHz), 0u);
    ASSERT_EQ(DIO_StreamOpen(0, bRead), 0u);
    // Cleared so that the open and clock requests stay out of each test's expected log.
    MIRBAXSIM_ClearLog(board_);
  }

  static std::vector<uint16_t> Ramp(uint32_t words, uint16_t first = 0) {
    std::vector<uint16_t> data(words);
    // Consecutive words from first, so that both the order and the count of the words that arrive
    // can be checked.
    std::iota(data.begin(), data.end(), first);
    return data;
  }
};

TEST_F(DigitalStream, OpenSendsTheRequestOfItsDirection) {
  ASSERT_EQ(DIO_StreamOpen(0, 1), 0u);
  // Opening for reading sends request 0xbc and for writing 0xbb, neither with data; the direction
  // is kept in bDIORead.
  EXPECT_EQ(Controls(), std::vector<std::string>{"C 40 bc 0000 0000 0000"});
  EXPECT_TRUE(DIOStateOf(mirbax::test::EntryLink(0))->bDIORead);
  ASSERT_EQ(DIO_StreamClose(0), 0u);
  MIRBAXSIM_ClearLog(board_);
  ASSERT_EQ(DIO_StreamOpen(0, 0), 0u);
  EXPECT_EQ(Controls(), std::vector<std::string>{"C 40 bb 0000 0000 0000"});
  EXPECT_FALSE(DIOStateOf(mirbax::test::EntryLink(0))->bDIORead);
}

TEST_F(DigitalStream, OpenWhileOpenGives4AndSendsNothing) {
  ASSERT_EQ(DIO_StreamOpen(0, 0), 0u);
  MIRBAXSIM_ClearLog(board_);
  // A second open is refused in either direction, and the first open's direction stays.
  EXPECT_EQ(DIO_StreamOpen(0, 1), ERROR_TOO_MANY_OPEN_FILES);
  EXPECT_TRUE(Log(board_).empty());
  EXPECT_FALSE(DIOStateOf(mirbax::test::EntryLink(0))->bDIORead);
}

TEST_F(DigitalStream, AFailedOpenStaysClosedWithItsDirectionSet) {
  MIRBAXSIM_FailTransfers(board_, 1, 31);
  EXPECT_EQ(DIO_StreamOpen(0, 1), 31u);
  // The stream stays closed after the failed open request, but its direction is recorded all the
  // same.
  EXPECT_FALSE(DIOStateOf(mirbax::test::EntryLink(0))->bDIOOpen);
  EXPECT_TRUE(DIOStateOf(mirbax::test::EntryLink(0))->bDIORead);
}

TEST_F(DigitalStream, SetClocksSendsTheRecordAndReportsTheRates) {
  double readHz = 0, writeHz = 1'000'000;
  // Read at 0 and write at 1 MHz: the call sends request 0xbd with a five-byte record and writes
  // back the rate the board will make, 1,000,432.01 Hz, not the one asked for.
  ASSERT_EQ(DIO_StreamSetClocks(0, &readHz, &writeHz), 0u);
  EXPECT_EQ(Controls(), std::vector<std::string>{"C 40 bd 0000 0000 0005 029efc0000"});
  EXPECT_NEAR(writeHz, 1'000'432.01, 0.01);
  EXPECT_EQ(readHz, 0.0);
  MIRBAXSIM_DigitalStreamState state{};
  ASSERT_EQ(MIRBAXSIM_GetDigitalStreamState(board_, &state), 0u);
  // The board model's state agrees with the rates reported; its Disables field is compared with 2
  // as it stands.
  EXPECT_EQ(state.Disables, 2u);
  EXPECT_NEAR(state.WriteHz, writeHz, 1e-6);
  EXPECT_EQ(state.ReadHz, 0.0);
}

TEST_F(DigitalStream, SetClocksRefusesRatesThatAreNoNumbers) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // NaN in either rate, a negative rate or an infinite one is refused with ERROR_INTERNAL_ERROR
  // before anything is sent, and the rates stay as given.
  for (const auto &[read, write] : std::vector<std::pair<double, double>>{
           {nan, 1e6}, {1e6, nan}, {-1, 0}, {0, -5}, {inf, 1e6}}) {
    double readHz = read, writeHz = write;
    EXPECT_EQ(DIO_StreamSetClocks(0, &readHz, &writeHz), ERROR_INTERNAL_ERROR);
    EXPECT_TRUE(Log(board_).empty());
    // NaN never equals itself, so it is checked with isnan.
    EXPECT_EQ(std::isnan(read), std::isnan(readHz));
    if (!std::isnan(read)) {
      EXPECT_EQ(readHz, read);
    }
  }
  double hz = 1e6;
  UnreadablePage page;
  // An unreadable or null rate pointer is refused the same way.
  EXPECT_EQ(DIO_StreamSetClocks(0, page.get<double>(), &hz), ERROR_INTERNAL_ERROR);
  EXPECT_EQ(DIO_StreamSetClocks(0, &hz, nullptr), ERROR_INTERNAL_ERROR);
  EXPECT_TRUE(Log(board_).empty());
}

struct BlockCase {
  uint32_t words;
  std::vector<std::string> bulks;
};

class DigitalStreamBlocks : public DigitalStream, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(DigitalStreamBlocks, AFrameGoesInBlocksAndArrivesWhole) {
  OpenFast(false);
  const std::vector<uint16_t> data = Ramp(GetParam().words, 7);
  uint32_t transferred = 0xFFFF;
  // The frame call takes a non-const buffer in both directions.
  ASSERT_EQ(DIO_StreamFrame(0, GetParam().words, const_cast<uint16_t *>(data.data()), &transferred),
            0u);
  // Two bytes are counted per word.
  EXPECT_EQ(transferred, GetParam().words * 2);
  EXPECT_EQ(Bulks(), GetParam().bulks);
  EXPECT_EQ(StreamWords(), data);
}

// Each size goes as full blocks of 0xF800 bytes and a last piece of the rest. One word is 2 bytes;
// kBlockWords + 1 is a block and then 2 bytes; 2 × kBlockWords + 5 is two blocks and then 10 bytes
// (0x0a).
INSTANTIATE_TEST_SUITE_P(
    Sizes, DigitalStreamBlocks,
    ::testing::Values(BlockCase{1, {"B 02 00000002 00000002"}},
                      BlockCase{kBlockWords, {"B 02 0000f800 0000f800"}},
                      BlockCase{kBlockWords + 1, {"B 02 0000f800 0000f800", "B 02 00000002 00000002"}},
                      BlockCase{2 * kBlockWords + 5,
                                {"B 02 0000f800 0000f800", "B 02 0000f800 0000f800",
                                 "B 02 0000000a 0000000a"}}));

// The board model consumes the stream's words; the pipe's record shows the
// same bytes, as on any other pipe: what the board took, a short block
// included.
TEST_F(DigitalStream, TheStreamsPipeShowsWhatTheBoardTook) {
  OpenFast(false);
  const std::vector<uint16_t> data = Ramp(kBlockWords + 5, 3);
  uint32_t transferred = 0;
  ASSERT_EQ(DIO_StreamFrame(0, kBlockWords + 5, const_cast<uint16_t *>(data.data()), &transferred),
            0u);
  // Room for more than was sent, so the size returned shows what the pipe took: a full block and
  // 10 bytes.
  std::vector<uint16_t> sent(kBlockWords + 8);
  uint32_t size = uint32_t(sent.size() * 2);
  ASSERT_EQ(MIRBAXSIM_ReadBulkOut(board_, 0x02, sent.data(), &size), 0u);
  sent.resize(size / 2);
  EXPECT_EQ(sent, data);
  EXPECT_EQ(StreamWords(), data);

  // From here the board takes at most 1000 bytes, so the frame ends early with ERROR_HANDLE_EOF.
  ASSERT_EQ(MIRBAXSIM_SetOption(board_, "stream_out_limit", 1000), 0u);
  EXPECT_EQ(DIO_StreamFrame(0, kBlockWords + 5, const_cast<uint16_t *>(data.data()), &transferred),
            ERROR_HANDLE_EOF);
  sent.assign(kBlockWords + 8, 0);
  size = uint32_t(sent.size() * 2);
  ASSERT_EQ(MIRBAXSIM_ReadBulkOut(board_, 0x02, sent.data(), &size), 0u);
  // The pipe holds only the 1000 bytes the board took from the cut first block, the first 500
  // words.
  EXPECT_EQ(size, 1000u);
  sent.resize(size / 2);
  EXPECT_EQ(sent, std::vector<uint16_t>(data.begin(), data.begin() + 500));
}

TEST_F(DigitalStream, AReadFrameTakesTheBoardsWordsInOrder) {
  OpenFast(true);
  const uint16_t queued[] = {0xAAAA, 0xBBBB};
  // The two queued words come back first, in one 4-byte bulk read.
  ASSERT_EQ(MIRBAXSIM_WriteBulkIn(board_, 0x86, queued, sizeof queued), 0u);
  std::vector<uint16_t> data(2);
  uint32_t transferred = 0;
  ASSERT_EQ(DIO_StreamFrame(0, 2, data.data(), &transferred), 0u);
  EXPECT_EQ(data, (std::vector<uint16_t>{0xAAAA, 0xBBBB}));
  // Then the board's running count, across a block boundary.
  data.assign(kBlockWords + 3, 0);
  ASSERT_EQ(DIO_StreamFrame(0, kBlockWords + 3, data.data(), &transferred), 0u);
  EXPECT_EQ(transferred, (kBlockWords + 3) * 2);
  // After the queued words the board sends a count from 0, so the frame equals a ramp from 0.
  EXPECT_EQ(data, Ramp(kBlockWords + 3));
  // The three words left after a block go as a last piece of 6 bytes.
  EXPECT_EQ(Bulks(), (std::vector<std::string>{"B 86 00000004 00000004", "B 86 0000f800 0000f800",
                                               "B 86 00000006 00000006"}));
}

TEST_F(DigitalStream, AShortFullBlockGives38AndCountsWhatMoved) {
  OpenFast(false);
  // 1000 bytes are less than a block, so the first block moves 0x3e8 of its 0xF800 bytes. A short
  // full block ends the frame with ERROR_HANDLE_EOF and counts 1000 bytes, and the stream stays
  // open.
  ASSERT_EQ(MIRBAXSIM_SetOption(board_, "stream_out_limit", 1000), 0u);
  const std::vector<uint16_t> data = Ramp(kBlockWords + 1);
  uint32_t transferred = 0;
  EXPECT_EQ(DIO_StreamFrame(0, kBlockWords + 1, const_cast<uint16_t *>(data.data()), &transferred),
            ERROR_HANDLE_EOF);
  EXPECT_EQ(transferred, 1000u);
  EXPECT_EQ(Bulks(), std::vector<std::string>{"B 02 0000f800 000003e8"});
  EXPECT_TRUE(DIOStateOf(mirbax::test::EntryLink(0))->bDIOOpen);
}

TEST_F(DigitalStream, AShortLastPieceIsNoError) {
  OpenFast(false);
  ASSERT_EQ(MIRBAXSIM_SetOption(board_, "stream_out_limit", 1000), 0u);
  // 600 words are 1200 bytes, less than a block, so they go as the last piece; the board taking
  // only 1000 of them is no error, and transferred shows 1000.
  const std::vector<uint16_t> data = Ramp(600);
  uint32_t transferred = 0;
  EXPECT_EQ(DIO_StreamFrame(0, 600, const_cast<uint16_t *>(data.data()), &transferred), 0u);
  EXPECT_EQ(transferred, 1000u);
}

TEST_F(DigitalStream, ATransferFailureCountsTheBlocksMovedBeforeIt) {
  OpenFast(false);
  const std::vector<uint16_t> data = Ramp(2 * kBlockWords + 1);
  for (const uint32_t failing : {1u, 2u}) {  // the second full block, the last piece
    // After `failing` good transfers one fails with code 31. With 1, the second full block fails
    // and one block's 63488 bytes count; with 2, the last 2-byte piece fails after two blocks.
    MIRBAXSIM_FailTransfersAfter(board_, failing, 1, 31);
    uint32_t transferred = 0;
    EXPECT_EQ(DIO_StreamFrame(0, 2 * kBlockWords + 1, const_cast<uint16_t *>(data.data()),
                              &transferred),
              31u);
    EXPECT_EQ(transferred, failing * kBlockWords * 2);
  }
}

TEST_F(DigitalStream, FrameChecksComeInOrderAndResetTheCount) {
  uint32_t transferred = 77;
  uint16_t word = 0;
  // With the stream closed the frame gives ERROR_FILE_NOT_FOUND and resets transferred to 0.
  EXPECT_EQ(DIO_StreamFrame(0, 1, &word, &transferred), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(transferred, 0u);
  ASSERT_EQ(DIO_StreamOpen(0, 0), 0u);
  MIRBAXSIM_ClearLog(board_);
  transferred = 77;
  // Zero words are refused with ERROR_INVALID_PARAMETER, again resetting the count; a null count
  // pointer gives ERROR_INTERNAL_ERROR, and nothing is sent for either.
  EXPECT_EQ(DIO_StreamFrame(0, 0, &word, &transferred), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(transferred, 0u);
  EXPECT_EQ(DIO_StreamFrame(0, 1, &word, nullptr), ERROR_INTERNAL_ERROR);
  EXPECT_TRUE(Log(board_).empty());
}

TEST_F(DigitalStream, UnreachableFrameMemoryGives998) {
  OpenFast(false);
  UnreadablePage page;
  uint32_t transferred = 77;
  // A write frame in unreadable memory gives ERROR_NOACCESS and a zero count, with no bulk
  // transfer.
  EXPECT_EQ(DIO_StreamFrame(0, 4, page.get<uint16_t>(), &transferred), ERROR_NOACCESS);
  EXPECT_EQ(transferred, 0u);
  EXPECT_TRUE(Bulks().empty());  // nothing could be read to send
  ASSERT_EQ(DIO_StreamClose(0), 0u);
  OpenFast(true);
  // A read into memory that cannot be written gives the same code.
  EXPECT_EQ(DIO_StreamFrame(0, 4, page.get<uint16_t>(), &transferred), ERROR_NOACCESS);
}

TEST_F(DigitalStream, CloseSendsNothingAndTwiceGives2) {
  ASSERT_EQ(DIO_StreamOpen(0, 0), 0u);
  MIRBAXSIM_ClearLog(board_);
  EXPECT_EQ(DIO_StreamClose(0), 0u);
  // Closing sends no request, and a second close finds no open stream and gives
  // ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(DIO_StreamClose(0), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(Log(board_).empty());
}

class NoDigitalStream : public StreamBoardTest {};

TEST_F(NoDigitalStream, EveryCallGives1349AndSendsNothing) {
  OpenBoard(kNoStreamBoard);
  double hz = 1e6;
  uint16_t word = 0;
  uint32_t transferred = 5;
  // On this board each stream call is refused with ERROR_BAD_TOKEN_TYPE and sends nothing, while
  // the frame call still zeroes transferred.
  EXPECT_EQ(DIO_StreamOpen(0, 1), ERROR_BAD_TOKEN_TYPE);
  EXPECT_EQ(DIO_StreamSetClocks(0, &hz, &hz), ERROR_BAD_TOKEN_TYPE);
  EXPECT_EQ(DIO_StreamFrame(0, 1, &word, &transferred), ERROR_BAD_TOKEN_TYPE);
  EXPECT_EQ(transferred, 0u);
  EXPECT_EQ(DIO_StreamClose(0), ERROR_BAD_TOKEN_TYPE);
  EXPECT_TRUE(Log(board_).empty());
}

}  // namespace
}  // namespace mirbax::testing
