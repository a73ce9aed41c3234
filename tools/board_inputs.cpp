#include "board_inputs.h"

#include "platform/common/product_facts.h"

namespace mirbax::tool {

std::optional<AnalogInputs> AnalogInputsOf(uint32_t pid) {
  const platform::TProductFacts facts = platform::ProductFactsOf(pid);
  if (facts.bADCDIOStream) return AnalogInputs{facts.ADCMUXChannels, 0, true};
  if (facts.bADCBulk) return AnalogInputs{facts.ADCMUXChannels, facts.RangeShift, false};
  return std::nullopt;
}

}  // namespace mirbax::tool
