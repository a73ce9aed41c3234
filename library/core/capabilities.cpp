/*
 * Builds a board's capability snapshot from its product-facts row, replacing zero digital control
 * bits with DIOBytes.
 */
#include "core/capabilities.h"

namespace mirbax {

std::shared_ptr<const TCapabilities> MakeCapabilities(uint32_t pid) {
  auto caps = std::make_shared<TCapabilities>();
  static_cast<TProductFacts &>(*caps) = ProductFactsOf(pid);
  if (caps->DIOConfigBits == 0) caps->DIOConfigBits = caps->DIOBytes;
  return caps;
}

}  // namespace mirbax
