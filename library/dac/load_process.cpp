// Load-and-process output: the whole waveform in one call.
#include "dac/dac_state.h"
#include "dac/load_process.h"

#include <vector>

#include "core/caller_memory.h"
#include "core/frame.h"
#include "core/transport.h"
#include "dac/dac_kinds.h"
#include "dac/waveform.h"
#include "dio/dio_stream.h"
#include "shared/oscillator_clock.h"

namespace mirbax {

namespace {

constexpr uint32_t kMaxLoadSamples = 131071;  // the waveform memory of a bDACStream board
constexpr uint32_t BlockSamples = 15872;      // samples per bulk transfer (31744 bytes)

// Opens the digital stream for writing, sets only its write clock, sends every sample, then closes
// it; a failed clock closes the stream this call opened, and a failed send has closed it already.
uint32_t PlayThroughDigitalStream(uint32_t DeviceIndex, TLink &link, double &ClockHz,
                                  uint32_t Samples, const uint16_t *pSampleData) {
  // An open digital stream is refused, not reused: this call opens and closes its own.
  if (StreamIsOpen(link)) return ERROR_TOO_MANY_OPEN_FILES;
  const uint16_t WriteOctDac = OctDacFromFreq(ClockHz);  // before anything is sent
  if (const uint32_t result = StreamOpen(DeviceIndex, link, false)) return result;
  if (const uint32_t result = SendStreamClocks(DeviceIndex, 0, WriteOctDac, 0)) {
    StreamClose(link);
    return result;
  }
  if (const uint32_t result = SendThroughDigitalStream(DeviceIndex, link, Samples, pSampleData))
    return result;  // the digital stream is closed already
  return StreamClose(link);
}

// DACsUsed is 1 for the one frame of the load and has its value again after,
// whatever the frame gives.
class SingleChannelFrame {
 public:
  // The count in force is saved first, so the destructor can put it back after the one-channel
  // frame.
  explicit SingleChannelFrame(TLink &link)
      : dac_(DACStateOf(link)), saved_(dac_->DACsUsed) {
    dac_->DACsUsed = 1;
  }
  ~SingleChannelFrame() { dac_->DACsUsed = saved_; }
  SingleChannelFrame(const SingleChannelFrame &) = delete;
  SingleChannelFrame &operator=(const SingleChannelFrame &) = delete;

