// The configuration block: its pure rules, the conversion rule, and the
// functions that move and change it, on the wire of simulated boards.
#include <cmath>

#include "adc_fixture.h"
#include "common/unreadable_page.h"
#include "shared/config_block.h"
#include "shared/counts_to_volts.h"

namespace mirbax::testing {
namespace {

// The expected values fix each code's span: even codes 0, 2, 4 and 6 act as unipolar 10, 5, 2 and
// 1 V spans, and odd codes 1, 3, 5 and 7 as bipolar ±10, ±5, ±2 and ±1 V. For example, code 3 with
// count 16384 gives -5 + 16384/65536 × 10 = -2.5 V, and 0x0E converts exactly as code 6.
TEST(CountsToVolts, FollowsTheRangeCodes) {
  struct Case {
    uint8_t range;
    double count;
    double volts;
  };
  const Case cases[] = {
      {0, 32768, 5.0},  {1, 49152, 5.0},  {1, 0, -10.0},   {2, 65536 / 2, 2.5},
      {3, 16384, -2.5}, {4, 32768, 1.0},  {5, 49152, 1.0}, {6, 32768, 0.5},
      {7, 0, -1.0},     {0x0E, 32768, 0.5},  // the differential bit does not count
  };
  // Streaming the code as an int makes a failing case name its range byte rather than print it as
  // a character.
  for (const Case &c : cases) EXPECT_DOUBLE_EQ(CountsToVolts(c.count, 1, c.range), c.volts) << int(c.range);
  // A sum of conversions is the rule applied to their mean.
  EXPECT_DOUBLE_EQ(CountsToVolts(3 * 49152.0, 3, 1), 5.0);
  // A sum of 2001 over two conversions is a mean of 1000.5, so range 0 gives 1000.5 × 10/65536
  // volts.
  EXPECT_DOUBLE_EQ(CountsToVolts(1000.0 + 1001.0, 2, 0), 1000.5 / 65536 * 10);
}

// EXPECT_EQ rather than EXPECT_DOUBLE_EQ demands bit-identical results from the callable
// TVoltsScale returns, across all 16 range bytes, including those with the high bits set.
TEST(CountsToVolts, TheFoldedScaleGivesTheSameBits) {
  for (int range = 0; range < 16; ++range)
    for (uint32_t conversions : {1u, 2u, 3u, 64u, 256u})
      for (uint32_t mean : {0u, 1u, 12345u, 32768u, 65535u}) {
        // Adding 1 when there are several conversions makes the mean non-integral, so the division
        // is exercised: mean 12345 over 3 conversions gives a sum of 37036.
        const double sum = double(mean) * conversions + (conversions > 1 ? 1 : 0);
        EXPECT_EQ(TVoltsScale(uint8_t(range), conversions)(sum),
                  CountsToVolts(sum, conversions, uint8_t(range)))
            << range << " " << conversions << " " << mean;
      }
}

// In the traced bytes, start 18 (0x12) and end 63 (0x3F) split into nibbles. Byte 18 holds the low
// nibbles, start below end (0xF2), and byte 20 holds the high nibbles the same way (0x31).
TEST(ConfigBlockRules, ScanLimitsInBothForms) {
  std::vector<uint8_t> block(21, 0);
  StoreScanLimits(block, 18, 63, true);
  EXPECT_EQ(block[18], 0xF2);
  EXPECT_EQ(block[20], 0x31);
  EXPECT_EQ(ScanLimitsOf(block, true).start, 18u);
  EXPECT_EQ(ScanLimitsOf(block, true).end, 63u);
  // The 20-byte form ignores byte 20.
  EXPECT_EQ(ScanLimitsOf(block, false).end, 15u);
  // The 20-byte form has only byte 18, so limits 0 to 15 fit in its two nibbles as 0xF0.
  std::vector<uint8_t> narrow(20, 0);
  StoreScanLimits(narrow, 0, 15, false);
  EXPECT_EQ(narrow[18], 0xF0);
}

TEST(ConfigBlockRules, RangeBytesAndModes) {
  // Differential flag 1 adds 0x08 to code 3, giving 0x0B; flag 0 leaves code 2 as 0x02.
  EXPECT_EQ(MakeRangeByte(3, 1), 0x0B);
  EXPECT_EQ(MakeRangeByte(2, 0), 0x02);
  EXPECT_EQ(RangeByteIndex(63, 2), 15u);
  EXPECT_EQ(RangeByteIndex(127, 3), 15u);
  EXPECT_EQ(RangeByteIndex(159, 3), 15u);  // groups past 15 share the last range byte
  // All 256 mode values are checked: only 0, 1, 3, 5 and 7 are accepted as calibration modes.
  for (int mode = 0; mode < 256; ++mode)
    EXPECT_EQ(IsKnownCalMode(uint8_t(mode)),
              mode == 0 || mode == 1 || mode == 3 || mode == 5 || mode == 7);
}

class ConfigFunctions : public AdcTest {};

// A size of 0 returns the needed size, 21, without any transfer, so a caller can size its buffer
// first.
TEST_F(ConfigFunctions, GetConfigAsksForRoomFirst) {
  Plug(kAdc64);
  std::vector<uint8_t> stored(21);
  for (int i = 0; i < 21; ++i) stored[i] = uint8_t(i + 1);
  SetBoardBlock(stored);
  uint8_t buf[32] = {};
  uint32_t size = 0;
  EXPECT_EQ(ADC_GetConfig(0, buf, &size), MIRBAX_ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(size, 21u);
  EXPECT_TRUE(Log(board_).empty());
  size = 32;  // a larger buffer reads exactly the block
  ASSERT_EQ(ADC_GetConfig(0, buf, &size), 0u);
  EXPECT_EQ(size, 21u);
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + 21), stored);
  EXPECT_EQ(buf[21], 0);
  EXPECT_EQ(ControlLines(board_, 0xD2).size(), 1u);
  // 0xC0 is a vendor device-to-host request; length 0x0015 asks for exactly the 21-byte block, not
  // the 32-byte buffer.
  EXPECT_EQ(ControlLines(board_, 0xD2)[0].substr(0, 22), "C c0 d2 0000 0000 0015");
  size = 21;
  EXPECT_EQ(ADC_GetConfig(0, nullptr, &size), MIRBAX_ERROR_INVALID_PARAMETER);
}

// A size larger than the board's block is cut back to 20 on the 16-channel board, and only 20
// bytes (length 0x0014, forty hex '1's) are sent.
TEST_F(ConfigFunctions, SetConfigWritesTheBlockLength) {
  Plug(kAdc16);
  std::vector<uint8_t> block(20, 0x11);
  uint32_t size = 25;
  ASSERT_EQ(ADC_SetConfig(0, block.data(), &size), 0u);
  EXPECT_EQ(size, 20u);
  EXPECT_EQ(BoardBlock(20), block);
  EXPECT_EQ(ControlLines(board_, 0xBE),
            std::vector<std::string>{"C 40 be 0000 0000 0014 " + std::string(40, '1')});
  UnreadablePage page;
  // A size pointer into an unreadable page gives the internal error instead of a read.
  EXPECT_EQ(ADC_SetConfig(0, block.data(), page.get<uint32_t>()), MIRBAX_ERROR_INTERNAL_ERROR);
}

// Reversed limits, or an end past the board's last channel (15 or 63), return 87 with nothing on
// the wire. Mux160 limits 100 to 159 (0x64, 0x9F) give bytes 0xF4 and 0x96.
TEST_F(ConfigFunctions, ScanLimitsCheckedThenWritten) {
  struct Case {
    uint32_t pid, start, end, result;
    int byte18, byte20;  // -1: not checked
  };
  const Case cases[] = {
      {kAdc16, 3, 2, 87, -1, -1},     {kAdc16, 0, 16, 87, -1, -1},
      {kAdc16, 0, 15, 0, 0xF0, -1},   {kAdc64, 18, 63, 0, 0xF2, 0x31},
      {kAdc64, 0, 64, 87, -1, -1},    {kAdcMux160, 100, 159, 0, 0xF4, 0x96},
  };
  for (const Case &c : cases) {
    // The trace packs both limits, so 18 to 63 shows as 18063.
    SCOPED_TRACE(c.start * 1000 + c.end);
    // Replugging before each case gives every case a fresh board and an empty log.
    Replug();
    Plug(c.pid);
    EXPECT_EQ(ADC_SetScanLimits(0, c.start, c.end), c.result);
    if (c.result != 0) {
      EXPECT_TRUE(Log(board_).empty());
      continue;
    }
    // Only the 16-channel board has the 20-byte block; the others carry byte 20.
    const std::vector<uint8_t> block = BoardBlock(c.pid == kAdc16 ? 20 : 21);
    EXPECT_EQ(block[18], c.byte18);
    if (c.byte20 >= 0) {
      EXPECT_EQ(block[20], c.byte20);
    }
    // Read, then write: two transfers.
    ASSERT_EQ(Log(board_).size(), 2u);
    EXPECT_EQ(Log(board_)[0].substr(0, 7), "C c0 d2");
    EXPECT_EQ(Log(board_)[1].substr(0, 7), "C 40 be");
  }
}

TEST_F(ConfigFunctions, ModeRangesAndOversample) {
  Plug(kAdc16);
  // The third argument lands in byte 16; 2 there is refused before any transfer, while 7 is
  // stored.
  EXPECT_EQ(ADC_ADMode(0, 0x05, 2), MIRBAX_ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(Log(board_).empty());
  ASSERT_EQ(ADC_ADMode(0, 0xFF, 7), 0u);
  EXPECT_EQ(BoardBlock(20)[16], 7);
  EXPECT_EQ(BoardBlock(20)[17], 0xFF);

  uint8_t codes[16];
  std::fill(std::begin(codes), std::end(codes), 3);
  codes[9] = 8;
  MIRBAXSIM_ClearLog(board_);
  // One bad code among sixteen refuses the whole call with 13, and nothing is written.
  EXPECT_EQ(ADC_RangeAll(0, codes, 1), 13u);
  EXPECT_TRUE(Log(board_).empty());
  codes[9] = 3;
  ASSERT_EQ(ADC_RangeAll(0, codes, 1), 0u);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(BoardBlock(20)[i], 0x0B) << i;

  EXPECT_EQ(ADC_Range1(0, 2, 8, 0), MIRBAX_ERROR_INVALID_PARAMETER);
  ASSERT_EQ(ADC_Range1(0, 2, 6, 0), 0u);
  EXPECT_EQ(BoardBlock(20)[2], 6);
  ASSERT_EQ(ADC_SetOversample(0, 200), 0u);
  EXPECT_EQ(BoardBlock(20)[19], 200);
  EXPECT_EQ(ADC_RangeAll(0, nullptr, 0), MIRBAX_ERROR_INVALID_PARAMETER);
  UnreadablePage page;
  EXPECT_EQ(ADC_RangeAll(0, page.get<uint8_t>(), 0), MIRBAX_ERROR_INTERNAL_ERROR);
}

// Index 16 is refused even though this board has 64 inputs, since only range bytes 0 to 15 exist.
TEST_F(ConfigFunctions, RangeIndexesRangeBytesNotInputs) {
  Plug(kAdc64);
  EXPECT_EQ(ADC_Range1(0, 16, 0, 0), MIRBAX_ERROR_INVALID_ADDRESS);
  EXPECT_TRUE(Log(board_).empty());
}

// This board's block is two range bytes. RangeAll writes them as given in one transfer, while
// Range1 reads first (two transfers) and sets code 2 with the differential flag, giving 0x0A.
TEST_F(ConfigFunctions, DioStreamBoardTakesItsTwoBytes) {
  Plug(kAdcDioStream);
  const uint8_t codes[2] = {0x05, 0x06};
  ASSERT_EQ(ADC_RangeAll(0, codes, 1), 0u);  // unchanged, no read
  EXPECT_EQ(BoardBlock(2), (std::vector<uint8_t>{0x05, 0x06}));
  EXPECT_EQ(Log(board_), std::vector<std::string>{"C 40 be 0000 0000 0002 0506"});
  MIRBAXSIM_ClearLog(board_);
  ASSERT_EQ(ADC_Range1(0, 1, 2, 1), 0u);
  EXPECT_EQ(BoardBlock(2), (std::vector<uint8_t>{0x05, 0x0A}));
  EXPECT_EQ(Log(board_).size(), 2u);
  EXPECT_EQ(ADC_ADMode(0, 0, 0), MIRBAX_ERROR_BAD_TOKEN_TYPE);
  EXPECT_EQ(ADC_SetScanLimits(0, 0, 1), MIRBAX_ERROR_BAD_TOKEN_TYPE);
  EXPECT_EQ(ADC_SetOversample(0, 1), MIRBAX_ERROR_BAD_TOKEN_TYPE);
}

// Both board kinds refuse all seven functions before any transfer is made.
TEST_F(ConfigFunctions, BoardsWithoutABlockRefuseEveryFunction) {
  for (uint32_t pid : {kImmediateAdc, kDioOnly}) {
    Replug();
    Plug(pid);
    uint8_t buf[32] = {};
    uint32_t size = 32;
    EXPECT_EQ(ADC_GetConfig(0, buf, &size), MIRBAX_ERROR_BAD_TOKEN_TYPE);
    EXPECT_EQ(ADC_SetConfig(0, buf, &size), MIRBAX_ERROR_BAD_TOKEN_TYPE);
    EXPECT_EQ(ADC_RangeAll(0, buf, 0), MIRBAX_ERROR_BAD_TOKEN_TYPE);
    EXPECT_EQ(ADC_Range1(0, 0, 0, 0), MIRBAX_ERROR_BAD_TOKEN_TYPE);
    EXPECT_EQ(ADC_ADMode(0, 0, 0), MIRBAX_ERROR_BAD_TOKEN_TYPE);
    EXPECT_EQ(ADC_SetScanLimits(0, 0, 0), MIRBAX_ERROR_BAD_TOKEN_TYPE);
    EXPECT_EQ(ADC_SetOversample(0, 0), MIRBAX_ERROR_BAD_TOKEN_TYPE);
    EXPECT_TRUE(Log(board_).empty());
  }
}

// The failing read returns its status, 31, so no 0xBE write follows and byte 19 keeps its 0.
TEST_F(ConfigFunctions, AFailedReadWritesNothing) {
  Plug(kAdc16);
  ASSERT_EQ(MIRBAXSIM_FailTransfers(board_, 1, 31), 0u);
  EXPECT_EQ(ADC_SetOversample(0, 9), 31u);
  EXPECT_TRUE(ControlLines(board_, 0xBE).empty());
  EXPECT_EQ(BoardBlock(20)[19], 0);
}

}  // namespace
}  // namespace mirbax::testing
