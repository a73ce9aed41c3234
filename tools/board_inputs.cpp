/*
 * Reads the product-facts table for a product ID. A digital-stream ADC board gets shift 0 and the
 * stream flag, a bulk ADC board gets its table shift, and any other board gets nullopt.
 */
#include "board_inputs.h"

#include "shared/product_facts.h"

namespace mirbax::tool {

std::optional<AnalogInputs> AnalogInputsOf(uint32_t pid) {
  const mirbax::TProductFacts facts = mirbax::ProductFactsOf(pid);
  if (facts.bADCDIOStream) return AnalogInputs{facts.ADCMUXChannels, 0, true};
  if (facts.bADCBulk) return AnalogInputs{facts.ADCMUXChannels, facts.RangeShift, false};
  return std::nullopt;
}

}  // namespace mirbax::tool
