// The control API: the board's inputs and outputs (analog, digital, DAC) and
// its bulk pipes.
#include <cstring>
#include <vector>

#include "mirbax_sim.h"
#include "sim/control_api_support.h"

using namespace mirbax;
using namespace mirbax::sim;

MIRBAXSIM_EXPORT uint32_t MIRBAXSIM_SetAnalogInput(uint32_t board, uint32_t channel,
                                                   uint16_t counts) {
  return WithBoard(board, [&](Board &found) {
    auto lock = found.Lock();
    // AdcSetAnalogInput checks the channel itself and returns its own error code.
    return AdcSetAnalogInput(found, channel, counts);
  });
}

MIRBAXSIM_EXPORT uint32_t MIRBAXSIM_SetAnalogSignal(uint32_t board, uint32_t channel,
                                                    const MIRBAXSIM_AnalogSignal *signal) {
  return WithBoard(board, [&](Board &found) -> uint32_t {
    // Kinds above RAMP are refused, and the accepted value is cast straight to SignalKind.
    if (!signal || signal->Kind > MIRBAXSIM_SIGNAL_RAMP) return ERROR_INVALID_PARAMETER;
    // The generator is built before the lock is taken, so the lock is held only while AdcSetSignal
    // runs.
    AnalogSignal generator;
    generator.kind = static_cast<SignalKind>(signal->Kind);
    generator.offset = signal->Offset;
    generator.amplitude = signal->Amplitude;
    generator.frequency = signal->Frequency;
    generator.phase = signal->Phase;
    generator.noiseRms = signal->NoiseRms;
    auto lock = found.Lock();
    return AdcSetSignal(found, channel, generator);
  });
}

MIRBAXSIM_EXPORT uint32_t MIRBAXSIM_SetAnalogSamples(uint32_t board, uint32_t channel,
                                                     const uint16_t *counts, uint32_t count,
                                                     double rate, double noiseRms) {
  return WithBoard(board, [&](Board &found) -> uint32_t {
    if (!counts || count == 0) return ERROR_INVALID_PARAMETER;
    AnalogSignal generator;
    generator.kind = SignalKind::Samples;
    // The samples are copied, so the caller's buffer need not outlive the call.
    generator.samples.assign(counts, counts + count);
    generator.sampleRate = rate;
    generator.noiseRms = noiseRms;
    // The first sample becomes the offset.
    generator.offset = counts[0];
    auto lock = found.Lock();
    return AdcSetSignal(found, channel, generator);
  });
}

MIRBAXSIM_EXPORT uint32_t MIRBAXSIM_SetDigitalPattern(uint32_t board, uint32_t port,
                                                      const uint8_t *values, uint32_t count,
                                                      double hz) {
  return WithBoard(board, [&](Board &found) -> uint32_t {
    if (!values && count > 0) return ERROR_INVALID_PARAMETER;
    DigitalPattern pattern;
    // A count of 0 leaves the pattern empty, and it is still passed on with its rate.
    if (count > 0) pattern.values.assign(values, values + count);
    pattern.hz = hz;
    auto lock = found.Lock();
    return DioSetPattern(found, port, pattern);
  });
}

MIRBAXSIM_EXPORT uint32_t MIRBAXSIM_SetDigitalInputs(uint32_t board, const uint8_t *data,
                                                     uint32_t size) {
  return WithBoard(board, [&](Board &found) -> uint32_t {
    if (!data && size > 0) return ERROR_INVALID_PARAMETER;
    auto lock = found.Lock();
    // The span only refers to the caller's bytes; DioSetDigitalInputs runs while they are still
    // valid.
    return DioSetDigitalInputs(found, std::span<const uint8_t>(data, size));
  });
}

MIRBAXSIM_EXPORT uint32_t MIRBAXSIM_GetDACOutput(uint32_t board, uint32_t channel,
                                                 uint16_t *pCounts) {
  return WithBoard(board, [&](Board &found) -> uint32_t {
    if (!pCounts) return ERROR_INVALID_PARAMETER;
    auto lock = found.Lock();
    return DacGetOutput(found, channel, *pCounts);
  });
}

MIRBAXSIM_EXPORT uint32_t MIRBAXSIM_WriteBulkIn(uint32_t board, uint32_t pipe, const void *data,
                                                uint32_t size) {
  return WithBoard(board, [&](Board &found) -> uint32_t {
    // Pipe numbers above 0xFF are refused instead of being truncated; for example, 0x181 would
    // otherwise become pipe 0x81.
    BulkInPipe *in = pipe <= 0xFF ? found.InPipe(static_cast<uint8_t>(pipe)) : nullptr;
    if (!in || (!data && size > 0)) return ERROR_INVALID_PARAMETER;
    // The pipe is used without taking the board's lock here.
    in->Queue(std::span(static_cast<const uint8_t *>(data), size));
    return ERROR_SUCCESS;
  });
}

MIRBAXSIM_EXPORT uint32_t MIRBAXSIM_ReadBulkOut(uint32_t board, uint32_t pipe, void *data,
                                                uint32_t *pSize) {
  return WithBoard(board, [&](Board &found) -> uint32_t {
    BulkOutPipe *out = pipe <= 0xFF ? found.OutPipe(static_cast<uint8_t>(pipe)) : nullptr;
    if (!out || !pSize || (!data && *pSize > 0)) return ERROR_INVALID_PARAMETER;
    std::size_t recorded = 0;
    // TakeRecord is given the caller's room and sets recorded to the record's size; when it
    // returns nothing, *pSize still gets that size and 122 is returned.
    std::optional<std::vector<uint8_t>> taken = out->TakeRecord(*pSize, recorded);
    *pSize = static_cast<uint32_t>(recorded);
    if (!taken) return ERROR_INSUFFICIENT_BUFFER;
    // An empty record copies nothing and succeeds with *pSize at 0.
    if (!taken->empty()) std::memcpy(data, taken->data(), taken->size());
    return ERROR_SUCCESS;
  });
}

MIRBAXSIM_EXPORT uint32_t MIRBAXSIM_ReadDACWaveform(uint32_t board, MIRBAXSIM_DACPoint *points,
                                                    uint32_t *pCount) {
  return WithBoard(board, [&](Board &found) -> uint32_t {
    if (!pCount || (!points && *pCount > 0)) return ERROR_INVALID_PARAMETER;
    // The buffer is allocated before the lock is taken, sized to the caller's count.
    std::vector<DacPlayedPoint> taken(*pCount);
    std::size_t count = 0, waiting = 0;
    {
      auto lock = found.Lock();
      // Asking for less than all: take nothing, tell the count.
      std::size_t dummy = 0;
      // Given an empty span, the call takes nothing and only reports how many points are waiting,
      // or its own error code.
      if (const uint32_t result = DacTakePlayed(found, {}, dummy, waiting)) return result;
      // For example, with 10 points waiting and *pCount 4, *pCount becomes 10, 122 is returned,
      // and no point is taken.
      if (waiting > *pCount) {
        *pCount = static_cast<uint32_t>(waiting);
        return ERROR_INSUFFICIENT_BUFFER;
      }
      // The second call runs in the same lock hold as the check above, and fills taken while
      // setting count.
      DacTakePlayed(found, taken, count, waiting);
    }
    // Converting into the caller's array happens after the lock is released.
    for (std::size_t i = 0; i < count; ++i)
      points[i] = {taken[i].seconds, taken[i].channel, taken[i].counts, 0};
    *pCount = static_cast<uint32_t>(count);
    return ERROR_SUCCESS;
  });
}
