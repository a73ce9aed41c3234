// Who a link belongs to.
//
// Every time a board is linked into an entry the entry's LinkGeneration
// grows by one, so (entry, generation) names one link for good: a link that
// has ended never becomes valid again, whatever board is linked into the
// entry next.
//
// Worker threads are bound to the link they were started on: for a bound
// thread, the entry means "my link".  Once that link has gone (closed and
// relinked, or removed) the thread's calls on the entry fail with
// ERROR_DEVICE_REMOVED before anything is sent, and a failure it meets marks
// nothing: it cannot reach or harm the board linked there now.
//
// Application threads are not bound: for them the entry is whatever link it
// holds at the call.  The transport notes, per thread, the link each
// transfer went out on, so that a failure marks removed only that link.
#pragma once

#include <cstdint>
#include <memory>

namespace mirbax {

// One link of one entry.  Generation 0 is no link at all.
struct TLinkRef {
  uint32_t DeviceIndex = UINT32_MAX;
  uint64_t Generation = 0;
  bool operator==(const TLinkRef &) const = default;
};

// A worker thread owned by a link.  The entry's family code starts and ends
// it; when the link ends first, the worker is retired: asked to end and
// joined later by whoever links or closes next, once it has ended.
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
  TLinkRef Link() const { return link_; }
  // Records the link the calling thread works for on entry `di` as this
  // worker's link.  Call before the worker starts.
  void OwnLinkOf(uint32_t di);

 protected:
  // A reference for the worker's own thread to hold while it runs (empty
  // for a worker not owned by a shared_ptr).
  std::shared_ptr<TLinkWorker> KeepAlive() { return weak_from_this().lock(); }

  // Installs the binding in the worker's own thread; call first thing in the
  // thread's body (ThreadBinding does it for the scope of the body).
  class ThreadBinding {
   public:
    explicit ThreadBinding(TLinkWorker &worker);
    ~ThreadBinding();
    ThreadBinding(const ThreadBinding &) = delete;
    ThreadBinding &operator=(const ThreadBinding &) = delete;
  };

 private:
  TLinkRef link_;
};

// The entry's latest link: the one it holds, or, once closed, the one it
// held last (Generation 0: the entry was never linked).
TLinkRef CurrentLinkOf(uint32_t di);

// The link the calling thread works for on entry `di`: its own link for a
// worker bound to that entry, otherwise the entry's current link.
TLinkRef CallerLinkOf(uint32_t di);

// True when the calling thread is a worker bound to a link of entry `di`
// and another link has been made in the entry since (a link that was only
// closed is not gone: its calls find no link, ERROR_FILE_NOT_FOUND).
bool CallerLinkIsGone(uint32_t di);

// The worker running on the calling thread, or null.
TLinkWorker *CurrentWorker();

// The link the calling thread's last transfer on entry `di` went out on
// (noted by the transport when it hands out a handle); the caller's link
// when the thread has made none on that entry.
void NoteLinkUsed(TLinkRef link);
TLinkRef LastLinkUsed(uint32_t di);

}  // namespace mirbax
