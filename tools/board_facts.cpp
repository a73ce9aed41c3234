/*
 * Finds the board a command's --device option names and checks option values against that board
 * before the library is asked. QueryBoard resolves the device, fills BoardFacts, and reports which
 * library function produced its code. The Refuse functions give a message only when a value is out
 * of range for the board, and stay silent when the board gives no limit. BoardFailure turns a
 * failure to find a board into a message that lists the linked boards, and ReadScanLayout reads
 * the ADC block for LayoutOfBlock.
 */
#include "board_facts.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "adc_block.h"
#include "board_description.h"
#include "cli.h"
#include "library_api.h"

namespace mirbax::tool {

uint32_t QueryBoard(uint32_t device, BoardFacts &facts, std::string &function) {
  facts.entry = ResolveDeviceIndex(device);
  if (facts.entry == diNone) {
    function = "ResolveDeviceIndex";
    // ResolveDeviceIndex signals failure with diNone, and the code is taken from errno.
    return uint32_t(errno);
  }
  function = "QueryDeviceInfo";
  return QueryDeviceInfo(facts.entry, &facts.pid, nullptr, nullptr, &facts.dioBytes,
                         &facts.counterBlocks);
}

std::string BoardName(const BoardFacts &board) {
  char text[48];
  std::snprintf(text, sizeof text, "board %u (%04X)", board.entry, board.pid);
  return text;
}

std::optional<std::string> RefuseAnalogInputs(const BoardFacts &board) {
  const ProductFacts product = ProductFactsOf(board.pid);
  // An unknown product ID is never refused, since the table cannot say it lacks inputs.
  if (product.adcStreamed || product.adcInDigitalStream || product.immediateAdcs != 0 ||
      !product.known)
    return std::nullopt;
  return BoardName(board) + " has no analog inputs";
}

std::optional<std::string> RefuseChannels(const BoardFacts &board, const std::string &option,
                                          uint32_t first, uint32_t last) {
  if (auto none = RefuseAnalogInputs(board)) return none;
  // Boards without scan limits are left to the library to answer.
  const ProductFacts product = ProductFactsOf(board.pid);
  // Only streamed-ADC boards give a limit. With 16 inputs, first 2 and last 20 read "has analog
  // inputs 0 to 15"; first 5 and last 3 are refused too.
  const uint32_t inputs = product.adcStreamed ? product.adcInputs : 0;
  if (inputs == 0 || (first <= last && last < inputs)) return std::nullopt;
  return option + ": " + BoardName(board) + " has analog inputs 0 to " +
         std::to_string(inputs - 1) + ", first to last";
}

std::optional<std::string> RefuseLine(const BoardFacts &board, const std::string &option,
                                      uint64_t line) {
  // A board without lines is left to the library (it lacks the feature).
  if (board.dioBytes == 0 || line < uint64_t(board.dioBytes) * 8) return std::nullopt;
  return option + ": " + BoardName(board) + " has lines 0 to " +
         std::to_string(board.dioBytes * 8 - 1);
}

std::optional<std::string> RefuseByte(const BoardFacts &board, const std::string &option,
                                      uint64_t byte) {
  if (board.dioBytes == 0 || byte < board.dioBytes) return std::nullopt;
  return option + ": " + BoardName(board) + " has bytes 0 to " +
         std::to_string(board.dioBytes - 1);
}

std::string LinkedBoards() {
  std::string boards;
  for (uint32_t entry = 0; entry < MIRBAX_MAX_DEVICES; ++entry) {
    uint32_t pid = 0, dioBytes = 0, counterBlocks = 0;
    char name[64] = {};
    uint32_t nameSize = sizeof name - 1;
    // Entries that fail the query are skipped, so the list holds only boards that answer.
    if (QueryDeviceInfo(entry, &pid, &nameSize, name, &dioBytes, &counterBlocks) != 0) continue;
    char text[96];
    std::snprintf(text, sizeof text, "%sentry %u (%04X %.*s)", boards.empty() ? "" : ", ", entry, pid,
                  int(std::min<uint32_t>(nameSize, sizeof name - 1)), name);
    boards += text;
  }
  return boards;
}

namespace {

std::string DeviceWords(uint32_t device) {
  if (device == diFirst) return "--device first";
  if (device == diOnly) return "--device only";
  return "entry " + std::to_string(device);
}

}  // namespace

int BoardFailure(const std::string &command, uint32_t device, const std::string &function,
                 uint32_t code) {
  // Only failures to find a board are explained here with the board list; every other failure goes
  // to LibraryFailure.
  const bool resolving = function == "ResolveDeviceIndex";
  const bool noBoard = code == MIRBAX_ERROR_FILE_NOT_FOUND || code == MIRBAX_ERROR_INVALID_INDEX;
  if (!(resolving && (noBoard || code == MIRBAX_ERROR_DUP_NAME)) &&
      !(function == "QueryDeviceInfo" && noBoard))
    return LibraryFailure(command, function, code);
  const std::string boards = LinkedBoards();
  if (boards.empty()) {
    std::fprintf(stderr, "mirbax %s: no boards found (see 'mirbax doctor')\n", command.c_str());
  } else if (code == MIRBAX_ERROR_DUP_NAME) {
    std::fprintf(stderr, "mirbax %s: %s: more than one board; pick one with --device N: %s\n",
                 command.c_str(), DeviceWords(device).c_str(), boards.c_str());
  } else {
    std::fprintf(stderr, "mirbax %s: no board at %s; the boards: %s\n", command.c_str(),
                 DeviceWords(device).c_str(), boards.c_str());
  }
  return kExitLibraryError;
}

uint32_t ReadScanLayout(uint32_t entry, uint32_t pid, ScanLayout &layout) {
  uint8_t block[32] = {};
  uint32_t size = sizeof block;
  if (const uint32_t result = ADC_GetConfig(entry, block, &size)) return result;
  // The size is clamped so LayoutOfBlock never reads past the buffer.
  layout = LayoutOfBlock(block, std::min<uint32_t>(size, sizeof block), pid);
  return 0;
}

}  // namespace mirbax::tool
