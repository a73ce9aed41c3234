#include "platform/libusb/libusb_context.h"

#include <mutex>

namespace mirbax::platform::usb {

libusb_context *LibusbContext() {
  static libusb_context *const context = [] {
    libusb_context *made = nullptr;
    return libusb_init(&made) == LIBUSB_SUCCESS ? made : nullptr;
  }();
  return context;
}

std::shared_ptr<EventThread> EventThread::Hold() {
  static std::mutex mutex;
  static std::weak_ptr<EventThread> running;
  std::lock_guard lock(mutex);
  std::shared_ptr<EventThread> thread = running.lock();
  if (!thread) {
    thread = std::make_shared<EventThread>();
    running = thread;
  }
  return thread;
}

EventThread::EventThread() : thread_([this] { Run(); }) {}

EventThread::~EventThread() {
  stop_ = true;
  libusb_interrupt_event_handler(LibusbContext());
  thread_.join();
}

// The time-out only bounds how late a stop is seen when the interruption
// reached another thread handling events.
void EventThread::Run() {
  while (!stop_) {
    timeval wait{0, 200'000};
    libusb_handle_events_timeout_completed(LibusbContext(), &wait, nullptr);
  }
}

}  // namespace mirbax::platform::usb
