// Load-and-process output: a whole waveform in one call.
#include <limits>

#include "common/entry_link.h"
#include "common/unreadable_page.h"
#include "dac/dac_fixture.h"
#include "dio/dio_stream.h"
#include "dac/dac_state.h"

namespace mirbax::testing {
namespace {

// Builds a distinguishable ramp of count samples with value i*3+1, kept to 16 bits, so it wraps
// modulo 65536 for the largest cases; the tests compare what the board received against it.
std::vector<uint16_t> Samples(uint32_t count) {
  std::vector<uint16_t> samples(count);
  for (uint32_t i = 0; i < count; ++i) samples[i] = uint16_t(i * 3 + 1);
  return samples;
}

// One load size: the sample count passed in, and the bulk log lines expected for it, in order.
struct LoadCase {
  uint32_t samples;
  std::vector<std::string> bulks;
};

class LoadWaveformMemory : public DacBoardTest, public ::testing::WithParamInterface<LoadCase> {};

// Samples go out in blocks of at most 15872 samples, which is 31744 bytes or 0x7c00 in the bulk
// log line. For example, 131071 samples make eight full blocks (126976 samples) and a tail of 4095
// samples, which is 8190 bytes or 0x1ffe.
TEST_P(LoadWaveformMemory, SendsBlocksOf15872Samples) {
  OpenBoard(kWaveformBoard);
  const std::vector<uint16_t> samples = Samples(GetParam().samples);
  double hz = 100'000;
  // At 100 kHz the same three control requests as an open precede the data, including divisor 120
  // (0x78).
  ASSERT_EQ(DACOutputLoadProcess(0, &hz, GetParam().samples, samples.data()), 0u);
  EXPECT_EQ(Controls(), (std::vector<std::string>{"C 40 b0 0080 0000 0000", "C 40 b1 0000 0000 0000",
                                                  "C 40 b2 0000 0078 0000"}));
  // A count of 0 still sends one zero-length bulk, and 15873 samples leave a one-sample tail of 2
  // bytes.
  EXPECT_EQ(Bulks(), GetParam().bulks);
  EXPECT_EQ(FifoWords(), samples);  // sent unchanged
  // Loading alone never starts the output, and the stream is closed again before the call returns.
  EXPECT_EQ(DacState().Started, 0u);
  EXPECT_FALSE(DACStateOf(mirbax::test::EntryLink(0))->bDACOpen);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, LoadWaveformMemory,
    ::testing::Values(LoadCase{0, {"B 02 00000000 00000000"}},
                      LoadCase{15872, {"B 02 00007c00 00007c00"}},
                      LoadCase{15873, {"B 02 00007c00 00007c00", "B 02 00000002 00000002"}},
                      LoadCase{131071, {"B 02 00007c00 00007c00", "B 02 00007c00 00007c00",
                                        "B 02 00007c00 00007c00", "B 02 00007c00 00007c00",
                                        "B 02 00007c00 00007c00", "B 02 00007c00 00007c00",
                                        "B 02 00007c00 00007c00", "B 02 00007c00 00007c00",
                                        "B 02 00001ffe 00001ffe"}}));

class LoadProcess : public DacBoardTest {};

// 131071 samples is the most one load takes. The count is checked before the pointer, so a null
// buffer with 131072 still gives the count error.
TEST_F(LoadProcess, TooManySamplesGive14AndSendNothing) {
  OpenBoard(kWaveformBoard);
  double hz = 1000;
  EXPECT_EQ(DACOutputLoadProcess(0, &hz, 131072, nullptr), ERROR_OUTOFMEMORY);
  UnreadablePage page;
  // A buffer that cannot be read gives ERROR_NOACCESS, and neither refusal reaches the board.
  EXPECT_EQ(DACOutputLoadProcess(0, &hz, 10, page.get<uint16_t>()), ERROR_NOACCESS);
  EXPECT_TRUE(Log(board_).empty());
}

TEST_F(LoadProcess, ProcessStartsTheOutputOfAWaveformMemory) {
  OpenBoard(kWaveformBoard);
  const std::vector<uint16_t> samples = Samples(10);
  double hz = 7'000'000;
  // DACOutputProcess loads like DACOutputLoadProcess and then starts the output.
  ASSERT_EQ(DACOutputProcess(0, &hz, 10, samples.data()), 0u);
  // 12 MHz / 7 MHz is about 1.71, which rounds to divisor 2, so the rate written back is 6 MHz.
  EXPECT_EQ(hz, 6'000'000.0);
  EXPECT_EQ(Controls().back(), "C 40 b0 0001 0000 0000");
  // The board saw the start, while the entry's own started flag is cleared again once the call
  // ends.
  EXPECT_EQ(DacState().Started, 1u);
  EXPECT_FALSE(DACStateOf(mirbax::test::EntryLink(0))->bDACStarted);
}

TEST_F(LoadProcess, ARateWithoutADivisorGives1359AfterThePreparation) {
  OpenBoard(kWaveformBoard);
  const std::vector<uint16_t> samples = Samples(10);
  double hz = 0;
  // A rate of 0 has no usable divisor. The FIFO preparation (b0, b1) is already sent when the rate
  // is refused, but no divisor or data follows.
  EXPECT_EQ(DACOutputProcess(0, &hz, 10, samples.data()), ERROR_INTERNAL_ERROR);
  EXPECT_EQ(Controls(),
            (std::vector<std::string>{"C 40 b0 0080 0000 0000", "C 40 b1 0000 0000 0000"}));
  EXPECT_TRUE(Bulks().empty());
}

TEST_F(LoadProcess, AFailingBlockEndsTheLoad) {
  OpenBoard(kWaveformBoard);
  const std::vector<uint16_t> samples = Samples(40000);
  // The three control requests and the first bulk succeed, and the fourth transfer, the second of
  // the three blocks, fails with 31.
  MIRBAXSIM_FailTransfersAfter(board_, 4, 1, 31);  // the second block
  double hz = 1000;
  // The failure code is returned as is, the remaining block is not tried, and the output is never
  // started.
  EXPECT_EQ(DACOutputProcess(0, &hz, 40000, samples.data()), 31u);
  EXPECT_EQ(Bulks().size(), 1u);
  EXPECT_EQ(DacState().Started, 0u);
}

TEST_F(LoadProcess, AnOpenStreamRefusesTheLoad) {
  OpenBoard(kWaveformBoard);
  double hz = 100'000;
  ASSERT_EQ(DACOutputOpen(0, &hz), 0u);
  MIRBAXSIM_ClearLog(board_);
  const std::vector<uint16_t> samples = Samples(10);
  // While a stream opened by DACOutputOpen is held, both one-call forms refuse without touching
  // the board.
  EXPECT_EQ(DACOutputLoadProcess(0, &hz, 10, samples.data()), ERROR_TOO_MANY_OPEN_FILES);
  EXPECT_EQ(DACOutputProcess(0, &hz, 10, samples.data()), ERROR_TOO_MANY_OPEN_FILES);
  EXPECT_TRUE(Log(board_).empty());
  ASSERT_EQ(DACOutputCloseNoEnd(0, 0), 0u);
}

TEST_F(LoadProcess, ThroughTheDigitalStreamTheSamplesPlayAsTheyGo) {
  OpenBoard(kStreamDacBoard);
  const std::vector<uint16_t> samples = Samples(40000);
  double hz = 40e6;
  ASSERT_EQ(DACOutputProcess(0, &hz, 40000, samples.data()), 0u);
  // On this board the samples go through the digital stream: bb, then a clock record for 40 MHz,
  // then the samples as bulk data.
  EXPECT_EQ(Controls(), (std::vector<std::string>{"C 40 bb 0000 0000 0000",
                                                  "C 40 bd 0000 0000 0005 00f4c40000"}));
  EXPECT_EQ(StreamWords(), samples);
  // The last sample is what channel 0 shows once the stream has played through.
  EXPECT_EQ(Output(0), samples.back());
  EXPECT_FALSE(StreamIsOpen(mirbax::test::EntryLink(0)));
}

TEST_F(LoadProcess, ThroughTheDigitalStreamChecksAndFailuresCloseTheStream) {
  OpenBoard(kStreamDacBoard);
  double hz = 40e6;
  // A zero count is refused before the digital stream is opened.
  EXPECT_EQ(DACOutputLoadProcess(0, &hz, 0, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(StreamIsOpen(mirbax::test::EntryLink(0)));
  EXPECT_TRUE(Log(board_).empty());  // refused before the stream is opened
  const std::vector<uint16_t> samples = Samples(10);
  // bb and the clock record succeed, and the samples' transfer fails. The stream is still closed
  // afterwards.
  MIRBAXSIM_FailTransfersAfter(board_, 2, 1, 31);  // the samples
  EXPECT_EQ(DACOutputLoadProcess(0, &hz, 10, samples.data()), 31u);
  EXPECT_FALSE(StreamIsOpen(mirbax::test::EntryLink(0)));
  ASSERT_EQ(DIO_StreamOpen(0, 0), 0u);
  MIRBAXSIM_ClearLog(board_);
  // A digital stream opened by the application blocks the load.
  EXPECT_EQ(DACOutputLoadProcess(0, &hz, 10, samples.data()), ERROR_TOO_MANY_OPEN_FILES);
  EXPECT_TRUE(Log(board_).empty());
}

TEST_F(LoadProcess, OnASlowWaveBoardOneChannelIsSentAndTheCountRestored) {
  OpenBoard(kSlowWaveBoard);
  // This board starts with all 16 channels in use.
  ASSERT_EQ(DACStateOf(mirbax::test::EntryLink(0))->DACsUsed.load(), 16);
  const std::vector<uint16_t> samples = Samples(100);
  double hz = 1000;
  ASSERT_EQ(DACOutputProcess(0, &hz, 100, samples.data()), 0u);
  EXPECT_EQ(hz, 1000.0);
  // A 1000 Hz tick leaves the rate unchanged, and the data goes out as one channel.
  EXPECT_EQ(Controls(), (std::vector<std::string>{"C 40 c7 0001 0000 0000", "C 40 3c d11f 8001 0000"}));
  // 100 samples are 200 bytes (0xc8), sent on pipe 0x06.
  EXPECT_EQ(Bulks(), std::vector<std::string>{"B 06 000000c8 000000c8"});
  std::vector<uint16_t> sent(100);
  uint32_t size = 200;
  ASSERT_EQ(MIRBAXSIM_ReadBulkOut(board_, 0x06, sent.data(), &size), 0u);
  EXPECT_EQ(size, 200u);
  EXPECT_EQ(sent, samples);
  // The channel count is put back to 16 after the one-channel send.
  EXPECT_EQ(DACStateOf(mirbax::test::EntryLink(0))->DACsUsed.load(), 16);
  EXPECT_FALSE(DACStateOf(mirbax::test::EntryLink(0))->bDACOpen);
  // Also when the frame fails.
  MIRBAXSIM_FailTransfersAfter(board_, 2, 1, 31);
  // The restore also happens when the data transfer fails.
  EXPECT_EQ(DACOutputLoadProcess(0, &hz, 100, samples.data()), 31u);
  EXPECT_EQ(DACStateOf(mirbax::test::EntryLink(0))->DACsUsed.load(), 16);
  EXPECT_FALSE(DACStateOf(mirbax::test::EntryLink(0))->bDACOpen);
  MIRBAXSIM_ClearLog(board_);
  // A zero count is refused before anything is sent, even with a valid buffer.
  EXPECT_EQ(DACOutputLoadProcess(0, &hz, 0, samples.data()), ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(Log(board_).empty());
}

TEST_F(LoadProcess, NeedsAStreamKind) {
  OpenBoard(kImmediateBoard);
  double hz = 1000;
  EXPECT_EQ(DACOutputLoadProcess(0, &hz, 1, nullptr), ERROR_BAD_TOKEN_TYPE);
  // The capability is checked before the arguments, so a null rate pointer still gives
  // ERROR_BAD_TOKEN_TYPE.
  EXPECT_EQ(DACOutputProcess(0, nullptr, 1, nullptr), ERROR_BAD_TOKEN_TYPE);
  EXPECT_TRUE(Log(board_).empty());
}

}  // namespace
}  // namespace mirbax::testing
