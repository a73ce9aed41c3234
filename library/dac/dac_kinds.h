// How a board's DACs are fed, as its device entry records it.
#pragma once

#include "core/device_table.h"
#include "dac/dac_state.h"

namespace mirbax {

enum class TDACKind {
  Immediate,   // no waveform output: immediate writes only (or no DACs at all)
  DIOStream,   // fed through the digital stream (bDACDIOStream)
  SlowWave,    // slow-waveform frames on bulk pipe 0x06 (bDACSlowWaveStream)
  Waveform,    // a waveform FIFO fed by the worker on bulk pipe 0x02 (bDACStream)
};

// The kind that decides the path; the DAC-through-stream flag wins, then the
// slow-waveform flag, as the waveform functions test them in that order.
inline TDACKind DACKind(const TCapabilities &caps) {
  if (caps.bDACDIOStream) return TDACKind::DIOStream;
  if (caps.bDACSlowWaveStream) return TDACKind::SlowWave;
  if (caps.bDACStream) return TDACKind::Waveform;
  return TDACKind::Immediate;
}
inline TDACKind DACKind(const TLink &link) { return DACKind(*link.Caps()); }

inline bool HasDACStreamKind(const TCapabilities &caps) {
  return DACKind(caps) != TDACKind::Immediate;
}
inline bool HasDACStreamKind(const TLink &link) {
  return HasDACStreamKind(*link.Caps());
}

// A waveform stream is open or still closing: immediate writes and
// load-and-process output would mix with it.
inline bool DACStreamBusy(const TLink &link) {
  const std::shared_ptr<TDACState> dac = DACStateOf(link);
  return dac->bDACOpen || dac->bDACClosing;
}

}  // namespace mirbax
