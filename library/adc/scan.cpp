// Immediate and scan reads.  ADC_GetScan_Inner serves the three kinds of
// analog boards: bulk boards run a one-block acquisition of their configured
// channel range, the DIO-stream board reads a block of its stream, and
// boards with immediate inputs only read them with one control request.
#include "adc/scan.h"

#include <mirbax.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>

#include "adc/adc_codes.h"
#include "adc/adc_config.h"
#include "adc/bulk_acquire.h"
#include "core/caller_memory.h"
#include "core/frame.h"
#include "core/transport.h"
#include "shared/config_block.h"
#include "shared/counts_to_volts.h"

namespace mirbax {

namespace {

// Conversions per channel that one DIO-stream read delivers.
constexpr uint32_t ADCDIOOversample = 128;
constexpr uint32_t kDIORecordBytes = 8;
// The exported scan functions' scratch block: room for any block.
constexpr std::size_t kScratchBytes = 22;
// A channel number fits in 8 bits: output arrays of the library's own are
// this long, whatever the board.
constexpr std::size_t kMaxChannels = 256;

// The default quiet NaN with the sign bit set (bits FFF8 0000 0000 0000).
double NegativeQuietNaN() { return -std::numeric_limits<double>::quiet_NaN(); }

}  // namespace

// Runs on its own thread during a triggered scan. If TimeoutMS passes without Stop, it sends the
// immediate request to start the scan by software. BulkScan's blocking bulk read then gets its
// samples, and the flag tells BulkScan to report ERROR_TIMEOUT.
void TTimeoutTriggerThread::Execute() {
  // Cleared first, so the flag is true only when this run has sent the forced start.
  bTimeout.store(false);
  // The limit is measured on the monotonic clock; the wait ends early when
  // the scan's read has finished and the thread is asked to stop.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMS);
  while (!Terminated()) {
    const auto now = std::chrono::steady_clock::now();
    if (now > deadline) break;
    // The extra millisecond makes the wait outlast the deadline, so the next pass sees now past
    // the deadline and breaks instead of spinning on a zero-length wait.
    stop_.WaitFor(deadline - now + std::chrono::milliseconds(1));
  }
  // A Stop that lands after the deadline but before this test still prevents the forced start.
  if (Terminated()) return;
  ::GenericVendorWrite(uint32_t(DI), VRQ_ADC_IMMEDIATE, 0, 0, 0, nullptr);
  bTimeout.store(true);
}

// Example: start 14, end 1, 16 mux inputs gives 14, 15, 0, 1. When end lies below start and
// muxChannels does not exceed start, the list is empty.
std::vector<uint32_t> ScanChannelList(uint32_t startChannel, uint32_t endChannel,
                                      uint32_t muxChannels) {
  std::vector<uint32_t> channels;
  if (endChannel >= startChannel) {
    for (uint32_t ch = startChannel; ch <= endChannel; ++ch) channels.push_back(ch);
  } else if (muxChannels > startChannel) {
    for (uint32_t ch = startChannel; ch < muxChannels; ++ch) channels.push_back(ch);
    for (uint32_t ch = 0; ch <= endChannel; ++ch) channels.push_back(ch);
  }
  return channels;
}

// Samples lie channel-major in blocks of oversample + 1. With oversample 3, channel i owns samples
// 4i to 4i+3: the first is dropped and the other three are summed, with conversions 3. The loop
// stops at the first block that does not fit, so fewer readings than channels can come back.
std::vector<ChannelReading> ScanReadings(std::span<const uint16_t> samples,
                                         std::span<const uint32_t> channels, uint32_t oversample) {
  std::vector<ChannelReading> readings;
  readings.reserve(channels.size());
  const std::size_t perChannel = oversample + 1;
  for (std::size_t i = 0; i < channels.size(); ++i) {
    const std::size_t first = i * perChannel;
    if (first + perChannel > samples.size()) break;
    if (oversample == 0) {
      readings.push_back({channels[i], double(samples[first]), 1});
      continue;
    }
    double sum = 0;
    for (std::size_t k = 1; k <= oversample; ++k) sum += samples[first + k];
    readings.push_back({channels[i], sum, oversample});
  }
  return readings;
}

// Control value 3 starts the stream before the reads, and value 0 stops it afterwards.
uint32_t BlockingADCDIORead(uint32_t DeviceIndex, uint8_t *pData, uint32_t DataBytes) {
  if (const uint32_t result = VendorRequestWrite(DeviceIndex, VRQ_BC_CONTROL, 3, 0, 0, nullptr))
    return result;
  uint32_t result = ERROR_SUCCESS;
  const std::shared_ptr<TLink> link = CallLinkOf(DeviceIndex);
  if (!link) return NoLinkCode(Dev[DeviceIndex]);
  const uint32_t blockSize = link->StreamingBlockSize;
  std::vector<uint8_t> tail;  // takes a read larger than the room left
  while (DataBytes > 0) {
    // Never less than MinBlock, so the tail of a short request is read into `tail`, and only the
    // bytes still wanted are copied to pData.
    const uint32_t request = std::max(std::min(DataBytes, blockSize), MinBlock);
    uint8_t *target = pData;
    if (request > DataBytes) {
      tail.resize(request);
      target = tail.data();
    }
    uint32_t transferred = 0;
    result = BulkPipeTransfer(DeviceIndex, kTargetPipe, target, request, transferred);
    if (result != ERROR_SUCCESS) break;
    // Clamped so a transfer larger than the room left cannot wrap the unsigned DataBytes.
    transferred = std::min(transferred, DataBytes);
    if (target != pData) std::copy_n(tail.data(), transferred, pData);
    pData += transferred;
    DataBytes -= transferred;
  }
  // Sent on success and on failure alike; its own code is dropped so the read's result is
  // returned.
  VendorRequestWrite(DeviceIndex, VRQ_BC_CONTROL, 0, 0, 0, nullptr);
  return result;
}

namespace {

// Reads the device's block, sets its start mode, and fits the oversample to the scan size. Then it
// writes the block back, arms the board for `samples` samples, starts the scan (by software or
// through the time-out thread) and reads 2 bytes per sample from the bulk pipe.
uint32_t BulkScan(uint32_t di, const TCapabilities &caps, std::span<uint8_t> Config,
                  std::vector<uint16_t> &ADBuf, uint8_t &StartChannel, uint8_t &EndChannel,
                  int32_t TimeoutMS) {
  uint32_t L = uint32_t(Config.size());
  if (const uint32_t result = ::ADC_GetConfig(di, Config.data(), &L)) return result;
  uint8_t &startMode = Config[kStartModeOffset];
  // With a time-out, the configured start sources stay and the scan bit is added. Without one, the
  // counter and external start bits are cleared so only the software start below can begin the
  // scan.
  startMode = TimeoutMS != 0 ? uint8_t(startMode | kStartScan)
                             : uint8_t((startMode & ~(kStartCounter | kStartExternal)) | kStartScan);
  const ScanLimits limits = ScanLimitsOf(Config, L >= kWideBlockBytes);
  StartChannel = uint8_t(limits.start);
  EndChannel = uint8_t(limits.end);
  const uint32_t channels =
      uint32_t(ScanChannelList(limits.start, limits.end, caps.ADCMUXChannels).size());
  uint8_t &oversample = Config[kOversampleOffset];
  // Raised to at least 1, so each channel has a discarded first conversion and at least one kept
  // one.
  if (oversample == 0) oversample = 1;
  // With 16 channels the oversample becomes kMaxScanSamples / 16 - 1, which keeps 16 × (oversample
  // + 1) within the limit. An empty channel list gives 0 samples and never reaches the division.
  if (channels * (oversample + 1u) > kMaxScanSamples)
    oversample = uint8_t(kMaxScanSamples / channels - 1);
  const uint32_t samples = channels * (oversample + 1u);
  ADBuf.assign(samples, 0);

  if (const uint32_t result = ::ADC_SetConfig(di, Config.data(), &L)) return result;
  if (const uint32_t result = ::GenericVendorWrite(di, VRQ_BC_CONTROL, 0, uint16_t(samples),
                                                   sizeof kArmBlockRecord, kArmBlockRecord))
    return result;

  std::unique_ptr<TTimeoutTriggerThread> trigger;
  if (TimeoutMS != 0) {
    trigger = std::make_unique<TTimeoutTriggerThread>();
    trigger->DI = int32_t(di);
    trigger->TimeoutMS = TimeoutMS;
    trigger->Start();
  } else {
    uint16_t ignored = 0;  // ADBuf may be empty; the start only needs a target
    // The start's outcome is not checked, but for one refusal: an
    // acquisition that started meanwhile (4) owns the pipe, and no scan
    // will come.  A start that failed otherwise shows in the read.
    if (::ADC_GetImmediate(di, 0, &ignored) == ERROR_TOO_MANY_OPEN_FILES)
      return ERROR_TOO_MANY_OPEN_FILES;
  }

  uint32_t result = ERROR_SUCCESS;
  auto *target = reinterpret_cast<uint8_t *>(ADBuf.data());
  uint32_t bytesLeft = 2 * samples;
  while (bytesLeft > 0) {
    uint32_t transferred = 0;
    result = ::AWU_GenericBulkIn(di, kTargetPipe, target, bytesLeft, &transferred);
    if (result != ERROR_SUCCESS) break;
    transferred = std::min(transferred, bytesLeft);
    target += transferred;
    bytesLeft -= transferred;
  }
  // Stopped and joined before bTimeout is read, so the flag is final. A forced start is reported
  // as ERROR_TIMEOUT only when the read itself succeeded; the samples are still in ADBuf.
  if (trigger) {
    trigger->Stop();
    trigger->Join();
    if (result == ERROR_SUCCESS && trigger->bTimeout.load()) result = ERROR_TIMEOUT;
  }
  return result;
}

// Reads 128 records of 8 bytes. Bytes 0-1 of each record (low byte first) become channel 0 and
// bytes 2-3 become channel 1, laid out channel-major. The oversample byte is set to 127, so
// ScanReadings takes each channel's 128 samples as one block, drops the first and sums 127.
uint32_t DIOStreamScan(uint32_t di, const TCapabilities &caps, std::span<uint8_t> Config,
                       std::vector<uint16_t> &ADBuf, uint8_t &StartChannel, uint8_t &EndChannel) {
  std::array<uint8_t, ADCDIOOversample * kDIORecordBytes> records{};
  if (const uint32_t result = BlockingADCDIORead(di, records.data(), uint32_t(records.size())))
    return result;
  StartChannel = 0;
  EndChannel = 1;
  // Zeroed first, so bytes that ADC_GetConfig does not fill (its result is not checked) read as 0.
  std::fill(Config.begin(), Config.end(), 0);
  uint32_t L = caps.ConfigBytes;
  ::ADC_GetConfig(di, Config.data(), &L);
  Config[kOversampleOffset] = ADCDIOOversample - 1;
  ADBuf.assign(2 * ADCDIOOversample, 0);
  for (uint32_t i = 0; i < ADCDIOOversample; ++i) {
    const uint8_t *record = &records[i * kDIORecordBytes];
    ADBuf[i] = uint16_t(record[0] | record[1] << 8);
    ADBuf[ADCDIOOversample + i] = uint16_t(record[2] | record[3] << 8);
  }
  return ERROR_SUCCESS;
}

// One control read returns ImmADCs counts. The oversample byte is left at 0, so each sample is a
// reading as it stands; StoreVolts recognises this case by that 0 and uses kImmediateRangeByte.
uint32_t ImmediateScan(uint32_t di, const TCapabilities &caps, std::span<uint8_t> Config,
                       std::vector<uint16_t> &ADBuf, uint8_t &StartChannel, uint8_t &EndChannel) {
  if (caps.ImmADCs == 0) return ERROR_BAD_TOKEN_TYPE;
  ADBuf.assign(caps.ImmADCs, 0);
  uint32_t size = caps.ImmADCs * 2;
  const uint32_t result = ::GenericVendorRead(di, VRQ_ADC_IMMEDIATE, 0, 0, &size, ADBuf.data());
  StartChannel = 0;
  EndChannel = uint8_t(caps.ImmADCs - 1);
  std::fill_n(Config.begin(), std::min<std::size_t>(kRangeBytes, Config.size()),
              kImmediateRangeByte);
  Config[kOversampleOffset] = 0;
  return result;
}

}  // namespace

uint32_t ADC_GetScan_Inner(uint32_t &DeviceIndex, const TCapabilities &caps,
                           std::span<uint8_t> Config, std::vector<uint16_t> &ADBuf,
                           uint8_t &StartChannel, uint8_t &EndChannel, int32_t TimeoutMS) {
  // A scan reads the pipe an acquisition streams on: one at a time.
  if (caps.bADCBulk || caps.bADCDIOStream) {
    const std::shared_ptr<TLink> link = CallLinkOf(DeviceIndex);
    if (!link) return NoLinkCode(Dev[DeviceIndex]);
    // A running acquisition owns the pipe, so the scan is refused with ERROR_TOO_MANY_OPEN_FILES.
    if (AcquisitionRunning(*link)) return ERROR_TOO_MANY_OPEN_FILES;
  }
  if (caps.bADCBulk)
    return BulkScan(DeviceIndex, caps, Config, ADBuf, StartChannel, EndChannel, TimeoutMS);
  if (caps.bADCDIOStream)
    return DIOStreamScan(DeviceIndex, caps, Config, ADBuf, StartChannel, EndChannel);
  return ImmediateScan(DeviceIndex, caps, Config, ADBuf, StartChannel, EndChannel);
}

namespace {

// One scan's readings, with the scratch block the engine left.
struct ScanResult {
  uint32_t code = ERROR_SUCCESS;
  std::array<uint8_t, kScratchBytes> config{};
  std::vector<ChannelReading> readings;
};

// ERROR_TIMEOUT still yields readings, because a forced scan delivered its samples. Any other
// failure returns with no readings.
ScanResult RunScan(uint32_t di, const TCapabilities &caps, int32_t TimeoutMS) {
  ScanResult scan;
  std::vector<uint16_t> samples;
  uint8_t start = 0, end = 0;
  scan.code = ADC_GetScan_Inner(di, caps, scan.config, samples, start, end, TimeoutMS);
  if (scan.code != ERROR_SUCCESS && scan.code != ERROR_TIMEOUT) return scan;
  const std::vector<uint32_t> channels = ScanChannelList(start, end, caps.ADCMUXChannels);
  scan.readings = ScanReadings(samples, channels, scan.config[kOversampleOffset]);
  return scan;
}

// Each reading is written at pBuf + channel number, not at its place in the scan. The mean is
// rounded to the nearest count: a sum of 301 over 3 conversions gives 100.33, which becomes 100.
// Conversions is at least 1 in every reading, so the division is defined.
uint32_t StoreCounts(const ScanResult &scan, uint16_t *pBuf) {
  for (const ChannelReading &reading : scan.readings) {
    const double mean = reading.countSum / reading.conversions;
    WriteCaller(pBuf + reading.channel, uint16_t(std::nearbyint(mean)));
  }
  return scan.code;
}

uint32_t StoreVolts(const ScanResult &scan, const TCapabilities &caps, double *pBuf,
                    bool postScale) {
  // Only ImmediateScan leaves the oversample at 0: BulkScan raises 0 to 1, and DIOStreamScan sets
  // 127.
  const bool immediate = scan.config[kOversampleOffset] == 0;
  for (const ChannelReading &reading : scan.readings) {
    const uint8_t range = immediate
                              ? kImmediateRangeByte
                              : scan.config[RangeByteIndex(reading.channel, caps.RangeShift)];
    double volts = CountsToVolts(reading.countSum, reading.conversions, range);
    // ADC_GetScanV asks for the post-scale, while ADC_GetTrigScanV and the calibration reference
    // do not.
    if (postScale && caps.ImmADCPostScale != 1.0) volts *= caps.ImmADCPostScale;
    WriteCaller(pBuf + reading.channel, volts);
  }
  return scan.code;
}

}  // namespace

}  // namespace mirbax

