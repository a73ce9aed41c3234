// Stream marks on the simulated boards: their pipes complete each transfer
// as it is made, so there is nothing to queue ahead and nothing left over.
#include "platform/pipe_writes_held.h"
#include "platform/platform.h"

namespace mirbax::platform {

void BeginPipeStream(Handle, uint8_t) {}

bool EndPipeStream(Handle, uint8_t, std::vector<uint8_t> *) { return true; }

uint32_t PipeWritesHeld(Handle, uint8_t) { return 0; }

}  // namespace mirbax::platform
