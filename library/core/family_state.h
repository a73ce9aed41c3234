// The state a family (ADC, DAC, DIO) keeps for one link.
//
// A link (core/link.h) holds one slot per family.  A family makes its state
// at its first use on the link (TLink::Family), from that link's own
// capabilities, and the state goes with the link: a new link starts idle
// because its states are new, not because fields are reset.  The core knows
// the states only through this base; it includes no family header.
#pragma once

#include <cstdint>

#include "core/linking_mutex.h"

namespace mirbax {

struct TDeviceData;

// The slot of each family.  A family's state names its own (kSlot).
enum TFamilySlot : uint8_t { fsADC, fsDAC, fsDIO, kFamilySlots };

class TFamilyState {
 public:
  TFamilyState() = default;
  TFamilyState(const TFamilyState &) = delete;
  TFamilyState &operator=(const TFamilyState &) = delete;
  virtual ~TFamilyState() = default;

  // The link ends (closed or removed): from the return on, nothing of the
  // family writes into a caller's buffer.
  virtual void EndWritesToCallers() REQUIRES(LinkingMutex()) {}
  // The board of the link was removed: what the family had open reads as
  // closed.  Called after the link is released.
  virtual void LinkRemoved() REQUIRES(LinkingMutex()) {}
  // The link has ended and is let go: every worker of the state is asked to
  // end and handed to RetireWorker (link_state.h) on the entry, which keeps
  // it until it has ended; a worker is never joined here.
  virtual void RetireWorkers(TDeviceData &device) REQUIRES(LinkingMutex()) = 0;
};

}  // namespace mirbax
