#include "board_facts.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "adc_block.h"
#include "cli.h"
#include "library_api.h"

namespace mirbax::tool {

uint32_t QueryBoard(uint32_t device, BoardFacts &facts, std::string &function) {
  facts.entry = ResolveDeviceIndex(device);
  if (facts.entry == diNone) {
    function = "ResolveDeviceIndex";
    return uint32_t(errno);
  }
  function = "QueryDeviceInfo";
  return QueryDeviceInfo(facts.entry, &facts.pid, nullptr, nullptr, &facts.dioBytes,
                         &facts.counterBlocks);
}

std::string LinkedBoards() {
  std::string boards;
  for (uint32_t entry = 0; entry < MIRBAX_MAX_DEVICES; ++entry) {
    uint32_t pid = 0, dioBytes = 0, counterBlocks = 0;
    char name[64] = {};
    uint32_t nameSize = sizeof name - 1;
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
  layout = LayoutOfBlock(block, std::min<uint32_t>(size, sizeof block), pid);
  return 0;
}

}  // namespace mirbax::tool
