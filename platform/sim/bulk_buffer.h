// The caller's buffer of a bulk transfer, checked as a driver checks it.
//
// A real driver probes and locks the pages of the caller's buffer before the
// transfer starts, so a buffer it could not read (OUT) or fill (IN) fails the
// call with ERROR_NOACCESS (998) before any data moves; a null buffer with a
// size is such a buffer.  The simulated driver probes the pages the same way
// (shared/safe_memory.h) and then lets the pipe use the buffer
// directly: the probe is one byte per page, where a guarded copy of every
// transfer would cost as much as the transfer itself.  Probing an IN buffer
// writes a zero byte into each of its pages, which the transfer overwrites
// anyway.  Only a caller that unmaps its buffer during the transfer (as it
// could free a buffer it lent to a real driver) can make the pipe fault.
#pragma once

#include <cstdint>

#include "platform/sim/handle_table.h"
#include "shared/result_codes.h"
#include "shared/safe_memory.h"

namespace mirbax::platform::sim_backend {

// True when the transfer may use the buffer; otherwise false with the last
// error 998.
inline bool UsableBulkBuffer(bool in, const void *buffer, uint32_t size) {
  const bool usable = in ? ProbeWritable(const_cast<void *>(buffer), size)
                         : ProbeReadable(buffer, size);
  return usable || Fail(ERROR_NOACCESS);
}

}  // namespace mirbax::platform::sim_backend
