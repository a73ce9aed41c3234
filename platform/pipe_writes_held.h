// What a backend holds of an OUT stream (platform.h, BeginPipeStream):
// writes whose calls returned once queued and that have not completed on the
// bus.  They are data the board has not taken, as much as a buffer the
// library still queues, and the waveform queue counts them so.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace mirbax::platform {

// The writes of the stream on `pipe` the backend still holds; 0 for a
// backend whose writes complete before they return, or a handle that names
// no board.
uint32_t PipeWritesHeld(Handle handle, uint8_t pipe);

}  // namespace mirbax::platform