using namespace mirbax;

// Timeout 0 means a software-started scan, with no time-out thread.
MIRBAX_EXPORT uint32_t ADC_GetScan(uint32_t DeviceIndex, uint16_t *pBuf) {
  return WithOpenDevice(DeviceIndex, [&](uint32_t di, TLink &link) -> uint32_t {
    const ScanResult scan = RunScan(di, *link.Caps(), 0);
    if (scan.code != ERROR_SUCCESS) return scan.code;
    return StoreCounts(scan, pBuf);
  });
}

MIRBAX_EXPORT uint32_t ADC_GetScanV(uint32_t DeviceIndex, double *pBuf) {
  return WithOpenDevice(DeviceIndex, [&](uint32_t di, TLink &link) -> uint32_t {
    const std::shared_ptr<const TCapabilities> caps = link.Caps();
    const ScanResult scan = RunScan(di, *caps, 0);
    if (scan.code != ERROR_SUCCESS) return scan.code;
    return StoreVolts(scan, *caps, pBuf, true);
  });
}

// A non-positive limit becomes 1 ms, so the scan is forced almost at once. On ERROR_TIMEOUT this
// variant stores nothing, unlike ADC_GetTrigScanV.
MIRBAX_EXPORT uint32_t ADC_GetTrigScan(uint32_t DeviceIndex, uint16_t *pBuf, int32_t TimeoutMS) {
  return WithOpenDevice(DeviceIndex, [&](uint32_t di, TLink &link) -> uint32_t {
    const ScanResult scan = RunScan(di, *link.Caps(), TimeoutMS <= 0 ? 1 : TimeoutMS);
    if (scan.code != ERROR_SUCCESS) return scan.code;
    return StoreCounts(scan, pBuf);
  });
}

