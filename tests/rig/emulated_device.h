// One simulated board behind an emulated usbfs device node: the usbfs
// ioctls libusb sends to /dev/bus/usb/BBB/DDD (claims, URB submission,
// reaping, discarding) answered by forwarding each URB to the board.
//
// The ioctls arrive on umockdev's worker thread, which must never block for
// long: a submitted URB is queued and the handler returns at once.  One
// server thread per endpoint (endpoint 0 included) runs the board's transfer
// for each URB of its queue in order, and moves it to the completed list.
// As in usbfs, each open file of the node (a umockdev client) reaps and
// discards only the URBs it submitted, and a closed file's URBs are dropped.
// A discard ends a queued URB at once and a running one by aborting the
// board's pipe (-ENOENT); a transfer the board ends itself completes as a
// short read (status 0).  When the board is unplugged
// every URB still pending completes with -ENODEV (the emulated node never
// signals POLLERR, so the reaping side would not notice otherwise), and the
// node refuses everything after.
#pragma once

#include <umockdev.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "sim/board.h"

namespace mirbax::rig {

class EmulatedDevice {
 public:
  explicit EmulatedDevice(std::shared_ptr<sim::Board> board);
  ~EmulatedDevice();
  EmulatedDevice(const EmulatedDevice &) = delete;
  EmulatedDevice &operator=(const EmulatedDevice &) = delete;

  // The "handle-ioctl" handler of the device node (umockdev's worker thread).
  bool HandleIoctl(UMockdevIoctlClient *client);

  // The board was unplugged: pending URBs complete with -ENODEV.
  void Disconnect();

  // Time any endpoint went without a submitted URB while one had been
  // submitted before on it and the stream had not ended (see bench/).
  struct EndpointIdle {
    uint8_t endpoint = 0;
    uint64_t urbs = 0;            // URBs served
    uint64_t idleNanoseconds = 0; // with no URB queued or running after the first
    uint32_t mostInFlight = 0;    // most URBs submitted and not yet reaped at once
  };
  std::vector<EndpointIdle> IdleReport();
  void ClearIdleReport();

  // Unplugs the board (through the simulated bus) just before the URB
  // `urbs` from now on `endpoint` runs: the transfer it carries then meets
  // a board that has gone.
  void UnplugAtUrb(uint8_t endpoint, uint64_t urbs);

  // URBs of an endpoint queued or running now (0: the control URBs).
  uint32_t PendingUrbs(uint8_t endpoint);

  const std::shared_ptr<sim::Board> &board() const { return board_; }

 private:
  struct Urb;
  struct Endpoint;

  bool Submit(UMockdevIoctlClient *client);
  bool Reap(UMockdevIoctlClient *client);
  bool Discard(UMockdevIoctlClient *client);
  void ForgetClosedFiles();  // with mutex_ held
  void WatchForClose(UMockdevIoctlClient *client);
  void OnFileClosed();
  void Serve(Endpoint &endpoint);
  void Run(Urb &urb);
  void Complete(std::shared_ptr<Urb> urb);
  Endpoint &EndpointFor(uint8_t address);

  const std::shared_ptr<sim::Board> board_;
  std::mutex mutex_;
  std::condition_variable completedChanged_;
  bool disconnected_ = false;
  uint8_t unplugEndpoint_ = 0;
  uint64_t unplugCountdown_ = 0;  // 0: no unplug planned
  bool stopping_ = false;
  std::map<uint8_t, std::unique_ptr<Endpoint>> endpoints_;
  std::deque<std::shared_ptr<Urb>> completed_;
};

}  // namespace mirbax::rig
