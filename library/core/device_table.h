// The device table: one entry per board the library has linked.
//
// `Dev` is a fixed array of 32 entries that lives as long as the library.
// Link loading puts a board into a free entry as a new link object
// (core/link.h): its driver handles, driver type, path, the open of its
// board, its probes and its family states are the link's.  The entry holds
// the current link and what lives as long as the entry: its state flags, the
// output mirror of the digital lines (kept for the same board across close,
// reopen and relink) and the workers of earlier links still running down.
//
// Entry states:  Free -> Linked (bGotHandle) -> Open (the link is open)
//                Linked/Open -> Removed (bDeviceWasHere) when a transfer shows
//                the board has gone; Removed -> Free by MIRBAX_CloseDevice or
//                ClearDevices.  A removed entry is never taken by another board.
//
// Each link gets a new generation; the workers, queued buffers and streams
// started on a link belong to it alone.  A new link starts idle because it
// is a new object.
#pragma once

#include <mirbax.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/link.h"
#include "core/output_mirror.h"

namespace mirbax {

struct TDeviceData {
  // State flags of the entry.  Atomic so that threads sharing a device see
  // one another's links and removals without a data race.
  std::atomic<bool> bDeviceWasHere{false};  // removal mark
  std::atomic<bool> bGotHandle{false};      // holds a live link
  // The generation of the latest link; changed under LinkingMutex.
  std::atomic<uint64_t> LinkGeneration{0};

  // The link the entry holds: live, or removed until the entry is closed;
  // null when free.  Swapped under LinkingMutex.
  TSharedSlot<TLink> Link;

  uint32_t ExpandFromOldHandle = 0;

  // The mirror of the digital outputs: created with the entry and kept as
  // long as the entry for the same board (output_mirror.h).
  TOutputMirror OutputMirror;

  // What the buffer lent to the application by ADC_GetBuf belongs to, kept
  // alive until the loan ends (the next ADC_GetBuf or the end of the
  // acquisition on the entry), whatever happens to its link meanwhile.
  TSharedSlot<void> BufferLoan;

  // Workers of earlier links of this entry that may still be running down.
  // Joined, once ended, by the next link or close of the entry.
  Mutex hRetiredMutex;
  std::vector<std::shared_ptr<TLinkWorker>> RetiredWorkers GUARDED_BY(hRetiredMutex);
};

inline constexpr uint32_t kDeviceCount = MIRBAX_MAX_DEVICES;

// The device table.  Never destroyed: at process exit workers may still run
// and refer to their entries.
extern std::array<TDeviceData, kDeviceCount> &Dev;

// The code of an entry that holds no live link: 1617 with the removal mark,
// else 2.
uint32_t NoLinkCode(const TDeviceData &device);

// EnsureOpen: opens the link the caller acts on in entry `DeviceIndex` (the
// call's link, else the entry's).  0, 2 (no link), 1617 (removed) or the
// descriptor read's failure.
uint32_t EnsureOpen(uint32_t DeviceIndex);

// 0 when the board runs the newer firmware generation (probed once per
// link, cached in the link).
uint32_t CheckFirmware20(TLink &link);

// Reads the board's capability record into the link.
uint32_t CheckPNPData(TLink &link);

// The bus speed, probed once per link.
TUSBSpeed CheckUSBSpeed(TLink &link);

// True when the capability record `record` reaches the field at `offset`
// (use offsetof(TPNPData, field)).
bool bDevHasPNPByte(const TPNPData &record, std::size_t offset);

}  // namespace mirbax