 private:
  const std::shared_ptr<TDACState> dac_;
  // Read once at construction: a count another thread sets during the load is overwritten when the
  // frame ends.
  const int32_t saved_;
};

// Opens a slow-waveform output at ClockHz, sends all samples as one single-channel frame, then
// closes with the end marked; the close runs even after a failed frame, whose error is reported
// ahead of the close's.
uint32_t PlaySlowWave(uint32_t DeviceIndex, TLink &link, double &ClockHz, uint32_t Samples,
                      const uint16_t *pSampleData) {
  if (const uint32_t result = OutputOpen(DeviceIndex, link, ClockHz)) return result;
  uint32_t frameResult;
  {
    // Scoped so the count is restored before the close runs.
    const SingleChannelFrame oneChannel(link);
    frameResult = OutputFrameRaw(DeviceIndex, link, Samples, pSampleData);
  }
  const uint32_t closeResult = OutputClose(DeviceIndex, link, true);
  return frameResult != ERROR_SUCCESS ? frameResult : closeResult;
}

// The samples are copied whole before the board is touched, so an unreadable buffer fails with
// nothing prepared; preparing sets the divisor, which rounds ClockHz to the rate obtained, and the
// output is not started here.
uint32_t LoadWaveformMemory(uint32_t DeviceIndex, TLink &link, double &ClockHz,
                            uint32_t Samples, const uint16_t *pSampleData) {
  if (Samples > kMaxLoadSamples) return ERROR_OUTOFMEMORY;
  std::vector<uint16_t> samples(Samples);
  if (const uint32_t result =
          CopyFromCaller(samples.data(), pSampleData, samples.size() * sizeof(uint16_t)))
    return result;
  if (const uint32_t result = PrepareWaveformFIFO(DeviceIndex, link, ClockHz)) return result;

  uint16_t *position = samples.data();
  uint32_t remaining = Samples;
  uint32_t sent = 0;
  // Strictly greater, so a last whole block goes out in the final call: 40000 samples send two
  // blocks of 31744 bytes, then 8256 samples as 16512 bytes; zero samples make one zero-byte
  // transfer.
  while (remaining > BlockSamples) {
    if (const uint32_t result = ::AWU_GenericBulkOut(DeviceIndex, kWaveformPipe, position,
                                                     BlockSamples * 2, &sent))
      return result;
    position += BlockSamples;
    remaining -= BlockSamples;
  }
  // The final transfer's result is the call's result.
  return ::AWU_GenericBulkOut(DeviceIndex, kWaveformPipe, position, remaining * 2, &sent);
}

// OutputLoadProcess for a board whose DACs are fed as `kind` says.
uint32_t LoadProcessAs(TDACKind kind, uint32_t DeviceIndex, TLink &link, double &ClockHz,
                       uint32_t Samples, const uint16_t *pSampleData) {
  // A board with immediate writes only has no load path.
  if (kind == TDACKind::Immediate) return ERROR_BAD_TOKEN_TYPE;
  // Checked again here because OutputProcess and OutputLoadProcess can be called without the
  // exported wrappers.
  if (DACStreamBusy(link)) return ERROR_TOO_MANY_OPEN_FILES;
  // The frame call of these kinds refuses zero samples; refused here,
  // nothing is sent.
  if (Samples == 0 && kind != TDACKind::Waveform) return ERROR_INVALID_PARAMETER;
  // Beyond what one slow-waveform frame can carry (the frame call's 14).
  if (kind == TDACKind::SlowWave && uint64_t(Samples) * 2 > UINT32_MAX) return ERROR_OUTOFMEMORY;
  switch (kind) {
    case TDACKind::DIOStream:
      return PlayThroughDigitalStream(DeviceIndex, link, ClockHz, Samples, pSampleData);
    case TDACKind::SlowWave:
      return PlaySlowWave(DeviceIndex, link, ClockHz, Samples, pSampleData);
    case TDACKind::Waveform:
      return LoadWaveformMemory(DeviceIndex, link, ClockHz, Samples, pSampleData);
    case TDACKind::Immediate: break;
  }
  // Reached only for Immediate, which was refused above.
  return ERROR_BAD_TOKEN_TYPE;
}

}  // namespace

// The kind is read from the link's capabilities on each call; the DAC-through-stream flag wins
// over the others.
uint32_t OutputLoadProcess(uint32_t DeviceIndex, TLink &link, double &ClockHz,
                           uint32_t Samples, const uint16_t *pSampleData) {
  return LoadProcessAs(DACKind(link), DeviceIndex, link, ClockHz, Samples, pSampleData);
}

// A failed load returns its error and nothing is started.
uint32_t OutputProcess(uint32_t DeviceIndex, TLink &link, double &ClockHz,
                       uint32_t Samples, const uint16_t *pSampleData) {
  const TDACKind kind = DACKind(link);
  if (const uint32_t result =
          LoadProcessAs(kind, DeviceIndex, link, ClockHz, Samples, pSampleData))
    return result;
  // The other kinds have played the samples as they were sent.
  if (kind != TDACKind::Waveform) return ERROR_SUCCESS;
  // On a waveform-FIFO board the samples only sit in its memory after the load; this request
  // starts playing them.
  return VendorRequestWrite(DeviceIndex, VRQ_DAC_CONTROL, kDACControlStart, 0, 0, nullptr);
}

}  // namespace mirbax

using namespace mirbax;

namespace {

// Refuses boards without a stream kind and a busy stream before the rate is read, and writes the
// rate back after the operation whether or not it succeeded.
template <typename Operation>
uint32_t WithRate(uint32_t DeviceIndex, double *ClockHz, uint32_t Samples,
                  const uint16_t *pSampleData, Operation operation) {
  return WithOpenDevice(DeviceIndex, [&](uint32_t di, TLink &link) -> uint32_t {
    if (!HasDACStreamKind(link)) return ERROR_BAD_TOKEN_TYPE;
    if (DACStreamBusy(link)) return ERROR_TOO_MANY_OPEN_FILES;
    double hz = ReadCaller(ClockHz);
    WriteCaller(ClockHz, hz);  // writable, so the rate obtained can be reported
    const uint32_t result = operation(di, link, hz, Samples, pSampleData);
    // The operation may have rounded hz, as the FIFO divisor does; that rate is what the caller
    // gets back.
    WriteCaller(ClockHz, hz);
    return result;
  });
}

}  // namespace

// On a waveform-FIFO board the output waits for a start.
MIRBAX_EXPORT uint32_t DACOutputLoadProcess(uint32_t DeviceIndex, double *ClockHz,
                                            uint32_t Samples, const uint16_t *pSampleData) {
  return WithRate(DeviceIndex, ClockHz, Samples, pSampleData, OutputLoadProcess);
}

// Loads, then starts a waveform-FIFO board at once.
MIRBAX_EXPORT uint32_t DACOutputProcess(uint32_t DeviceIndex, double *ClockHz, uint32_t Samples,
                                        const uint16_t *pSampleData) {
  return WithRate(DeviceIndex, ClockHz, Samples, pSampleData, OutputProcess);
}
