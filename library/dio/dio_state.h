// The DIO family's state of one link: the mirror of the digital outputs and
// the pulse-width monitor of the counters.
//
// Made at the family's first use on a link and dropped with the link
// (core/family_state.h): a new link's mirror starts at zero, with no monitor.
//
// Locks: hDIOMirrorMutex guards LastDIOData; CtrMonitorThread is a guarded
// slot.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/device_table.h"

namespace mirbax {

class TCtrMonitorThread;

struct TDIOState final : TFamilyState {
  static constexpr TFamilySlot kSlot = fsDIO;
  // The mirror is as long as the open board has digital bytes.
  explicit TDIOState(const TDeviceData &device);

  Mutex hDIOMirrorMutex;
  // Output mirror, DIOBytes long.
  std::vector<uint8_t> LastDIOData GUARDED_BY(hDIOMirrorMutex);
  TSharedSlot<TCtrMonitorThread> CtrMonitorThread;

  void RetireWorkers(TDeviceData &device) override REQUIRES(LinkingMutex());
};

// The DIO state of the entry's link.
inline std::shared_ptr<TDIOState> DIOStateOf(const TDeviceData &device) {
  return device.Family<TDIOState>();
}

}  // namespace mirbax