MIRBAX_EXPORT uint32_t ADC_GetTrigScanV(uint32_t DeviceIndex, double *pBuf, int32_t TimeoutMS) {
  return WithOpenDevice(DeviceIndex, [&](uint32_t di, TLink &link) -> uint32_t {
    const std::shared_ptr<const TCapabilities> caps = link.Caps();
    const ScanResult scan = RunScan(di, *caps, TimeoutMS <= 0 ? 1 : TimeoutMS);
    // ERROR_TIMEOUT passes through here: the readings are stored and the caller still receives
    // ERROR_TIMEOUT.
    if (scan.code != ERROR_SUCCESS && scan.code != ERROR_TIMEOUT) return scan.code;
    return StoreVolts(scan, *caps, pBuf, false);
  });
}

MIRBAX_EXPORT uint32_t ADC_GetChannelV(uint32_t DeviceIndex, uint32_t ChannelIndex, double *pBuf) {
  return WithOpenDevice(DeviceIndex, [&](uint32_t di, TLink &link) -> uint32_t {
    const std::shared_ptr<const TCapabilities> caps = link.Caps();
    const uint32_t channels =
        (caps->bADCBulk || caps->bADCDIOStream) ? caps->ADCMUXChannels : caps->ImmADCs;
    if (channels == 0) return ERROR_BAD_TOKEN_TYPE;
    if (ChannelIndex >= channels) return ERROR_INVALID_INDEX;
    // At least 256 entries, because the scan writes at the channel number, which can reach 255.
    // NaN marks channels the configured scan does not cover, so such a channel reads back as NaN.
    std::vector<double> volts(std::max<std::size_t>(channels, kMaxChannels), NegativeQuietNaN());
    if (const uint32_t result = ::ADC_GetScanV(di, volts.data())) return result;
    WriteCaller(pBuf, volts[ChannelIndex]);
    return ERROR_SUCCESS;
  });
}

