// A link: one board linked into one entry, from link loading to its end.
//
// A link is made whole when link loading puts a board into a free entry and
// is never reused: its driver path, device path and handles, the open of its
// board (product ID and capability snapshot, read once), the cached probes
// and the family states (made from this link's own snapshot) all belong to
// it.  The entry holds the current link (TDeviceData::Link); a later board
// linked into the entry is a new link object, so nothing of one board can be
// found, reset or reused by the next.
//
// A call acts on one link for its whole length: the call frame resolves the
// entry's link once (TCallLink, core/link_owner.h) and everything below it — the
// transfer primitives, the family states, the capabilities — works on that
// object.  A worker holds the link it serves.
//
// End: a link ends once, closed (calls on it get 2) or removed (1617).  The
// end is a field of the link that every transfer primitive checks first; its
// handles are released and its workers retired when it ends.
#pragma once

#include <mirbax.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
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

inline bool IsCyUSB(TUSBDriverType type) { return type == dtCyUSB2 || type == dtCyUSB3; }

struct THandleTableEntry {
  uint32_t ThreadID;
  Handle hDevice;
};

// How a link ended.
enum class TLinkEnd : uint8_t { Live, Closed, Removed };

class TLink : public std::enable_shared_from_this<TLink> {
 public:
  // `path` is the device path the board was found under; a CyUSB link keeps
  // it as DevPath too (its threads open their handles on it).
  TLink(uint32_t deviceIndex, uint64_t generation, TUSBDriverType type, std::string path,
        Handle winUsbFile);
  TLink(const TLink &) = delete;
  TLink &operator=(const TLink &) = delete;

  const uint32_t DeviceIndex;
  const uint64_t Generation;  // grows by one per link of the entry
  const TUSBDriverType USBDriverType;
  const std::string DevPath;     // CyUSB links; empty for WinUSB
  const std::string LinkedPath;  // the path the board was found under

  TLinkRef Ref() const { return {DeviceIndex, Generation}; }

  // ---- Lifecycle --------------------------------------------------------

  TLinkEnd End() const { return end_.load(); }
  bool HasEnded() const { return End() != TLinkEnd::Live; }
  // The code a call on the link gets once it has ended: 2 when it was
  // closed, 1617 when its board was removed; 0 while it is live.
  uint32_t EndedCode() const;

  // Ends the link: from the return on every primitive on it fails at once,
  // no family writes into a caller's buffer, its handles are released.
  // Returns what releasing the handles gave (0, 6 when it had ended
  // already, or the driver's error).  The family states stay until
  // RetireFamilies: a removed board's acquisitions can still be ended.
  uint32_t Finish(TLinkEnd how) REQUIRES(LinkingMutex());
  // Retires the workers of every family state of the ended link.
  void RetireFamilies(TDeviceData &entry) REQUIRES(LinkingMutex());

  // Runs `attach` (returning void) under the lifecycle lock while the link
  // is live and returns 0; once it has ended, returns EndedCode() without
  // running it.  A start that attaches its workers this way is either seen
  // by the end (and its workers retired) or refused: no worker is left
  // running on a link that has ended.
  template <typename Attach>
  uint32_t WhileLive(Attach &&attach) EXCLUDES(hLifeMutex) {
    MutexLock lock(hLifeMutex);
    if (HasEnded()) return EndedCode();
    attach();
    return 0;
  }

  // ---- Handles ------------------------------------------------------------

  // The calling thread's driver handle; kInvalidHandle once the link ended.
  Handle ThreadHandle() EXCLUDES(hHandleTableMutex);
  // Records a handle for the calling thread (link loading).
  void AddThreadHandle(Handle hDevice) EXCLUDES(hHandleTableMutex);
  // The handles the link holds (one per CyUSB thread, one WinUSB interface).
  std::size_t HandleCount() const EXCLUDES(hHandleTableMutex) {
    MutexLock lock(hHandleTableMutex);
    return HandleTable.size();
  }
  // Closes the handle the calling thread opened on this link (thread end).
  void CloseThreadHandle(uint32_t threadId, Handle handle) EXCLUDES(hHandleTableMutex);

  // ---- The open -------------------------------------------------------------

  // Opens the link's board at its first use: reads its product ID, makes
  // the capability snapshot, reads the capability record.  0, the link's
  // end code, or the descriptor read's failure.
  uint32_t Open();
  bool IsOpen() const { return bOpen.load(); }
  // The capabilities of the board (no capabilities before the open), made
  // by the open from the product-facts table and stored once.
  TSharedSlot<const TCapabilities> Capabilities{std::make_shared<const TCapabilities>()};
  std::shared_ptr<const TCapabilities> Caps() const { return Capabilities.Load(); }

  std::atomic<uint32_t> PID{0};  // 0xFFFFFFFF while an open is under way
  // The block size of the bulk streams: the model's by the open, changed by
  // MIRBAX_SetStreamingBlockSize.
  std::atomic<uint32_t> StreamingBlockSize{0x7C00};

  // ---- Cached probes ----------------------------------------------------

  std::atomic<bool> bFirmware20{false};
  std::atomic<TUSBSpeed> USBSpeed{usUnknown};
  TPNPData PNPRecord() const EXCLUDES(hProbeMutex) {
    MutexLock lock(hProbeMutex);
    return PNPData;
  }
  void StorePNPRecord(const TPNPData &record) EXCLUDES(hProbeMutex) {
    MutexLock lock(hProbeMutex);
    PNPData = record;
  }

  // ---- Family states --------------------------------------------------------

  // The family state of type State of this link, made at its first use from
  // this link's own capabilities.
  template <typename State>
  std::shared_ptr<State> Family() const EXCLUDES(hFamilyMutex) {
    MutexLock lock(hFamilyMutex);
    std::shared_ptr<TFamilyState> &slot = FamilyStates[State::kSlot];
    if (!slot) slot = std::make_shared<State>(*this);
    return std::static_pointer_cast<State>(slot);
  }
  // The family state of type State if the link has made it, else null.
  template <typename State>
  std::shared_ptr<State> FamilyIfMade() const EXCLUDES(hFamilyMutex) {
    MutexLock lock(hFamilyMutex);
    return std::static_pointer_cast<State>(FamilyStates[State::kSlot]);
  }
  std::array<std::shared_ptr<TFamilyState>, kFamilySlots> FamilyStatesNow() const
      EXCLUDES(hFamilyMutex) {
    MutexLock lock(hFamilyMutex);
    return FamilyStates;
  }

 private:
  uint32_t ReleaseHandles() EXCLUDES(hHandleTableMutex);

  std::atomic<TLinkEnd> end_{TLinkEnd::Live};
  // Orders the end against starts that attach workers (WhileLive).
  Mutex hLifeMutex;

  mutable Mutex hHandleTableMutex;
  std::vector<THandleTableEntry> HandleTable GUARDED_BY(hHandleTableMutex);
  Handle hWinUSBFile GUARDED_BY(hHandleTableMutex) = 0;
  bool bReleased GUARDED_BY(hHandleTableMutex) = false;

  // Serializes the open: two threads opening the link at once wait for
  // each other.  What the open writes is atomic or a guarded slot.
  Mutex hOpenMutex;
  std::atomic<bool> bOpen{false};

  mutable Mutex hProbeMutex;
  TPNPData PNPData GUARDED_BY(hProbeMutex){};

  mutable Mutex hFamilyMutex;
  // Made on demand, also through a const link: they are the link's state,
  // not its value.
  mutable std::array<std::shared_ptr<TFamilyState>, kFamilySlots> FamilyStates
      GUARDED_BY(hFamilyMutex);
};

}  // namespace mirbax
