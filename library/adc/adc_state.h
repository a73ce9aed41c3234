// The ADC family's state of one link: the workers of its acquisitions, the
// ring of a continuous acquisition and the configurations of the fast scans.
//
// Made at the family's first use on a link and ended with the link
// (core/family_state.h): a new link starts with no acquisition and no fast
// scan prepared.  Dropping it ends the callers' buffer writes of a bulk
// acquisition first, then retires every worker.
//
// Locks: the worker and ring slots are guarded slots (any thread reads and
// replaces them); hADCControlMutex makes the busy check and the attachment
// of the workers of one start or end one step (it guards no field: what a
// step reads and replaces are the guarded slots; the functions of a step
// REQUIRE it).  The fast-scan configurations are the calls' own.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/device_table.h"

namespace mirbax {

class TADCWorker;
class TADCContAcqWorker;
class TADCContBufWorker;
class TRingAcqData;

struct TADCState final : TFamilyState {
  static constexpr TFamilySlot kSlot = fsADC;
  explicit TADCState(const TLink &) {}

  TSharedSlot<TADCWorker> ADCWorker;
  TSharedSlot<TADCContAcqWorker> ADCContAcqWorker;
  TSharedSlot<TADCContBufWorker> ADCContBufWorker;
  TSharedSlot<TRingAcqData> pRingAcqData;
  Mutex hADCControlMutex;
  std::vector<uint8_t> FastITConfig, FastITBakConfig;
  std::vector<uint8_t> CSA_FastConfig, CSA_FastBakConfig;

  // A bulk acquisition writes nothing more into its caller's buffer.
  void EndWritesToCallers() override REQUIRES(LinkingMutex());
  void RetireWorkers(TDeviceData &device) override REQUIRES(LinkingMutex());
};

// The ADC state of `link`, made at its first use.
inline std::shared_ptr<TADCState> ADCStateOf(const TLink &link) {
  return link.Family<TADCState>();
}

}  // namespace mirbax
