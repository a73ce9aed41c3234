// Helpers shared by the files of the control API (mirbax_sim.h).
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "shared/result_codes.h"
#include "sim/board.h"
#include "sim/bus.h"

// The control API is exported from libmirbax-sim.so (mirbax-sim.dll); the
// build hides every other symbol.
#if defined(_WIN32)
#define MIRBAXSIM_EXPORT extern "C" __declspec(dllexport)
#else
#define MIRBAXSIM_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace mirbax::sim {

// Runs one control-API call: no exception crosses the C interface.
template <typename Call>
uint32_t Guarded(Call call) noexcept {
  try {
    return call();
  } catch (const std::bad_alloc &) {
    return ERROR_NOT_ENOUGH_MEMORY;
  } catch (...) {
    return ERROR_INTERNAL_ERROR;
  }
}

// Runs `call(Board &)` on a known board, or gives 2.
template <typename Call>
uint32_t WithBoard(uint32_t board, Call call) noexcept {
  return Guarded([&]() -> uint32_t {
    std::shared_ptr<Board> found = Bus::Instance().Find(board);
    if (!found) return ERROR_FILE_NOT_FOUND;
    return call(*found);
  });
}

// Copies `text` and a terminating NUL to `out`, which has room for *pSize
// bytes; *pSize gets the bytes stored, or the bytes needed with 122.
inline uint32_t CopyText(const std::string &text, char *out, uint32_t *pSize) {
  if (!pSize) return ERROR_INVALID_PARAMETER;
  const auto needed = static_cast<uint32_t>(text.size() + 1);
  if (*pSize < needed) {
    *pSize = needed;
    return ERROR_INSUFFICIENT_BUFFER;
  }
  if (!out) return ERROR_INVALID_PARAMETER;
  text.copy(out, text.size());
  out[text.size()] = '\0';
  *pSize = needed;
  return ERROR_SUCCESS;
}

}  // namespace mirbax::sim
