// The control API: board-set files and the list of boards plugged in.
#include "mirbax_sim.h"
#include "sim/board_set.h"
#include "sim/control_api_support.h"

using namespace mirbax;
using namespace mirbax::sim;

MIRBAXSIM_EXPORT uint32_t MIRBAXSIM_LoadBoardSet(const char *path, char *message,
                                                 uint32_t *pSize) {
  return Guarded([&]() -> uint32_t {
    Bus &bus = Bus::Instance();
    const BoardSetResult result =
        path ? LoadBoardSetFile(bus, path) : LoadBoardSetText(bus, DefaultBoardSet(), ".");
    // The message is a courtesy: a room too small for it does not hide the
    // load's own result.
    if (pSize) {
      const uint32_t room = *pSize;
      if (CopyText(result.message, message, pSize) != ERROR_SUCCESS && message && room > 0) *message = '\0';
    }
    return result.error;
  });
}

MIRBAXSIM_EXPORT uint32_t MIRBAXSIM_ListBoards(uint32_t *boards, uint32_t *pCount) {
  return Guarded([&]() -> uint32_t {
    if (!pCount || (!boards && *pCount > 0)) return ERROR_INVALID_PARAMETER;
    const auto attached = Bus::Instance().AttachedBoards();
    if (attached.size() > *pCount) {
      *pCount = static_cast<uint32_t>(attached.size());
      return ERROR_INSUFFICIENT_BUFFER;
    }
    for (std::size_t i = 0; i < attached.size(); ++i) boards[i] = attached[i]->id();
    *pCount = static_cast<uint32_t>(attached.size());
    return ERROR_SUCCESS;
  });
}
