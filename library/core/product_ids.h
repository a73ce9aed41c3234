// The product IDs the product-ID table knows, as inclusive ranges in the
// table's order (a board of any other ID links with no capabilities).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace mirbax {

std::vector<std::pair<uint32_t, uint32_t>> KnownProductIdRanges();

}  // namespace mirbax
