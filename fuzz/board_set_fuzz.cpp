// The board-set loader on any text, with the simulated boards it plugs in
// and configures.  A load either plugs in every board of the set or none,
// and a refusal is always code 13 with a message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sim/board_set.h"
#include "sim/bus.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
  mirbax::sim::Bus &bus = mirbax::sim::Bus::Instance();
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  // Relative sample files resolve nowhere; absolute ones are read as given.
  const mirbax::sim::BoardSetResult result = LoadBoardSetText(bus, text, "/nonexistent");
  const std::size_t plugged = bus.AttachedBoards().size();
  if (result.error != 0 && (result.error != 13 || result.message.empty() || plugged != 0)) std::abort();
  if (result.error == 0 && plugged > 127) std::abort();
  bus.Reset();
  return 0;
}
