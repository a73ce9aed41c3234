#include "core/link_owner.h"

#include "core/device_table.h"

namespace mirbax {

namespace {

// The binding of a worker thread; unbound threads keep the defaults.
struct ThreadLinkState {
  TLinkRef bound;                 // the link this thread's worker serves
  TLinkWorker *worker = nullptr;  // the worker running on this thread
  TLinkRef lastUsed;              // the link of this thread's last handle
};

thread_local ThreadLinkState threadLink;

}  // namespace

void TLinkWorker::OwnLinkOf(uint32_t di) { link_ = CallerLinkOf(di); }

TLinkWorker::ThreadBinding::ThreadBinding(TLinkWorker &worker) {
  threadLink.bound = worker.link_;
  threadLink.worker = &worker;
}

TLinkWorker::ThreadBinding::~ThreadBinding() {
  threadLink.bound = TLinkRef{};
  threadLink.worker = nullptr;
}

TLinkRef CurrentLinkOf(uint32_t di) {
  if (di >= kDeviceCount) return {};
  return {di, Dev[di].LinkGeneration.load()};
}

TLinkRef CallerLinkOf(uint32_t di) {
  if (threadLink.bound.DeviceIndex == di) return threadLink.bound;
  return CurrentLinkOf(di);
}

bool CallerLinkIsGone(uint32_t di) {
  if (threadLink.bound.DeviceIndex != di) return false;
  return CurrentLinkOf(di) != threadLink.bound;
}

TLinkWorker *CurrentWorker() { return threadLink.worker; }

void NoteLinkUsed(TLinkRef link) { threadLink.lastUsed = link; }

TLinkRef LastLinkUsed(uint32_t di) {
  if (threadLink.lastUsed.DeviceIndex == di) return threadLink.lastUsed;
  return CallerLinkOf(di);
}

}  // namespace mirbax
