// The process's libusb context, and the thread that handles its events while
// any stream has transfers queued.
#pragma once

#include <libusb.h>

#include <atomic>
#include <memory>
#include <thread>

namespace mirbax::platform::usb {

// One libusb context for the life of the process, made at first use; null on
// a machine without a USB subsystem (then the bus is empty).
libusb_context *LibusbContext();

// Handles libusb's events on a thread of its own, so that a queued transfer
// that completes is seen at once, not when its owner next waits.  Threads
// waiting for transfers of their own meanwhile share the event handling with
// it, as libusb allows.  The streams with transfers queued hold it; the last
// to let go ends it (never the thread itself: it holds none).  Let go of it
// with no lock held that a transfer's callback takes: its end waits for the
// callback running.
class EventThread {
 public:
  // The running thread, or a new one when none runs.
  static std::shared_ptr<EventThread> Hold();

  EventThread();
  ~EventThread();
  EventThread(const EventThread &) = delete;
  EventThread &operator=(const EventThread &) = delete;

 private:
  void Run();

  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace mirbax::platform::usb
