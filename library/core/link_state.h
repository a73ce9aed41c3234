// What a link owns beyond its handles: the family states (and through them
// the workers, queues and stream flags started on it) and the cached probes
// of its board.
#pragma once

#include "core/device_table.h"

namespace mirbax {

// Makes the entry idle for a new link: the family states of the link before
// are taken out of the entry (their workers retired: asked to end, kept
// until they have), so the next use makes new, idle ones; and the probes of
// the board (firmware generation, capability record, speed) are forgotten.  Called while linking, with LinkingMutex held, after the
// entry's generation has grown.
void ResetLinkState(TDeviceData &device) REQUIRES(LinkingMutex());

// The entry's link ends (closed or removed; a new link calls it through
// ResetLinkState): a bulk acquisition of the link writes nothing more into
// its caller's buffer from the return on, so that a caller told that nothing
// runs may reuse or free it.  Called with LinkingMutex held, before the link
// is released.
void EndWritesToCallers(TDeviceData &device) REQUIRES(LinkingMutex());

// The board of the entry's link was removed: the entry is no longer open and
// what the families had open reads as closed.  Called with LinkingMutex
// held, after the link is released.
void MarkLinkRemoved(TDeviceData &device) REQUIRES(LinkingMutex());

// Joins and frees the retired workers of the entry that have ended; those
// still running stay for the next time.  Never waits for a worker.
void ReapRetiredWorkers(TDeviceData &device);

// Adds a worker to the entry's retired ones after asking it to end.
void RetireWorker(TDeviceData &device, std::shared_ptr<TLinkWorker> worker);

}  // namespace mirbax
