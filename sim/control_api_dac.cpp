// The control API of the analog output and the digital stream.
#include <algorithm>
#include <deque>

#include "mirbax_sim.h"
#include "sim/control_api_support.h"

using namespace mirbax;
using namespace mirbax::sim;

namespace {

// Moves all of `items` to `out` when there is room for them (they are then
// taken from the board), else stores the count needed with 122.
template <typename Item, typename Convert>
uint32_t TakeAll(std::deque<Item> &items, uint32_t *pCount, Convert convert) {
  // All or nothing: either every item is copied and removed, or none is.
  if (pCount == nullptr) return ERROR_INVALID_PARAMETER;
  const auto needed = uint32_t(items.size());
  // A short buffer removes nothing, so the caller can retry with the count stored in *pCount.
  if (*pCount < needed) {
    *pCount = needed;
    return ERROR_INSUFFICIENT_BUFFER;
  }
  for (uint32_t i = 0; i < needed; ++i) convert(i, items[i]);
  // The items are cleared only after every one has been converted into the caller's buffer.
  items.clear();
  *pCount = needed;
  return ERROR_SUCCESS;
}

}  // namespace

MIRBAXSIM_EXPORT uint32_t MIRBAXSIM_ReadDACFifo(uint32_t board, MIRBAXSIM_DACFifoEntry *entries,
                                                uint32_t *pCount) {
  return WithBoard(board, [&](Board &found) -> uint32_t {
    auto lock = found.Lock();
    // Only a waveform-FIFO DAC has a FIFO to read; other kinds give ERROR_NOT_SUPPORTED.
    if (found.dac.kind != DacKind::WaveformFifo) return ERROR_NOT_SUPPORTED;
    // A null array is allowed only with *pCount 0, as a size query: an empty FIFO then succeeds
    // with 0, and a non-empty one gives 122 and the count.
    if (pCount && *pCount > 0 && !entries) return ERROR_INVALID_PARAMETER;
    return TakeAll(found.dac.fifo, pCount, [&](uint32_t i, const DacFifoEntry &entry) {
      // Flags are narrowed to bytes, and the last member is always set to 0.
      entries[i] = {entry.word, entry.divisor, uint8_t(entry.started), uint8_t(entry.interlock), 0};
    });
  });
}

MIRBAXSIM_EXPORT uint32_t MIRBAXSIM_GetDACState(uint32_t board, MIRBAXSIM_DACState *pState) {
  return WithBoard(board, [&](Board &found) -> uint32_t {
    if (!pState) return ERROR_INVALID_PARAMETER;
    auto lock = found.Lock();
    const DacState &dac = found.dac;
    // Any DAC kind other than None reports its state, including its counts of prepares and
    // data-pointer resets.
    if (dac.kind == DacKind::None) return ERROR_NOT_SUPPORTED;
    *pState = {dac.rangeCode, dac.divisor,  uint32_t(dac.started), uint32_t(dac.interlock),
               dac.prepares,  dac.dataPointerResets, dac.slowWaveSetup};
    return ERROR_SUCCESS;
  });
}

MIRBAXSIM_EXPORT uint32_t MIRBAXSIM_GetDigitalStreamState(uint32_t board,
                                                          MIRBAXSIM_DigitalStreamState *pState) {
  return WithBoard(board, [&](Board &found) -> uint32_t {
    if (!pState) return ERROR_INVALID_PARAMETER;
    auto lock = found.Lock();
    const DigitalStreamState &stream = found.dac.stream;
    if (!stream.present) return ERROR_NOT_SUPPORTED;
    *pState = {uint32_t(stream.direction), stream.disables, StreamWriteHz(stream),
               StreamReadHz(stream)};
    return ERROR_SUCCESS;
  });
}

MIRBAXSIM_EXPORT uint32_t MIRBAXSIM_ReadDigitalStream(uint32_t board, uint16_t *words,
                                                      uint32_t *pCount) {
  return WithBoard(board, [&](Board &found) -> uint32_t {
    auto lock = found.Lock();
    if (!found.dac.stream.present) return ERROR_NOT_SUPPORTED;
    if (pCount && *pCount > 0 && !words) return ERROR_INVALID_PARAMETER;
    // Words the host streamed to the board are drained with the same all-or-nothing rule as the
    // DAC FIFO.
    return TakeAll(found.dac.stream.received, pCount,
                   [&](uint32_t i, uint16_t word) { words[i] = word; });
  });
}
