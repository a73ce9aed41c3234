// Reads queued ahead on one bulk IN endpoint while a stream runs: a fixed
// number of transfers stay submitted, and each that completes is replaced
// at once by a spare from the thread that handles libusb's events, however
// late the reader comes for its data.  The reader takes the completed
// transfers in the order the board filled them.
#pragma once

#include <libusb.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace mirbax::platform::usb {

// The process's libusb context (null without a USB subsystem).
libusb_context *LibusbContext();

// The outcome of an asynchronous transfer as the error libusb's own
// synchronous calls give; a cancelled transfer is "interrupted".
int ErrorOfStatus(libusb_transfer_status status);

// The time-out of a transfer queued behind others: the read's time-out once
// for each transfer in flight, as its time counts from its submission.
unsigned QueuedTimeout(unsigned timeoutMs, unsigned depth);

class EventThread;

class ReadAhead {
 public:
  // `depth` transfers of `length` bytes on `endpoint`; each may wait
  // `timeoutMs` (0: no limit) once it is the oldest.
  ReadAhead(libusb_device_handle *handle, uint8_t endpoint, uint32_t length, unsigned timeoutMs,
            unsigned depth);
  // Cancels what is in flight and waits for it.
  ~ReadAhead();
  ReadAhead(const ReadAhead &) = delete;
  ReadAhead &operator=(const ReadAhead &) = delete;

  // Submits the first transfers: a libusb error when not even one went.
  int Start();

  // The data of the oldest completed transfer, waited for; its libusb error
  // when it failed.  An aborted transfer's data is not handed out: it stays
  // for Stop.
  int Read(uint8_t *data, uint32_t &transferred);

  // An abort: nothing more is submitted, the transfers in flight end.
  void Cancel();
  // True once cancelled or failed: the queue serves no new reads.
  bool Ended();

  // Cancels, waits for every transfer, and appends what they received that
  // no read took to `into`, in order.
  void Stop(std::deque<uint8_t> &into);

  uint32_t Length() const { return length_; }

 private:
  struct Slot;
  static void LIBUSB_CALL Completed(libusb_transfer *transfer);
  void OnCompleted(Slot *slot);
  int SubmitSpare(std::unique_lock<std::mutex> &lock);
  void TopUp(std::unique_lock<std::mutex> &lock);
  void WaitForNoneInFlight(std::unique_lock<std::mutex> &lock);

  libusb_device_handle *const handle_;
  const uint8_t endpoint_;
  const uint32_t length_;
  const unsigned timeoutMs_;
  const unsigned depth_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Slot *> inFlight_;            // submitted, oldest first
  std::deque<Slot *> completed_;           // done, not yet read, oldest first
  std::vector<Slot *> spare_;              // free for the next submission
  std::vector<std::unique_ptr<Slot>> all_; // every slot made (at most twice the depth)
  bool ended_ = false;                     // cancelled or failed: no more submissions
  int submitError_ = LIBUSB_SUCCESS;       // why nothing could be submitted
  std::shared_ptr<EventThread> events_;    // held from Start to Stop
};

}  // namespace mirbax::platform::usb
