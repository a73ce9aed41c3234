// The mirror of a board's digital outputs, kept by the entry.
//
// Writes of the digital outputs change the mirror and send it whole, so the
// bytes a write does not name keep what was last sent.  The mirror is the
// entry's: closing the entry, opening it again or relinking the same board
// keeps it (resized to the board's digital bytes, kept bytes kept), so a
// write after a reopen does not drive the other ports of a still powered
// board to zero.  A different board linked into the entry starts from zero:
// nothing of one board's outputs reaches another.  A board is told apart by
// its product ID and the device path it was linked through.
//
// The open of a link adopts the mirror for the link (sized to its board),
// and the family that writes the outputs adopts it again for the link it
// acts on before each use (dio/dio_state.h WithMirror): the mirror is never
// sized from any link but the one the write goes out on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/sync.h"

namespace mirbax {

class TLink;

struct TBoardIdentity {
  uint32_t PID = 0;
  std::string Path;
  bool operator==(const TBoardIdentity &) const = default;
};

struct TOutputMirror {
  Mutex hDIOMirrorMutex;
  // Output mirror, as long as the adopting link's board has digital bytes.
  std::vector<uint8_t> LastDIOData GUARDED_BY(hDIOMirrorMutex);
  // The link that adopted it last (0: none yet) and its board.
  uint64_t OwnerGeneration GUARDED_BY(hDIOMirrorMutex) = 0;
  TBoardIdentity Owner GUARDED_BY(hDIOMirrorMutex);
};

// Adopts the mirror for `link`: the same board keeps its bytes (resized to
// the link's digital bytes), another board starts from zero; nothing
// changes when the link holds it already.
void AdoptMirror(TLink &link, TOutputMirror &mirror) REQUIRES(mirror.hDIOMirrorMutex);

}  // namespace mirbax
