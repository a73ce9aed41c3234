// The workers of links that have ended: retired, then joined once ended.
//
// A link's family states own its workers (core/link.h).  When the link ends
// the states hand their workers to the entry's retired list: each is asked
// to end and joined later, never under the linking lock (a worker's callback
// may itself call into the library).
#pragma once

#include "core/device_table.h"

namespace mirbax {

// Adds a worker to the entry's retired ones after asking it to end.
void RetireWorker(TDeviceData &device, std::shared_ptr<TLinkWorker> worker);

// Joins and frees the retired workers of the entry that have ended; those
// still running stay for the next time.  Never waits for a worker.
void ReapRetiredWorkers(TDeviceData &device);

// Waits until every retired worker of the entry has ended, then joins and
// frees them: once it returns, nothing started on an earlier link of the
// entry runs any more.  Not on a worker of the entry (a worker cannot wait
// for itself): there it only reaps.
void WaitRetiredWorkers(TDeviceData &device);

}  // namespace mirbax
