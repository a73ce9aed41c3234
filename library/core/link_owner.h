// Which link a call or a worker acts on.
//
// Every time a board is linked into an entry a new link object is made
// (core/link.h) with the next generation of the entry, so (entry,
// generation) names one link for good.
//
// A call resolves the entry's link once, when it starts (TCallLink, made by
// the call frame), and acts on that object to its end: the calls it makes
// on the same entry (the composite functions call others by index) act on
// the same link, never on a board linked into the entry meanwhile.  A worker
// thread holds the link it was started on for its whole body, so its calls
// on the entry act on that link; once the link has ended they fail at once
// and cannot reach or harm the board linked there now.
#pragma once

#include <cstdint>
#include <memory>

namespace mirbax {

class TLink;

// One link of one entry.  Generation 0 is no link at all.
struct TLinkRef {
  uint32_t DeviceIndex = UINT32_MAX;
  uint64_t Generation = 0;
  bool operator==(const TLinkRef &) const = default;
};

// A worker thread owned by a link.  The family code starts and ends it;
// when the link ends first, the worker is retired: asked to end and joined
// later by whoever links or closes next, once it has ended.
//
// A worker's thread keeps its worker alive while it runs (KeepAlive), so the
// last reference may go at any time from any thread without cutting the
// body short.
class TLinkWorker : public std::enable_shared_from_this<TLinkWorker> {
 public:
  TLinkWorker() = default;
  TLinkWorker(const TLinkWorker &) = delete;
  TLinkWorker &operator=(const TLinkWorker &) = delete;
  virtual ~TLinkWorker() = default;

  // Asks the worker to end soon.  Never waits.
  virtual void RequestEnd() = 0;
  // True once the worker's body has returned: destroying it then joins at
  // once.
  virtual bool HasEnded() const = 0;

  // The link the worker serves.
  TLinkRef Link() const;
  const std::shared_ptr<TLink> &LinkObject() const { return link_; }
  // Takes the link the calling thread acts on in entry `di` as this worker's
  // link.  Call before the worker starts (its start runs inside a call).
  void OwnLinkOf(uint32_t di);

 protected:
  // A reference for the worker's own thread to hold while it runs (empty
  // for a worker not owned by a shared_ptr).
  std::shared_ptr<TLinkWorker> KeepAlive() { return weak_from_this().lock(); }

  // Makes the worker's link the link of the worker's own thread; call first
  // thing in the thread's body (for the scope of the body).
  class ThreadBinding {
   public:
    explicit ThreadBinding(TLinkWorker &worker);
    ~ThreadBinding();
    ThreadBinding(const ThreadBinding &) = delete;
    ThreadBinding &operator=(const ThreadBinding &) = delete;

   private:
    TLink *previousLink_;
    TLinkWorker *previousWorker_;
  };

 private:
  std::shared_ptr<TLink> link_;
};

// The link of the call (or worker) running on this thread when it is on
// entry `di`, else null.  The call or worker holds it for as long as it
// runs, so the pointer needs no reference of its own.
TLink *ThreadCallLink(uint32_t di);

// The link a call made now on entry `di` acts on: the link of the call the
// calling thread is in (or of its worker) when that is on entry `di`,
// otherwise the entry's current link.  Null when there is none.
std::shared_ptr<TLink> CallLinkOf(uint32_t di);

// The link of the call running on this thread on entry `di`, for the length
// of the call.  Made by the call frame after the index is resolved.
class TCallLink {
 public:
  explicit TCallLink(uint32_t di);
  ~TCallLink();
  TCallLink(const TCallLink &) = delete;
  TCallLink &operator=(const TCallLink &) = delete;

  // Null when the entry held no link.
  TLink *Get() const { return link_.get(); }
  const std::shared_ptr<TLink> &Shared() const { return link_; }

 private:
  std::shared_ptr<TLink> link_;
  TLink *previous_;
};

// The entry's latest link (Generation 0: the entry was never linked).
TLinkRef CurrentLinkOf(uint32_t di);

// The worker running on the calling thread, or null.
TLinkWorker *CurrentWorker();

}  // namespace mirbax
