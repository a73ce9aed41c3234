// The lock of the linking passes over the device table, declared on its own
// so that what it guards can say so without including the table.
#pragma once

#include "core/sync.h"

namespace mirbax {

// One linking or closing pass over the table at a time: an entry holds one
// board, and a driver file is closed exactly once, whatever threads call.
Mutex &LinkingMutex();

}  // namespace mirbax
