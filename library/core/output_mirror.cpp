/*
 * Gives an entry's output mirror to a link, sizing it from the link's capabilities and comparing
 * the board identity recorded at the last adoption.
 */
#include "core/output_mirror.h"

#include "core/link.h"

namespace mirbax {

void AdoptMirror(TLink &link, TOutputMirror &mirror) {
  if (mirror.OwnerGeneration == link.Generation) return;
  const TBoardIdentity board{link.PID.load(), link.LinkedPath};
  const uint32_t bytes = link.Caps()->DIOBytes;
  // A generation of 0 means no earlier adoption, so the stored identity is not compared.
  if (mirror.OwnerGeneration != 0 && mirror.Owner == board)
    mirror.LastDIOData.resize(bytes, 0);  // kept bytes kept, new ones zero
  else
    mirror.LastDIOData.assign(bytes, 0);
  mirror.OwnerGeneration = link.Generation;
  mirror.Owner = board;
}

}  // namespace mirbax
