// Fast scans: the stored configurations, their reads and the backups.
#include "adc/adc_state.h"
#include "adc/bulk_acquire.h"
#include "adc_fixture.h"
#include "common/entry_link.h"
#include "shared/counts_to_volts.h"

namespace mirbax::testing {
namespace {

class FastScans : public AdcTest {};

// Arming keeps a copy of the caller's block. It sets limits 0 to 63 (0xF0, 0x30) and oversample 3,
// and turns byte 17 from 0x12 into 0x15, keeping its high nibble.
TEST_F(FastScans, FastITCoversTheFirstSixtyFourChannels) {
  Plug(kAdc64);
  SetOption("adc_pattern", 1);
  std::vector<uint8_t> user(21, 0);
  user[17] = 0x12;
  SetBoardBlock(user);
  ASSERT_EQ(ADC_InitFastITScanV(0), 0u);
  const std::vector<uint8_t> armed = BoardBlock(21);
  EXPECT_EQ(armed[18], 0xF0);
  EXPECT_EQ(armed[20], 0x30);
  EXPECT_EQ(armed[19], 3);
  EXPECT_EQ(armed[17], 0x15);
  EXPECT_EQ(ControlLines(board_, 0xD4), std::vector<std::string>{"C 40 d4 001e 0000 0001 01"});
  MIRBAXSIM_ClearLog(board_);
  std::vector<double> v(64, -1);
  ASSERT_EQ(ADC_GetFastITScanV(0, v.data()), 0u);
  // 0x0100 in the index asks for 256 samples, four per channel for 64 channels.
  EXPECT_EQ(ControlLines(board_, 0xBC)[0], "C 40 bc 0000 0100 0004 05000000");  // 256 samples
  // Channels 0-3 (range group 0) use conversion 3 only, the others 1-3.
  EXPECT_DOUBLE_EQ(v[0], CountsToVolts(3, 1, 0));
  EXPECT_DOUBLE_EQ(v[3], CountsToVolts(15, 1, 0));
  EXPECT_DOUBLE_EQ(v[4], CountsToVolts(17 + 18 + 19, 3, 0));
  // Eight channels means end 7, so byte 18 becomes 0x70 and byte 20 clears.
  ASSERT_EQ(ADC_SetFastITScanVChannels(0, 8), 0u);
  EXPECT_EQ(BoardBlock(21)[18], 0x70);
  EXPECT_EQ(BoardBlock(21)[20], 0x00);
  // Reset writes back the saved block unchanged and sends 0xD4 with data 00.
  ASSERT_EQ(ADC_ResetFastITScanV(0), 0u);
  EXPECT_EQ(BoardBlock(21), user);
  EXPECT_EQ(ControlLines(board_, 0xD4).back(), "C 40 d4 001e 0000 0001 00");
}

TEST_F(FastScans, SixteenChannelAndMultiplexerBoards) {
  Plug(kAdc16);
  ASSERT_EQ(ADC_InitFastITScanV(0), 0u);
  EXPECT_EQ(BoardBlock(20)[18], 0xF0);
  Replug();
  Plug(kAdcMux160);
  ASSERT_EQ(ADC_InitFastITScanV(0), 0u);
  EXPECT_EQ(BoardBlock(21)[20], 0x30);  // channels 0-63
  // End 99 (0x63) splits into nibble 3 in byte 18 and nibble 6 in byte 20.
  ASSERT_EQ(ADC_SetFastITScanVChannels(0, 100), 0u);
  EXPECT_EQ(BoardBlock(21)[18], 0x30);
  EXPECT_EQ(BoardBlock(21)[20], 0x60);  // channels 0-99
}

// CSA keeps the caller's limits 4 to 9 but forces oversample 1, so each channel gets two samples
// and keeps the second: channel 4 reads 1 and channel 9 reads 11. Channels outside the limits are
// left at -1.
TEST_F(FastScans, CsaKeepsTheCallersLimits) {
  Plug(kAdc16);
  SetOption("adc_pattern", 1);
  std::vector<uint8_t> user(20, 0);
  user[18] = 4 | 9 << 4;
  SetBoardBlock(user);
  ASSERT_EQ(ADC_CSA_InitFastScanV(0), 0u);
  EXPECT_EQ(BoardBlock(20)[19], 1);
  EXPECT_EQ(BoardBlock(20)[18], user[18]);
  std::vector<double> v(16, -1);
  ASSERT_EQ(ADC_CSA_GetFastScanV(0, v.data()), 0u);
  for (int ch = 0; ch < 16; ++ch) {
    if (ch < 4 || ch > 9) EXPECT_DOUBLE_EQ(v[ch], -1) << ch;
    else EXPECT_DOUBLE_EQ(v[ch], CountsToVolts(2 * (ch - 4) + 1, 1, 0)) << ch;  // the second of two
  }
  ASSERT_EQ(ADC_CSA_ResetFastScanV(0), 0u);
  EXPECT_EQ(BoardBlock(20), user);
}

TEST_F(FastScans, ATimedOutReadLeavesTheBoardAsItWas) {
  Plug(kAdc16);
  SetOption("adc_trigger", 0);  // the counter never starts the scan
  std::vector<uint8_t> user(20, 0);
  user[0] = 5;
  SetBoardBlock(user);
  std::vector<double> v(16);
  EXPECT_EQ(ADC_GetITScanV(0, v.data()), MIRBAX_ERROR_TIMEOUT);
  EXPECT_EQ(BoardBlock(20), user);
  // The check passes if no worker remains, or if the one left has finished.
  EXPECT_FALSE(ADCStateOf(mirbax::test::EntryLink(0))->ADCWorker.Load() && !ADCStateOf(mirbax::test::EntryLink(0))->ADCWorker.Load()->IsFinished());
}

TEST_F(FastScans, StatesAndCapabilities) {
  Plug(kAdc16);
  std::vector<double> v(16);
  // Without an earlier init, setting channels returns 21 and both resets find no saved block.
  EXPECT_EQ(ADC_SetFastITScanVChannels(0, 4), 21u);
  EXPECT_EQ(ADC_ResetFastITScanV(0), MIRBAX_ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(ADC_CSA_ResetFastScanV(0), MIRBAX_ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(ADC_CSA_InitFastScanV(0), 0u);
  ASSERT_EQ(ADC_CSA_ResetFastScanV(0), 0u);
  Replug();
  Plug(kAdcDioStream);
  EXPECT_EQ(ADC_InitFastITScanV(0), MIRBAX_ERROR_BAD_TOKEN_TYPE);
  EXPECT_EQ(ADC_CSA_InitFastScanV(0), MIRBAX_ERROR_BAD_TOKEN_TYPE);
  EXPECT_EQ(ADC_CSA_GetFastScanV(0, v.data()), MIRBAX_ERROR_BAD_TOKEN_TYPE);
}

TEST_F(FastScans, ScanOversamplesAreTheRawConversions) {
  Plug(kAdc16);
  SetOption("adc_pattern", 1);
  std::vector<uint8_t> user(20, 0);
  user[18] = 0x10;  // channels 0-1
  user[19] = 3;
  SetBoardBlock(user);
  std::vector<uint16_t> raw(10, 0xEEEE);
  ASSERT_EQ(ADC_CSA_GetScanOversamples(0, raw.data()), 0u);
  // Two channels at oversample 3 yield eight raw values, four conversions per channel, and nothing
  // past them is written.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(raw[i], i);
  EXPECT_EQ(raw[8], 0xEEEE);
}

}  // namespace
}  // namespace mirbax::testing
