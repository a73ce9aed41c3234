// An open board's capabilities: the facts of its model (the product-facts
// table, shared/product_facts.h) as the open applies them.
//
// EnsureOpen makes one snapshot per open and swaps it into the entry whole;
// it is never changed after.  A reader takes the snapshot
// (TDeviceData::Caps()) and reads any number of fields of one board from it:
// no field of a board before or after can mix in.  An entry that is not open
// gives the snapshot of no capabilities.
#pragma once

#include <cstdint>
#include <memory>

#include "shared/product_facts.h"

namespace mirbax {

struct TCapabilities : TProductFacts {
  // The least block size a continuous acquisition accepts (no model sets
  // one).
  uint32_t StreamingBlockSizeFloor = 0;
};

// The capabilities of a board of product ID `pid`: its row of the table,
// the digital control bits defaulting to one per digital byte.
std::shared_ptr<const TCapabilities> MakeCapabilities(uint32_t pid);

}  // namespace mirbax
