// The test rig of the libusb backend: the simulated boards of sim::Bus,
// served to the real libusb-1.0 through an emulated usbfs (umockdev).
//
// The rig makes a umockdev test bed (an emulated /sys and /dev) and follows
// sim::Bus: every board attached there appears as a USB device in the test
// bed (sysfs attributes and descriptors, a device node whose ioctls an
// EmulatedDevice answers) and sends an "add" uevent; a board unplugged there
// fails its pending URBs, sends "remove" and leaves the test bed.  libusb
// sees it all as it sees a kernel's usbfs.
//
// The test bed must exist before libusb is initialized, which the library
// does when it loads: suites linking the library create the rig from a
// constructor that runs before the library's (rig_early_start.cpp); the
// rig's own suite loads libmirbax.so with dlopen after creating it.
// Uevents reach libusb only through umockdev's preload library, which the
// rig's test programs link first.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "rig/emulated_device.h"
#include "sim/board.h"

namespace mirbax::rig {

// The vendor ID the rig's boards carry (no real device has it).
inline constexpr uint16_t kRigVendorId = 0xfff0;

class UsbfsRig {
 public:
  // The one rig of the process, made at first call (never destroyed: the
  // library's threads may use the emulated nodes until the process ends).
  static UsbfsRig &Instance();

  // The test bed's root (what UMOCKDEV_DIR names for child processes).
  std::string RootDir() const;

  // Where a board's node and sysfs directory are; empty when it is unknown.
  std::string DeviceNode(uint32_t board);
  std::string SysfsPath(uint32_t board);

  // Plugs in a device of the given IDs with no board behind it (a device of
  // another vendor, or the vendor's with an unknown product ID).
  void PlugForeignDevice(uint16_t vendorId, uint16_t productId);
  // Unplugs every device PlugForeignDevice plugged in.
  void UnplugForeignDevices();

  // Idle report of a board's endpoints (bench/).
  std::vector<EmulatedDevice::EndpointIdle> IdleReport(uint32_t board);
  void ClearIdleReport(uint32_t board);

  // URBs of a board's endpoint queued or running now (0 for endpoint 0's
  // control URBs); waits up to `timeoutMs` for at least `count`.
  bool WaitForPendingUrbs(uint32_t board, uint8_t endpoint, uint32_t count, unsigned timeoutMs);
  uint32_t PendingUrbs(uint32_t board, uint8_t endpoint);
  // Unplugs the board just before its URB `urbs` from now on `endpoint`.
  void UnplugAtUrb(uint32_t board, uint8_t endpoint, uint64_t urbs);

  UsbfsRig(const UsbfsRig &) = delete;
  UsbfsRig &operator=(const UsbfsRig &) = delete;

  // Only Instance() makes one.
  class Key {
    friend class UsbfsRig;
    Key() = default;
  };
  explicit UsbfsRig(Key);

 private:
  struct Device;

  void Plug(const std::shared_ptr<sim::Board> &board);
  void Unplug(const std::shared_ptr<sim::Board> &board);
  std::shared_ptr<Device> AddDevice(uint16_t vendorId, uint16_t productId,
                                    std::shared_ptr<sim::Board> board);
  void AddRootHub(unsigned bus);
  void LetLibusbCatchUp();
  std::shared_ptr<Device> Find(uint32_t board);

  struct Testbed;
  std::unique_ptr<Testbed> testbed_;
  std::mutex mutex_;
  unsigned devices_ = 0;                              // added so far
  std::map<uint32_t, std::shared_ptr<Device>> boards_;  // by board handle
  std::vector<std::shared_ptr<Device>> foreign_;      // plugged in, no board behind them
  std::vector<std::shared_ptr<Device>> retired_;      // unplugged; nodes may still be open
};

}  // namespace mirbax::rig
