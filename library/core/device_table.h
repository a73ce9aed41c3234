// The device table: one entry per board the library has linked.
//
// `Dev` is a fixed array of 32 entries that lives as long as the library.
// Link loading puts a board into a free entry (driver handles, driver type,
// path); the first call that names the entry opens it (EnsureOpen): it reads
// the product ID and swaps in the capability snapshot made from the
// product-facts table.  Family code decides what a board can do from that
// snapshot alone.
//
// Entry states:  Free -> Linked (bGotHandle) -> Open (bGotHandle, bOpen)
//                Linked/Open -> Removed (bDeviceWasHere) when a transfer shows
//                the board has gone; Removed -> Free by MIRBAX_CloseDevice or
//                ClearDevices.  A removed entry is never taken by another board.
//
// Each link gets a new LinkGeneration; the workers, queued buffers and
// streams started on a link belong to it alone (link_owner.h).  A new link
// starts idle: the family states of the link before are dropped and their
// workers retired (link_state.cpp).
#pragma once

#include <mirbax.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/capabilities.h"
#include "core/family_state.h"
#include "core/link_owner.h"
#include "core/linking_mutex.h"
#include "core/shared_slot.h"
#include "core/sync.h"
#include "platform/platform.h"

namespace mirbax {

using platform::Handle;

enum TUSBDriverType : uint8_t { dtNone = 0, dtWinUSB = 1, dtCyUSB2 = 2, dtCyUSB3 = 3 };
enum TUSBSpeed : uint8_t { usUnknown = 0, usLowFull = 1, usHigh = 2 };

struct THandleTableEntry {
  uint32_t ThreadID;
  Handle hDevice;
};

struct TDeviceData {
  // Link and state flags.  Atomic so that threads sharing a device see one
  // another's links, opens and removals without a data race.
  std::atomic<bool> bOpen{false};
  std::atomic<bool> bDeviceWasHere{false};  // removal mark
  std::atomic<bool> bGotHandle{false};      // holds a driver link
  // Grows by one at every link; changed under hHandleTableMutex.
  std::atomic<uint64_t> LinkGeneration{0};

  mutable Mutex hHandleTableMutex;
  std::vector<THandleTableEntry> HandleTable GUARDED_BY(hHandleTableMutex);
  uint32_t ExpandFromOldHandle = 0;
  Handle hWinUSBFile GUARDED_BY(hHandleTableMutex) = 0;
  std::atomic<TUSBDriverType> USBDriverType{dtNone};
  std::string DevPath GUARDED_BY(hHandleTableMutex);

  // Serializes the set-up of EnsureOpen: two threads opening one entry at
  // once wait for each other instead of racing on the capability fields.
  // It guards no field of its own: what an open writes is atomic, a guarded
  // slot, or stored under hHandleTableMutex.
  Mutex hOpenMutex;

  // The capabilities of the open board, made by EnsureOpen from the
  // product-facts table and swapped in whole (capabilities.h).  Read them
  // through Caps().
  TSharedSlot<const TCapabilities> Capabilities{std::make_shared<const TCapabilities>()};
  std::shared_ptr<const TCapabilities> Caps() const { return Capabilities.Load(); }

  std::atomic<uint32_t> PID{0};  // 0xFFFFFFFF while an open is under way

  // The block size of the bulk streams: the model's by the open, changed by
  // MIRBAX_SetStreamingBlockSize.
  uint32_t StreamingBlockSize = 0x7C00;

  // Cached probes.
  std::atomic<bool> bFirmware20{false};
  std::atomic<TUSBSpeed> USBSpeed{usUnknown};
  // The board's capability record, stored by CheckPNPData for the link it
  // read it on; read it through PNPRecord().
  TPNPData PNPData GUARDED_BY(hHandleTableMutex){};
  TPNPData PNPRecord() const EXCLUDES(hHandleTableMutex) {
    MutexLock lock(hHandleTableMutex);
    return PNPData;
  }

  // The state of each family for the link the entry holds (family_state.h).
  // Made on demand, also through a const entry: they are the link's, not
  // the entry's value.
  mutable Mutex hFamilyMutex;
  mutable std::array<std::shared_ptr<TFamilyState>, kFamilySlots> FamilyStates
      GUARDED_BY(hFamilyMutex);

  // The family state of type State for the entry's link, made by the family
  // at its first use on the link.
  template <typename State>
  std::shared_ptr<State> Family() const EXCLUDES(hFamilyMutex) {
    MutexLock lock(hFamilyMutex);
    std::shared_ptr<TFamilyState> &slot = FamilyStates[State::kSlot];
    if (!slot) slot = std::make_shared<State>(*this);
    return std::static_pointer_cast<State>(slot);
  }
  // The family state of type State if the link has made it, else null:
  // for a reader that must not make one (a new link's state is idle).
  template <typename State>
  std::shared_ptr<State> FamilyIfMade() const EXCLUDES(hFamilyMutex) {
    MutexLock lock(hFamilyMutex);
    return std::static_pointer_cast<State>(FamilyStates[State::kSlot]);
  }
  // The family states made so far for the entry's link.
  std::array<std::shared_ptr<TFamilyState>, kFamilySlots> FamilyStatesNow()
      EXCLUDES(hFamilyMutex) {
    MutexLock lock(hFamilyMutex);
    return FamilyStates;
  }
  // Takes the family states of the link out of the entry (the link is
  // dropped); the next use makes new ones.
  std::array<std::shared_ptr<TFamilyState>, kFamilySlots> TakeFamilyStates()
      EXCLUDES(hFamilyMutex) {
    MutexLock lock(hFamilyMutex);
    return std::exchange(FamilyStates, {});
  }

  // Workers of earlier links of this entry that may still be running down.
  // Joined, once ended, by the next link or close of the entry.
  Mutex hRetiredMutex;
  std::vector<std::shared_ptr<TLinkWorker>> RetiredWorkers GUARDED_BY(hRetiredMutex);
};

inline constexpr uint32_t kDeviceCount = MIRBAX_MAX_DEVICES;

// The device table.  Never destroyed: at process exit workers may still run
// and refer to their entries.
extern std::array<TDeviceData, kDeviceCount> &Dev;

// EnsureOpen: sets up the capability fields of a linked entry at its first
// use.  0, 2 (no link), 1617 (removed) or the descriptor read's failure.
uint32_t EnsureOpen(uint32_t DeviceIndex);

// 0 when the board runs the newer firmware generation (probed once, cached).
uint32_t CheckFirmware20(uint32_t DeviceIndex);

// Reads the board's capability record into PNPData.
uint32_t CheckPNPData(uint32_t DeviceIndex);

// The bus speed, probed once per open.
TUSBSpeed CheckUSBSpeed(uint32_t DeviceIndex);

// True when the capability record `record` reaches the field at `offset`
// (use offsetof(TPNPData, field)).
bool bDevHasPNPByte(const TPNPData &record, std::size_t offset);

}  // namespace mirbax
