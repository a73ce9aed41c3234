#include "rig/usbfs_rig.h"

#include <libusb.h>
#include <umockdev.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <string_view>

#include "sim/bus.h"

namespace mirbax::rig {

namespace {

// Devices per emulated bus: addresses 2..121 (1 is the root hub), one port
// each.  A suite that plugs more boards than that goes on on the next bus.
constexpr unsigned kDevicesPerBus = 120;

std::string Hex(std::string_view bytes) {
  std::string text;
  char digits[3];
  for (unsigned char byte : bytes) {
    std::snprintf(digits, sizeof digits, "%02x", byte);
    text += digits;
  }
  return text;
}

// The bus speed a device enumerated at, as sysfs gives it ("speed", in
// Mbit/s), and the bulk packet size it allows.
struct Speed {
  const char *sysfs;
  uint16_t bulkPacket;
};
constexpr Speed kHighSpeed{"480", 512};
constexpr Speed kFullSpeed{"12", 64};

// The descriptors a device's sysfs "descriptors" file holds: the device
// descriptor, then the configuration with interface 0 and the four bulk
// pipes of a board, their packet size that of the bus speed.
std::string Descriptors(uint16_t vendorId, uint16_t productId, Speed speed) {
  const uint8_t low = uint8_t(speed.bulkPacket), high = uint8_t(speed.bulkPacket >> 8);
  const unsigned char device[18] = {18, 1, 0x00, 0x02, 0xFF, 0, 0, 64,
                                    uint8_t(vendorId), uint8_t(vendorId >> 8),
                                    uint8_t(productId), uint8_t(productId >> 8),
                                    0x00, 0x01, 1, 2, 0, 1};
  const unsigned char configuration[9 + 9 + 4 * 7] = {
      9, 2, 46, 0, 1, 1, 0, 0x80, 50,   // configuration 1, one interface
      9, 4, 0, 0, 4, 0xFF, 0, 0, 0,     // interface 0: four endpoints, vendor class
      7, 5, 0x02, 2, low, high, 0,      // bulk OUT 0x02
      7, 5, 0x06, 2, low, high, 0,      // bulk OUT 0x06
      7, 5, 0x82, 2, low, high, 0,      // bulk IN 0x82
      7, 5, 0x86, 2, low, high, 0};     // bulk IN 0x86
  return Hex(std::string_view(reinterpret_cast<const char *>(device), sizeof device)) +
         Hex(std::string_view(reinterpret_cast<const char *>(configuration), sizeof configuration));
}

// A sysfs attribute line; umockdev drops a value's line feeds unless they
// are escaped, and sysfs values end in one.
std::string Attribute(const char *name, const std::string &value) {
  return std::string("A: ") + name + "=" + value + "\\n\n";
}

gboolean OnIoctl(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer device) {
  return static_cast<EmulatedDevice *>(device)->HandleIoctl(client);
}

}  // namespace

struct UsbfsRig::Testbed {
  UMockdevTestbed *bed = umockdev_testbed_new();
  // A libusb context of the rig's own, made once the test bed exists.
  libusb_context *usb = nullptr;
  Testbed() { libusb_init(&usb); }
  ~Testbed() {
    if (usb) libusb_exit(usb);
    g_object_unref(bed);
  }
};

struct UsbfsRig::Device {
  unsigned bus = 0, address = 0;
  std::string sysfsPath;  // /sys/devices/usbB/B-P
  std::string node;       // /dev/bus/usb/BBB/DDD
  UMockdevIoctlBase *handler = nullptr;
  std::unique_ptr<EmulatedDevice> emulated;  // null for a device with no board
};

UsbfsRig &UsbfsRig::Instance() {
  // Never destroyed: the library's threads may still reach an emulated node
  // while static objects are destroyed at exit.  Only the test bed's
  // directory goes then.
  static UsbfsRig *const rig = [] {
    UsbfsRig *made = std::make_unique<UsbfsRig>(Key()).release();
    std::atexit([] { Instance().testbed_.reset(); });
    return made;
  }();
  return *rig;
}

UsbfsRig::UsbfsRig(Key) : testbed_(std::make_unique<Testbed>()) {
  sim::Bus::Instance().SetPlugObserver(
      [this](const std::shared_ptr<sim::Board> &board, bool plugged) {
        if (plugged)
          Plug(board);
        else
          Unplug(board);
      });
}

std::string UsbfsRig::RootDir() const {
  gchar *root = umockdev_testbed_get_root_dir(testbed_->bed);
  std::string text(root);
  g_free(root);
  return text;
}

// umockdev sends each uevent as a datagram to libusb's udev monitor, whose
// queue holds net.unix.max_dgram_qlen of them (10 on many systems), and
// umockdev 0.17 gives up (exits) on a full queue.  Listing the devices makes
// libusb read every uevent pending, so boards may come and go at any pace.
void UsbfsRig::LetLibusbCatchUp() {
  libusb_device **list = nullptr;
  if (testbed_->usb && libusb_get_device_list(testbed_->usb, &list) >= 0)
    libusb_free_device_list(list, 1);
}

void UsbfsRig::AddRootHub(unsigned bus) {
  char node[32];
  std::snprintf(node, sizeof node, "bus/usb/%03u/001", bus);
  const std::string busText = std::to_string(bus);
  const std::string description =
      "P: /devices/usb" + busText + "\n" + "N: " + node + "\n" +
      "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DRIVER=usb\n" +
      "E: BUSNUM=" + std::string(node + 8, 3) + "\nE: DEVNUM=001\n" +
      "E: DEVNAME=/dev/" + node + "\n" + Attribute("busnum", busText) +
      Attribute("devnum", "1") + Attribute("speed", "480") +
      Attribute("bConfigurationValue", "1") + Attribute("idVendor", "1d6b") +
      Attribute("idProduct", "0002") + "H: descriptors=" + Descriptors(0x1d6b, 0x0002, kHighSpeed) +
      "\n";
  umockdev_testbed_add_from_string(testbed_->bed, description.c_str(), nullptr);
  LetLibusbCatchUp();
}

std::shared_ptr<UsbfsRig::Device> UsbfsRig::AddDevice(uint16_t vendorId, uint16_t productId,
                                                      std::shared_ptr<sim::Board> board) {
  auto device = std::make_shared<Device>();
  unsigned number = 0;
  {
    std::lock_guard lock(mutex_);
    number = devices_++;
  }
  device->bus = 1 + number / kDevicesPerBus;
  const unsigned port = 1 + number % kDevicesPerBus;
  device->address = port + 1;
  if (port == 1) AddRootHub(device->bus);

  char node[32], busNumber[4], address[4];
  std::snprintf(node, sizeof node, "bus/usb/%03u/%03u", device->bus, device->address);
  std::snprintf(busNumber, sizeof busNumber, "%03u", device->bus);
  std::snprintf(address, sizeof address, "%03u", device->address);
  const std::string sysfs =
      "/devices/usb" + std::to_string(device->bus) + "/" + std::to_string(device->bus) + "-" +
      std::to_string(port);
  device->sysfsPath = "/sys" + sysfs;
  device->node = std::string("/dev/") + node;

  // A board enumerates at the speed its option says when it is plugged in
  // (a board set sets it before; a later change shows at the next plug).
  const Speed speed = board && !board->IsHighSpeed() ? kFullSpeed : kHighSpeed;
  // The node's handler first, so that the device can be opened as soon as
  // its "add" uevent is out.
  if (board) {
    device->emulated = std::make_unique<EmulatedDevice>(std::move(board));
    device->handler = umockdev_ioctl_base_new();
    g_signal_connect(device->handler, "handle-ioctl", G_CALLBACK(OnIoctl), device->emulated.get());
    umockdev_testbed_attach_ioctl(testbed_->bed, device->node.c_str(), device->handler, nullptr);
  }
  char ids[2][8];
  std::snprintf(ids[0], sizeof ids[0], "%04x", vendorId);
  std::snprintf(ids[1], sizeof ids[1], "%04x", productId);
  const std::string description =
      "P: " + sysfs + "\n" + "N: " + node + "\n" +
      "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DRIVER=usb\n" + "E: BUSNUM=" + busNumber +
      "\nE: DEVNUM=" + address + "\nE: DEVNAME=" + device->node + "\n" +
      Attribute("busnum", std::to_string(device->bus)) +
      Attribute("devnum", std::to_string(device->address)) + Attribute("speed", speed.sysfs) +
      Attribute("bConfigurationValue", "1") + Attribute("idVendor", ids[0]) +
      Attribute("idProduct", ids[1]) + "H: descriptors=" + Descriptors(vendorId, productId, speed) +
      "\n";
  umockdev_testbed_add_from_string(testbed_->bed, description.c_str(), nullptr);
  LetLibusbCatchUp();
  return device;
}

void UsbfsRig::Plug(const std::shared_ptr<sim::Board> &board) {
  auto device = AddDevice(kRigVendorId, board->productId(), board);
  std::lock_guard lock(mutex_);
  boards_[board->id()] = std::move(device);
}

void UsbfsRig::PlugForeignDevice(uint16_t vendorId, uint16_t productId) {
  auto device = AddDevice(vendorId, productId, nullptr);
  std::lock_guard lock(mutex_);
  foreign_.push_back(std::move(device));
}

void UsbfsRig::UnplugForeignDevices() {
  std::vector<std::shared_ptr<Device>> devices;
  {
    std::lock_guard lock(mutex_);
    devices.swap(foreign_);
  }
  for (const auto &device : devices) {
    umockdev_testbed_uevent(testbed_->bed, device->sysfsPath.c_str(), "remove");
    umockdev_testbed_remove_device(testbed_->bed, device->sysfsPath.c_str());
    LetLibusbCatchUp();
  }
}

void UsbfsRig::Unplug(const std::shared_ptr<sim::Board> &board) {
  std::shared_ptr<Device> device;
  {
    std::lock_guard lock(mutex_);
    const auto found = boards_.find(board->id());
    if (found == boards_.end()) return;
    device = std::move(found->second);
    boards_.erase(found);
    retired_.push_back(device);
  }
  device->emulated->Disconnect();
  umockdev_testbed_uevent(testbed_->bed, device->sysfsPath.c_str(), "remove");
  umockdev_testbed_remove_device(testbed_->bed, device->sysfsPath.c_str());
  LetLibusbCatchUp();
}

std::shared_ptr<UsbfsRig::Device> UsbfsRig::Find(uint32_t board) {
  std::lock_guard lock(mutex_);
  const auto found = boards_.find(board);
  return found == boards_.end() ? nullptr : found->second;
}

std::string UsbfsRig::DeviceNode(uint32_t board) {
  const auto device = Find(board);
  return device ? device->node : std::string();
}

std::string UsbfsRig::SysfsPath(uint32_t board) {
  const auto device = Find(board);
  return device ? device->sysfsPath : std::string();
}

std::vector<EmulatedDevice::EndpointIdle> UsbfsRig::IdleReport(uint32_t board) {
  const auto device = Find(board);
  return device ? device->emulated->IdleReport() : std::vector<EmulatedDevice::EndpointIdle>();
}

bool UsbfsRig::WaitForPendingUrbs(uint32_t board, uint8_t endpoint, uint32_t count,
                                  unsigned timeoutMs) {
  const auto device = Find(board);
  if (!device) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (device->emulated->PendingUrbs(endpoint) < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

uint32_t UsbfsRig::PendingUrbs(uint32_t board, uint8_t endpoint) {
  const auto device = Find(board);
  return device ? device->emulated->PendingUrbs(endpoint) : 0;
}

void UsbfsRig::UnplugAtUrb(uint32_t board, uint8_t endpoint, uint64_t urbs) {
  if (const auto device = Find(board)) device->emulated->UnplugAtUrb(endpoint, urbs);
}

void UsbfsRig::ClearIdleReport(uint32_t board) {
  if (const auto device = Find(board)) device->emulated->ClearIdleReport();
}

}  // namespace mirbax::rig