// Replaces the block with one that keeps only byte 0 and selects a calibration source. It scans
// channel 0 with oversample 255, then writes the old block back on both the normal and the
// exception path. The results of the block writes are not checked.
MIRBAX_EXPORT uint32_t ADC_GetCalRefV(uint32_t DeviceIndex, uint32_t CalRefIndex, double *pRef) {
  return WithOpenDevice(DeviceIndex, [&](uint32_t di, TLink &link) -> uint32_t {
    const std::shared_ptr<const TCapabilities> caps = link.Caps();
    if (!caps->bADCBulk || caps->ConfigBytes < 20) return ERROR_BAD_TOKEN_TYPE;
    std::vector<uint8_t> oldBlock(caps->ConfigBytes);
    if (const uint32_t result = ReadConfigBlock(di, oldBlock)) return result;
    std::vector<uint8_t> block(caps->ConfigBytes, 0);
    block[0] = oldBlock[0];
    const bool bipolar = (block[0] & 0x01) != 0;
    if (CalRefIndex == 0) {
      // Bit 0 of byte 0 picks the bipolar code of each reference: 5 or 7 instead of 1 or 3.
      block[kCalModeOffset] = bipolar ? 5 : 1;
    } else if (CalRefIndex == 1) {
      block[kCalModeOffset] = bipolar ? 7 : 3;
    } else {
      return ERROR_INVALID_INDEX;
    }
    block[kOversampleOffset] = 255;
    WriteConfigBlock(di, block);  // scan limits 0-0: channel 0 only
    const std::size_t inputs = caps->ADCMUXChannels;
    std::vector<double> volts(std::max<std::size_t>(inputs, kMaxChannels), 0.0);
    uint32_t result;
    try {
      result = ::ADC_GetScanV(di, volts.data());
    } catch (...) {
      WriteConfigBlock(di, oldBlock);
      throw;
    }
    WriteConfigBlock(di, oldBlock);
    if (result == ERROR_SUCCESS) WriteCaller(pRef, volts[0]);
    return result;
  });
}

// Writes 0 to the caller's word before any request, so a bad pBuf fails with no effect on the
// board. BulkScan calls this to start a software scan and treats its ERROR_TOO_MANY_OPEN_FILES as
// a running acquisition.
MIRBAX_EXPORT uint32_t ADC_GetImmediate(uint32_t DeviceIndex, uint32_t Channel, uint16_t *pBuf) {
  return WithOpenDevice(DeviceIndex, [&](uint32_t di, TLink &link) -> uint32_t {
    if (!link.Caps()->bADCBulk) return ERROR_BAD_TOKEN_TYPE;
    if (AcquisitionRunning(link)) return ERROR_TOO_MANY_OPEN_FILES;
    const uint16_t zero = 0;
    if (const uint32_t fault = CopyToCaller(pBuf, &zero, sizeof zero)) return fault;
    return ::GenericVendorWrite(di, VRQ_ADC_IMMEDIATE, 0, uint16_t(Channel), 0, nullptr);
  });
}
