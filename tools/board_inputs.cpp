#include "board_inputs.h"

namespace mirbax::tool {

std::optional<AnalogInputs> AnalogInputsOf(uint32_t pid) {
  if (pid == 0x8180) return AnalogInputs{2, 0, true};
  // The 16-input, 64-input and multiplexer rows; bit 8 marks the variants
  // that also have analog outputs, with the same inputs.
  const uint32_t base = pid & ~0x0100u;
  if ((base >= 0x8040 && base <= 0x8044) || base == 0x805F) return AnalogInputs{16, 0, false};
  if (base >= 0x8045 && base <= 0x8049) return AnalogInputs{64, 2, false};
  // 32 inputs per group of five IDs from 0x804A.
  if (base >= 0x804A && base <= 0x805E)
    return AnalogInputs{32 * ((base - 0x804A) / 5 + 1), 3, false};
  return std::nullopt;
}

}  // namespace mirbax::tool
