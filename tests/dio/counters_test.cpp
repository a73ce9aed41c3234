// The 8254 counters: addressing, the request layouts, reads, and the
// frequency output with its divisor pair on the wire.
#include <cmath>
#include <limits>
#include <optional>
#include <thread>

#include "common/unreadable_page.h"
#include "dio_fixture.h"

namespace mirbax::testing {
namespace {

// Drives the counter entry points against simulated boards on each driver path and checks the
// vendor requests each one logs. Counter numbers past the three of a block roll into the next
// block, and requests carry the 8254 control word in the high byte of the value with the block in
// the low byte. Reads come back low byte first. Each test plugs a board of one product as entry 0
// through the fixture, which clears the log, so every expected log holds only the calls of that
// test. The frequency suite checks that two counters of a block get a divisor pair whose product
// sets the rate reported back.
constexpr uint32_t kTwoBlocks = 0x8006;  // 2 blocks, 10 MHz
constexpr uint32_t kOneBlock = 0x8040;   // 1 block, 10 MHz
constexpr uint32_t kThreeMHz = 0x8001;   // 3 blocks, 3 MHz
// A product whose board has no counter blocks, used to show every counter call refused.
constexpr uint32_t kNoCounters = 0x8030;

class Counters : public DioBoardTest {};
// Runs each test once per driver in kAllDrivers, with the instance named by DriverName.
MIRBAX_ON_EVERY_DRIVER(Counters);

TEST_P(Counters, AddressesAreNormalizedOrRefused) {
  Plug(kTwoBlocks);
  // Counter numbers past 2 roll into the following block, so block 0 counter 3 gives the same
  // request (0x3001) as block 1 counter 0. Block 1 counter 3 would be block 2, which a two-block
  // board lacks. An all-ones counter number is refused rather than wrapped.
  const struct {
    uint32_t block, counter;
    bool valid;
    uint16_t value;  // of the mode-0 request: control word << 8 | block
  } cases[] = {
      {0, 0, true, 0x3000}, {0, 2, true, 0xB000}, {0, 3, true, 0x3001}, {0, 5, true, 0xB001},
      {0, 6, false, 0},     {1, 0, true, 0x3001}, {1, 2, true, 0xB001}, {1, 3, false, 0},
      {2, 0, false, 0},     {0, 0xFFFFFFFF, false, 0},
  };
  for (const auto &c : cases) {
    // Cleared per case so that a refused address is shown to send nothing at all.
    MIRBAXSIM_ClearLog(board_);
    const uint32_t result = CTR_8254Mode(0, c.block, c.counter, 0);
    if (c.valid) {
      EXPECT_EQ(result, 0u) << c.block << "/" << c.counter;
      // A valid address yields exactly one mode request, 0x21, with index 0 and no data stage.
      EXPECT_EQ(Log(board_), std::vector<std::string>{WriteLine(0x21, c.value, 0)});
    } else {
      EXPECT_EQ(result, MIRBAX_ERROR_INVALID_ADDRESS) << c.block << "/" << c.counter;
      EXPECT_TRUE(Log(board_).empty());
    }
  }
}

TEST_P(Counters, RequestLayouts) {
  Plug(kTwoBlocks);
  // Counter 5 is the third counter of block 1 in the board's flat numbering.
  ASSERT_EQ(MIRBAXSIM_SetCounter(board_, 5, 0xBEEF, 0), 0u);
  // Mode 3 on block 1 counter 2: in 8254 layout control word 0xB6 is counter 2, LSB-then-MSB, mode
  // 3, so the value is 0xB601.
  ASSERT_EQ(CTR_8254Mode(0, 1, 2, 3), 0u);
  // A load carries the count in the index, and its value keeps only the counter-select bits of the
  // control word beside the block (0x8001).
  ASSERT_EQ(CTR_8254Load(0, 1, 2, 1000), 0u);
  // Counter 4 of block 0 rolls to counter 1 of block 1, so request 0x23 has value 0x7A01 (counter
  // 1, mode 5) and the count 0xABCD in the index.
  ASSERT_EQ(CTR_8254ModeLoad(0, 0, 4, 5, 0xABCD), 0u);
  uint16_t count = 0;
  // The read request 0x20 puts the counter in the high byte and the block in the low byte of its
  // value and asks for two bytes; block 0 counter 2 was never set, so it reads 0.
  ASSERT_EQ(CTR_8254Read(0, 0, 2, &count), 0u);
  EXPECT_EQ(Log(board_), (std::vector<std::string>{
                             WriteLine(0x21, 0xB601, 0), WriteLine(0x22, 0x8001, 1000),
                             WriteLine(0x23, 0x7A01, 0xABCD), ReadHead(0x20, 0x0200, 0, 2) + " 0000"}));
  EXPECT_EQ(count, 0u);
  MIRBAXSIM_ClearLog(board_);
  // Set again so that the next read of that counter sees a known value after the mode and load
  // requests above.
  ASSERT_EQ(MIRBAXSIM_SetCounter(board_, 5, 0xBEEF, 0), 0u);
  ASSERT_EQ(CTR_8254Read(0, 1, 2, &count), 0u);
  EXPECT_EQ(count, 0xBEEF);
  // The answer arrives low byte first: 0xBEEF is logged as ef be.
  EXPECT_EQ(Log(board_), std::vector<std::string>{ReadHead(0x20, 0x0201, 0, 2) + " efbe"});
}

TEST_P(Counters, ModesBeyondFiveAreRefused) {
  Plug(kOneBlock);
  uint16_t count = 0;
  // Modes run 0 to 5, so 6 and an all-ones mode are refused before anything is sent; the loop
  // below accepts each of 0 to 5.
  EXPECT_EQ(CTR_8254Mode(0, 0, 0, 6), MIRBAX_ERROR_INVALID_ADDRESS);
  EXPECT_EQ(CTR_8254ModeLoad(0, 0, 0, 6, 1), MIRBAX_ERROR_INVALID_ADDRESS);
  EXPECT_EQ(CTR_8254ReadModeLoad(0, 0, 0, 0xFFFFFFFF, 1, &count), MIRBAX_ERROR_INVALID_ADDRESS);
  EXPECT_TRUE(Log(board_).empty());
  for (uint32_t mode = 0; mode < 6; ++mode) EXPECT_EQ(CTR_8254Mode(0, 0, 1, mode), 0u);
}

TEST_P(Counters, ReadModeLoadAndStatusReturnWhatTheBoardHolds) {
  Plug(kOneBlock);
  ASSERT_EQ(MIRBAXSIM_SetCounter(board_, 1, 0x1234, 0), 0u);
  uint16_t count = 0;
  // The board answers with the count the counter held before the new load.
  ASSERT_EQ(CTR_8254ReadModeLoad(0, 0, 1, 2, 500, &count), 0u);
  EXPECT_EQ(count, 0x1234);
  uint8_t status = 0;
  ASSERT_EQ(CTR_8254ReadStatus(0, 0, 1, &count, &status), 0u);
  // The status read reports the count just loaded, 500.
  EXPECT_EQ(count, 500);
  // Bits 7 and 6 hold OUT and null count, which change with the counter's state, so only the
  // control-word part is compared here.
  EXPECT_EQ(status & 0x3F, 0x34);  // LSB-then-MSB access, mode 2, binary
  const std::vector<std::string> log = Log(board_);
  ASSERT_EQ(log.size(), 2u);
  // Request 0x23 with value 0x7400 (counter 1, mode 2, block 0) and the new count 500 in the
  // index; the old count 0x1234 is answered low byte first.
  EXPECT_EQ(log[0], ReadHead(0x23, 0x7400, 500, 2) + " 3412");
  // The status read is the plain read request asking for three bytes: the count and then the
  // status byte.
  EXPECT_EQ(Head(log[1]), ReadHead(0x20, 0x0100, 0, 3));
}

// The status byte shows the OUT pin as the mode drives it, and a null
// count between a control word and the next load.  Paced at a thousandth
// of real time (10 kHz of board clock), a period of 65535 lasts 6.5 s: the
// reads below fall in its first half.
TEST_P(Counters, TheStatusByteShowsTheOutputAndANullCount) {
  Plug(kOneBlock);
  // Status bytes follow 8254 read-back: bit 7 is OUT, bit 6 null count, the low six bits the
  // control word. A control word alone leaves null count set, giving 0x70 in mode 0 and 0xF4 in
  // mode 2, where OUT already stands high. A load clears it: 0x30 in mode 0 before terminal count,
  // and 0xB0 once a load of 2 has run out.
  const struct {
    const char *what;
    bool paced;
    uint32_t mode;
    std::optional<uint16_t> load;  // none: the control word alone
    uint8_t status;
  } cases[] = {
      {"mode 0, control word only", false, 0, std::nullopt, 0x70},
      {"mode 2, control word only", false, 2, std::nullopt, 0xF4},
      {"mode 0 held unpaced", false, 0, 65535, 0x30},
      {"mode 2 held unpaced", false, 2, 65535, 0xB4},
      {"mode 0 before terminal count", true, 0, 65535, 0x30},
      {"mode 0 after terminal count", true, 0, 2, 0xB0},
      {"mode 2 between its pulses", true, 2, 65535, 0xB4},
      {"mode 3 in its high half", true, 3, 65534, 0xB6},
      {"mode 4 before its strobe", true, 4, 65535, 0xB8},
      {"mode 1 waiting for its trigger", true, 1, 65535, 0xB2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Unpaced cases hold the counter where the load left it; paced cases let board time run.
    ASSERT_EQ(MIRBAXSIM_SetOption(board_, "pacing", c.paced ? 1 : 0), 0u);
    // Terminal count of a load of 2 comes within a microsecond at full speed.
    ASSERT_EQ(MIRBAXSIM_SetOption(board_, "time_scale", c.load == 2 ? 1000 : 1), 0u);
    ASSERT_EQ(c.load ? CTR_8254ModeLoad(0, 0, 0, c.mode, *c.load) : CTR_8254Mode(0, 0, 0, c.mode),
              0u);
    // One millisecond of wall time lets the load of 2 reach terminal count before the status read.
    if (c.load == 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    uint16_t count = 0;
    uint8_t status = 0;
    ASSERT_EQ(CTR_8254ReadStatus(0, 0, 0, &count, &status), 0u);
    EXPECT_EQ(status, c.status) << std::hex << int(status);
  }
}

TEST_P(Counters, ReadAllAndLatchedReadCoverEveryCounter) {
  Plug(kTwoBlocks);
  // Counter i holds 100 × (i + 1): 100 in counter 0 up to 600 in counter 5, the last counter of
  // block 1.
  for (uint32_t i = 0; i < 6; ++i) ASSERT_EQ(MIRBAXSIM_SetCounter(board_, i, uint16_t(100 * (i + 1)), 0), 0u);
  uint16_t counts[6] = {};
  // All six counts come back in one request, 0x25 asking for twelve bytes.
  ASSERT_EQ(CTR_8254ReadAll(0, counts), 0u);
  for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(counts[i], 100 * (i + 1));
  uint8_t latched[13] = {};
  // The latched read, request 0x26, takes thirteen bytes on two blocks: two per counter, low byte
  // first, plus one more. Counter 5 sits at bytes 10 and 11.
  ASSERT_EQ(CTR_8254ReadLatched(0, latched), 0u);
  EXPECT_EQ(latched[0] | latched[1] << 8, 100);
  EXPECT_EQ(latched[10] | latched[11] << 8, 600);
  const std::vector<std::string> log = Log(board_);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(Head(log[0]), ReadHead(0x25, 0, 0, 12));
  EXPECT_EQ(Head(log[1]), ReadHead(0x26, 0, 0, 13));
}

TEST_P(Counters, TheLatchedReadOfOneBlockIsSevenBytes) {
  Plug(kOneBlock);
  // With one block the read is three counters of two bytes each plus the extra byte, seven in all.
  uint8_t latched[7] = {};
  ASSERT_EQ(CTR_8254ReadLatched(0, latched), 0u);
  ASSERT_EQ(Log(board_).size(), 1u);
  EXPECT_EQ(Head(Log(board_)[0]), ReadHead(0x26, 0, 0, 7));
}

TEST_P(Counters, BadOutputPointersFailBeforeAnythingIsSent) {
  Plug(kOneBlock);
  // Gives a pointer into memory that can be neither read nor written, so a bad output address must
  // come back as an error, not a crash.
  UnreadablePage page;
  uint8_t status = 0;
  // A null or unwritable output of the single reads gives the internal-error code, and nothing
  // reaches the board.
  EXPECT_EQ(CTR_8254Read(0, 0, 0, nullptr), MIRBAX_ERROR_INTERNAL_ERROR);
  EXPECT_EQ(CTR_8254ReadModeLoad(0, 0, 0, 0, 1, page.get<uint16_t>()), MIRBAX_ERROR_INTERNAL_ERROR);
  EXPECT_TRUE(Log(board_).empty());
  EXPECT_EQ(CTR_8254ReadStatus(0, 0, 0, nullptr, &status), MIRBAX_ERROR_INTERNAL_ERROR);
  // ReadAll reports an unwritable buffer with the no-access code instead; the log is not checked
  // after this call.
  EXPECT_EQ(CTR_8254ReadAll(0, page.get<uint16_t>()), MIRBAX_ERROR_NOACCESS);
}

TEST_P(Counters, ABoardWithoutCountersRefusesEveryFunction) {
  Plug(kNoCounters);
  uint16_t word = 0;
  uint8_t byte = 0;
  double hz = 1000;
  EXPECT_EQ(CTR_8254Mode(0, 0, 0, 0), MIRBAX_ERROR_BAD_TOKEN_TYPE);
  EXPECT_EQ(CTR_8254Load(0, 0, 0, 1), MIRBAX_ERROR_BAD_TOKEN_TYPE);
  EXPECT_EQ(CTR_8254ModeLoad(0, 0, 0, 0, 1), MIRBAX_ERROR_BAD_TOKEN_TYPE);
  EXPECT_EQ(CTR_8254ReadModeLoad(0, 0, 0, 0, 1, &word), MIRBAX_ERROR_BAD_TOKEN_TYPE);
  EXPECT_EQ(CTR_8254Read(0, 0, 0, &word), MIRBAX_ERROR_BAD_TOKEN_TYPE);
  EXPECT_EQ(CTR_8254ReadStatus(0, 0, 0, &word, &byte), MIRBAX_ERROR_BAD_TOKEN_TYPE);
  EXPECT_EQ(CTR_8254ReadAll(0, &word), MIRBAX_ERROR_BAD_TOKEN_TYPE);
  EXPECT_EQ(CTR_8254ReadLatched(0, &word), MIRBAX_ERROR_BAD_TOKEN_TYPE);
  // The frequency output also needs counters and is refused with the same code.
  EXPECT_EQ(CTR_StartOutputFreq(0, 0, &hz), MIRBAX_ERROR_BAD_TOKEN_TYPE);
  EXPECT_TRUE(Log(board_).empty());
}

// ---- Frequency output ---------------------------------------------------------

struct FrequencyCase {
  // Product to plug, which sets the block count and the root clock.
  uint32_t pid;
  uint32_t block;
  // Rate asked for; the call overwrites it with the rate produced.
  double wanted;
  // Divisors expected in counters 1 and 2 of the block.
  uint16_t a, b;
};

class FrequencyOutput : public DioBoardTest {};
MIRBAX_ON_EVERY_DRIVER(FrequencyOutput);

TEST_P(FrequencyOutput, LoadsBothDividersAndReportsTheRateProduced) {
  // 5 MHz on a 10 MHz root ends at the pair 2, 2 and reports 10e6 / 4 = 2.5 MHz. 1002.5 Hz comes
  // out as 10e6 / (105 × 95) ≈ 1002.506 Hz. On the 3 MHz product, 1000 Hz is 3e6 / (60 × 50).
  const FrequencyCase cases[] = {
      {kOneBlock, 0, 5e6, 2, 2},      {kOneBlock, 0, 1000, 100, 100},
      {kTwoBlocks, 1, 1002.5, 105, 95}, {kThreeMHz, 2, 1000, 60, 50},
  };
  for (const FrequencyCase &c : cases) {
    // The cases plug different products, so the board and entry of the last case are dropped
    // first.
    ForgetEverything();
    Plug(c.pid);
    double hz = c.wanted;
    ASSERT_EQ(CTR_StartOutputFreq(0, c.block, &hz), 0u) << c.wanted;
    const double root = c.pid == kThreeMHz ? 3e6 : 10e6;
    EXPECT_DOUBLE_EQ(hz, root / (double(c.a) * c.b));
    // Counter 1 in mode 2 divides by A, counter 2 in mode 3 by B.
    EXPECT_EQ(Log(board_), (std::vector<std::string>{WriteLine(0x23, uint16_t(0x7400 | c.block), c.a),
                                                      WriteLine(0x23, uint16_t(0xB600 | c.block), c.b)}))
        << c.wanted;
  }
}

TEST_P(FrequencyOutput, ZeroOrLessStopsTheOutputWithModesOnly) {
  Plug(kTwoBlocks);
  // Zero, a negative rate and minus infinity all stop the output.
  for (const double stop : {0.0, -5.0, -std::numeric_limits<double>::infinity()}) {
    MIRBAXSIM_ClearLog(board_);
    double hz = stop;
    ASSERT_EQ(CTR_StartOutputFreq(0, 1, &hz), 0u);
    EXPECT_EQ(hz, stop);
    // As when starting, counter 1 gets mode 2 (0x74) and counter 2 gets mode 3 (0xB6) on block 1,
    // but with index 0 and no counts loaded; the rate is left as given.
    EXPECT_EQ(Log(board_), (std::vector<std::string>{WriteLine(0x21, 0x7401, 0),
                                                      WriteLine(0x21, 0xB601, 0)}));
  }
}

TEST_P(FrequencyOutput, RatesWithoutAPairOfDivisorsAreRefusedUnsent) {
  Plug(kOneBlock);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The largest divisor product is 65535 × 65535 = 4,294,836,225, so on a 10 MHz root nothing
  // below about 0.00233 Hz can be made. 0.0023 and 1e-9 are refused, as are NaN and infinity.
  for (const double wanted : {0.0023, 1e-9, nan, std::numeric_limits<double>::infinity()}) {
    double hz = wanted;
    EXPECT_EQ(CTR_StartOutputFreq(0, 0, &hz), MIRBAX_ERROR_INVALID_DATA) << wanted;
    // NaN never equals itself, so its value is not compared afterwards.
    if (!std::isnan(wanted)) {
      EXPECT_EQ(hz, wanted);
    }
  }
  EXPECT_TRUE(Log(board_).empty());
}

TEST_P(FrequencyOutput, TheBlockIsTakenAsGivenAndThePointerIsNeeded) {
  Plug(kTwoBlocks);
  double hz = 1000;
  // The block is checked before the pointer and does not roll over as counters do. Block 2 of a
  // two-block board is an invalid address even with a null pointer; only on a valid block does the
  // null pointer give the invalid-parameter code.
  EXPECT_EQ(CTR_StartOutputFreq(0, 2, &hz), MIRBAX_ERROR_INVALID_ADDRESS);
  EXPECT_EQ(CTR_StartOutputFreq(0, 2, nullptr), MIRBAX_ERROR_INVALID_ADDRESS);
  EXPECT_EQ(CTR_StartOutputFreq(0, 1, nullptr), MIRBAX_ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(Log(board_).empty());
}

}  // namespace
}  // namespace mirbax::testing
