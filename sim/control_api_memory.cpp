// The control API: direct access to the board memory regions.
#include <cstring>

#include "mirbax_sim.h"
#include "sim/control_api_support.h"

using namespace mirbax;
using namespace mirbax::sim;

namespace {

// Finds the region and range a Poke or Peek works on; 0 or the error.
uint32_t Locate(Board &board, const char *name, uint32_t address, uint32_t size, const void *data,
                const Region *&region, std::span<uint8_t> &range) {
  // Null data is accepted only for a zero-length access.
  if (!name || (!data && size > 0)) return ERROR_INVALID_PARAMETER;
  region = board.regions().Find(name);
  if (!region) return ERROR_INVALID_PARAMETER;
  const std::size_t regionSize = region->bytes.size();
  // Compares size against the room left instead of computing address + size, which could wrap in
  // 32 bits; for example, in a 256-byte region, address 250 with size 10 fails because 10 > 6,
  // while address 256 with size 0 passes as an empty range.
  if (address > regionSize || size > regionSize - address) return ERROR_INVALID_PARAMETER;
  range = region->bytes.subspan(address, size);
  return ERROR_SUCCESS;
}

}  // namespace

MIRBAXSIM_EXPORT uint32_t MIRBAXSIM_Poke(uint32_t board, const char *regionName, uint32_t address,
                                         const void *data, uint32_t size) {
  return WithBoard(board, [&](Board &found) -> uint32_t {
    const Region *region = nullptr;
    std::span<uint8_t> range;
    if (uint32_t error = Locate(found, regionName, address, size, data, region, range))
      return error;
    // The region and range are found before the lock is taken; only the copy and the hook run
    // under it.
    auto lock = found.Lock();
    if (size > 0) std::memcpy(range.data(), data, size);
    // The region's afterWrite hook runs under the same lock, so the board sees the new bytes
    // together with their address and length.
    if (region->afterWrite) region->afterWrite(found, address, size);
    return ERROR_SUCCESS;
  });
}

MIRBAXSIM_EXPORT uint32_t MIRBAXSIM_Peek(uint32_t board, const char *regionName, uint32_t address,
                                         void *data, uint32_t size) {
  return WithBoard(board, [&](Board &found) -> uint32_t {
    const Region *region = nullptr;
    std::span<uint8_t> range;
    if (uint32_t error = Locate(found, regionName, address, size, data, region, range))
      return error;
    auto lock = found.Lock();
    // A zero size copies nothing but still succeeds.
    if (size > 0) std::memcpy(data, range.data(), size);
    return ERROR_SUCCESS;
  });
}
