#include "core/link_owner.h"

#include "core/device_table.h"

namespace mirbax {

namespace {

// The link the calling thread acts on: set by a call frame for the length
// of the call, or by a worker for its body.  The owner of each (TCallLink,
// TLinkWorker) holds a reference for as long as it is set.
thread_local TLink *threadLink = nullptr;
thread_local TLinkWorker *threadWorker = nullptr;

}  // namespace

TLinkRef TLinkWorker::Link() const { return link_ ? link_->Ref() : TLinkRef{}; }

void TLinkWorker::OwnLinkOf(uint32_t di) { link_ = CallLinkOf(di); }

TLinkWorker::ThreadBinding::ThreadBinding(TLinkWorker &worker)
    : previousLink_(threadLink), previousWorker_(threadWorker) {
  threadLink = worker.link_.get();
  threadWorker = &worker;
}

TLinkWorker::ThreadBinding::~ThreadBinding() {
  threadLink = previousLink_;
  threadWorker = previousWorker_;
}

TLink *ThreadCallLink(uint32_t di) {
  return threadLink != nullptr && threadLink->DeviceIndex == di ? threadLink : nullptr;
}

std::shared_ptr<TLink> CallLinkOf(uint32_t di) {
  if (threadLink != nullptr && threadLink->DeviceIndex == di)
    return threadLink->shared_from_this();
  if (di >= kDeviceCount) return nullptr;
  return Dev[di].Link.Load();
}

TCallLink::TCallLink(uint32_t di) : link_(CallLinkOf(di)), previous_(threadLink) {
  threadLink = link_.get();
}

TCallLink::~TCallLink() { threadLink = previous_; }

TLinkRef CurrentLinkOf(uint32_t di) {
  if (di >= kDeviceCount) return {};
  return {di, Dev[di].LinkGeneration.load()};
}

TLinkWorker *CurrentWorker() { return threadWorker; }

}  // namespace mirbax
