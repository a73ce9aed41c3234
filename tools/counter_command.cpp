// mirbax counter: the 8254 counters, three to a block.
#include <cstdio>
#include <string>

#include "acquire_plan.h"
#include "board_description.h"
#include "board_facts.h"
#include "cli.h"
#include "library_api.h"
#include "output_plan.h"

namespace mirbax::tool {

namespace {

constexpr const char *kCounterCommand = "counter";

// This is a printf format: %s takes kDeviceHelp and %% prints one percent sign, so the text must
// go through snprintf before it is printed.
constexpr const char *kCounterHelp =
    "usage: mirbax counter [-d N] read [BLOCK COUNTER]\n"
    "       mirbax counter [-d N] mode BLOCK COUNTER MODE [LOAD]\n"
    "       mirbax counter [-d N] load BLOCK COUNTER VALUE\n"
    "       mirbax counter [-d N] freq BLOCK HZ\n\n"
    "Programs and reads the 8254 counters.  Each block has counters 0, 1 and 2;\n"
    "MODE is the 8254 mode 0-5, LOAD and VALUE 0-65535.  'read' without a\n"
    "counter reads all of them.  'freq' makes counters 1 and 2 of the block\n"
    "output the nearest frequency they can and prints it (0 stops the output):\n"
    "the counters divide the board's clock by two divisors of 2 to 65535, so\n"
    "HZ beyond clock/4294836225 to clock/4 is refused with the range, and a\n"
    "frequency made more than 0.1 %% away from HZ is warned of.\n\n"
    "options:\n"
    "%s";

constexpr uint32_t kCountersPerBlock = 3;
constexpr uint32_t kLastMode = 5;

// block and counter are kept exactly as parsed; RefuseAddress checks them against the board.
struct CounterAddress {
  uint32_t block, counter;
};

// Reads words[at] and words[at + 1] as block and counter. Any 32-bit value is accepted here, so an
// out-of-range number gets a refusal naming the range instead of a parse error. Extra words are
// left for the caller to check.
std::optional<CounterAddress> ParseAddress(const std::vector<std::string> &words, std::size_t at) {
  if (words.size() < at + 2) return std::nullopt;
  const auto block = ParseNumber(words[at], 0, 0xFFFFFFFF);
  const auto counter = ParseNumber(words[at + 1], 0, 0xFFFFFFFF);
  if (!block || !counter) return std::nullopt;
  return CounterAddress{uint32_t(*block), uint32_t(*counter)};
}

// A block beyond the board's, named with the range; a board without
// counters is left to the library to answer.
std::optional<std::string> RefuseBlock(uint32_t block, const BoardFacts &board) {
  // With two blocks, block 2 is refused with "0 to 1". With counterBlocks 0, nothing is refused
  // and the library call gives its own code.
  if (board.counterBlocks == 0 || block < board.counterBlocks) return std::nullopt;
  return "block " + std::to_string(block) + " is beyond this board's counter blocks: 0 to " +
         std::to_string(board.counterBlocks - 1);
}

// The block is checked before the counter, so with both out of range only the block is named.
std::optional<std::string> RefuseAddress(const CounterAddress &address, const BoardFacts &board) {
  if (auto refusal = RefuseBlock(address.block, board)) return refusal;
  if (address.counter < kCountersPerBlock) return std::nullopt;
  return "counter " + std::to_string(address.counter) + " is beyond a block's counters: 0 to " +
         std::to_string(kCountersPerBlock - 1);
}

// The value in at most six significant digits, for messages that repeat the asked frequency.
std::string Hz(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

int Read(const std::vector<std::string> &words, const BoardFacts &board) {
  // Three words mean "read BLOCK COUNTER"; one word means "read" all counters; any other count is
  // a usage error.
  if (words.size() == 3) {
    const auto address = ParseAddress(words, 1);
    if (!address) return UsageFailure(kCounterCommand, "want: read [BLOCK COUNTER]");
    if (const auto refusal = RefuseAddress(*address, board)) return UsageFailure(kCounterCommand, *refusal);
    uint16_t value = 0;
    if (const uint32_t result = CTR_8254Read(board.entry, address->block, address->counter, &value))
      return LibraryFailure(kCounterCommand, "CTR_8254Read", result);
    std::printf("%u\n", value);
    return kExitOk;
  }
  if (words.size() != 1) return UsageFailure(kCounterCommand, "want: read [BLOCK COUNTER]");
  // Holds three values per block, with at least one element so that data() points at storage even
  // on a board that reports no blocks.
  std::vector<uint16_t> values(std::max<uint32_t>(board.counterBlocks * 3, 1));
  if (const uint32_t result = CTR_8254ReadAll(board.entry, values.data()))
    return LibraryFailure(kCounterCommand, "CTR_8254ReadAll", result);
  // The values are printed block by block: i = 4 is block 1, counter 1.
  for (uint32_t i = 0; i < board.counterBlocks * 3; ++i)
    std::printf("block %u counter %u: %u\n", i / 3, i % 3, values[i]);
  return kExitOk;
}

int Mode(const std::vector<std::string> &words, const BoardFacts &board) {
  const auto address = ParseAddress(words, 1);
  // Mode is parsed across the full 32-bit range so that a value such as 9 gets the named refusal
  // below rather than a parse error.
  const auto mode = words.size() >= 4 ? ParseNumber(words[3], 0, 0xFFFFFFFF) : std::nullopt;
  const auto load = words.size() == 5 ? ParseNumber(words[4], 0, 0xFFFF) : std::nullopt;
  // Four words mean mode without a load; with five, the load must be 0-65535. More than five is
  // refused.
  if (!address || !mode || words.size() > 5 || (words.size() == 5 && !load))
    return UsageFailure(kCounterCommand, "want: mode BLOCK COUNTER MODE [LOAD]");
  if (const auto refusal = RefuseAddress(*address, board)) return UsageFailure(kCounterCommand, *refusal);
  // mode is known to be set at this point, so value_or never supplies 0.
  const auto modeNumber = uint32_t(mode.value_or(0));
  if (modeNumber > kLastMode)
    return UsageFailure(kCounterCommand, "mode " + std::to_string(modeNumber) +
                                      " is not an 8254 mode: 0 to " + std::to_string(kLastMode));
  // With a load, mode and count are sent together in one call; without one, only the mode is
  // programmed.
  if (load) {
    if (const uint32_t result = CTR_8254ModeLoad(board.entry, address->block, address->counter,
                                                 modeNumber, uint16_t(*load)))
      return LibraryFailure(kCounterCommand, "CTR_8254ModeLoad", result);
  } else if (const uint32_t result =
                 CTR_8254Mode(board.entry, address->block, address->counter, modeNumber)) {
    return LibraryFailure(kCounterCommand, "CTR_8254Mode", result);
  }
  return kExitOk;
}

int Load(const std::vector<std::string> &words, const BoardFacts &board) {
  const auto address = ParseAddress(words, 1);
  // Exactly four words are accepted (load BLOCK COUNTER VALUE), and VALUE is limited to the 16-bit
  // range a counter holds.
  const auto value = words.size() == 4 ? ParseNumber(words[3], 0, 0xFFFF) : std::nullopt;
  if (!address || !value) return UsageFailure(kCounterCommand, "want: load BLOCK COUNTER VALUE (0-65535)");
  if (const auto refusal = RefuseAddress(*address, board)) return UsageFailure(kCounterCommand, *refusal);
  if (const uint32_t result =
          CTR_8254Load(board.entry, address->block, address->counter, uint16_t(*value)))
    return LibraryFailure(kCounterCommand, "CTR_8254Load", result);
  return kExitOk;
}

int Frequency(const std::vector<std::string> &words, const BoardFacts &board) {
  const auto block = words.size() == 3 ? ParseNumber(words[1], 0, 0xFFFFFFFF) : std::nullopt;
  auto hz = words.size() == 3 ? ParseReal(words[2]) : std::nullopt;
  // Zero passes this check, because 0 stops the output.
  if (!block || !hz || *hz < 0) return UsageFailure(kCounterCommand, "want: freq BLOCK HZ (HZ >= 0)");
  if (const auto refusal = RefuseBlock(uint32_t(*block), board))
    return UsageFailure(kCounterCommand, *refusal);
  // The asked value is kept because CTR_StartOutputFreq writes the frequency it made back through
  // hz.
  const double asked = *hz;
  // The frequency is checked against the clock rate in the product facts before the board is
  // touched.
  if (const auto refusal =
          RefuseCounterFrequency(asked, uint32_t(*block), ProductFactsOf(board.pid).counterClockHz))
    return UsageFailure(kCounterCommand, *refusal);
  if (const uint32_t result = CTR_StartOutputFreq(board.entry, uint32_t(*block), &*hz))
    return LibraryFailure(kCounterCommand, "CTR_StartOutputFreq", result);
  // A request of 0 is never warned of, which also keeps the percentage below from dividing by
  // zero.
  if (asked > 0 && RateDiffers(asked, *hz))
    std::fprintf(stderr, "mirbax counter: warning: the counters make %.9g Hz, not the %s asked "
                 "(%+.3f %%)\n", *hz, Hz(asked).c_str(), 100 * (*hz / asked - 1));
  std::printf("%.9g Hz\n", *hz);
  return kExitOk;
}

}  // namespace

int CounterCommand(const std::vector<std::string> &args) {
  // The counter command takes no options of its own; only --device and --help, which Arguments
  // always adds.
  const Arguments arguments(args, {}, {});
  char help[2048];
  // The help text is filled into a 2048-byte buffer; snprintf cuts off anything longer.
  std::snprintf(help, sizeof help, kCounterHelp, kDeviceHelp);
  uint32_t device = 0;
  if (const auto exit = Prologue(kCounterCommand, arguments, help, device)) return *exit;
  const auto &words = arguments.Words();
  // An empty command is refused before any board is queried. An unknown subcommand word is checked
  // only after the query, so with no board it is reported as a board failure.
  if (words.empty()) return UsageFailure(kCounterCommand, "want read, mode, load or freq");
  BoardFacts board;
  std::string function;
  // The board's entry, product ID and block count are needed by every subcommand, so they are
  // queried once here.
  if (const uint32_t result = QueryBoard(device, board, function))
    return BoardFailure(kCounterCommand, device, function, result);
  if (words[0] == "read") return Read(words, board);
  if (words[0] == "mode") return Mode(words, board);
  if (words[0] == "load") return Load(words, board);
  if (words[0] == "freq") return Frequency(words, board);
  return UsageFailure(kCounterCommand, "want read, mode, load or freq");
}

}  // namespace mirbax::tool
