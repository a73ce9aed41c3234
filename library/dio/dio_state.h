// The DIO family's state of one link: the pulse-width monitor of the
// counters and the digital stream's flags (dio/dio_stream.h); and the use of the entry's output mirror (core/output_mirror.h)
// by a link.
//
// The state is made at the family's first use on a link and ends with the
// link: a new link starts with no monitor.  The mirror is the entry's; a
// write adopts it for the link it goes out on (WithMirror).
//
// Locks: CtrMonitorThread is a guarded slot; the stream's flags are atomic;
// the mirror's lock guards the mirror.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/device_table.h"

namespace mirbax {

class TCtrMonitorThread;

struct TDIOState final : TFamilyState {
  static constexpr TFamilySlot kSlot = fsDIO;
  explicit TDIOState(const TLink &) {}

  TSharedSlot<TCtrMonitorThread> CtrMonitorThread;

  // The digital stream: open (by DIO_StreamOpen or a DAC-through-stream
  // output), and its direction.
  std::atomic<bool> bDIOOpen{false};
  std::atomic<bool> bDIORead{false};

  void LinkRemoved() override REQUIRES(LinkingMutex());
  void RetireWorkers(TDeviceData &device) override REQUIRES(LinkingMutex());
};

// The DIO state of `link`, made at its first use.
inline std::shared_ptr<TDIOState> DIOStateOf(const TLink &link) {
  return link.Family<TDIOState>();
}

// Runs `use(std::vector<uint8_t> &mirror)` under the mirror's lock with the
// entry's mirror adopted for `link`, so that its length is the link's
// digital bytes.  A link that has ended gets its end code and the mirror is
// left alone: a call that outlived its link never resizes or clears the
// mirror of the board linked after it.
template <typename Use>
uint32_t WithMirror(TLink &link, Use &&use) {
  TOutputMirror &mirror = Dev[link.DeviceIndex].OutputMirror;
  MutexLock lock(mirror.hDIOMirrorMutex);
  if (link.HasEnded()) return link.EndedCode();
  AdoptMirror(link, mirror);
  return use(mirror.LastDIOData);
}

}  // namespace mirbax
