/*
 * Keeps the backend's handle table. OpenPath checks a parsed path against the bus, then either
 * shares a board already open under that path or opens a new one. AddInterface adds an interface
 * handle to a file handle's board, and Close removes a record, cancelling the board's transfers
 * once its last handle goes. One mutex guards the bus pointer, the records, the path index and the
 * handle counter. Each board counts its handles, and the path index holds only weak references, so
 * a path whose board has fully closed opens afresh.
 */
#include "platform/libusb/open_boards.h"

#include "platform/libusb/board_classes.h"
#include "platform/libusb/device_path.h"
#include "platform/libusb/error_map.h"
#include "shared/result_codes.h"

namespace mirbax::platform::usb {

namespace {

// Only the maker's boards, present on the bus as the path says, are opened.
bool IsPresentBoard(Bus &bus, const DevicePath &path) {
  // A device that does not classify as a maker's board fails before the bus is listed at all.
  if (!ClassifyDevice(path.vendorId, path.productId, MakerVendorId())) return false;
  // The location decides the match: if another device now sits there, the check fails rather than
  // searching further.
  for (const DeviceSummary &device : bus.ListDevices())
    if (device.location == path.location)
      return device.vendorId == path.vendorId && device.productId == path.productId;
  return false;
}

}  // namespace

void OpenBoards::UseBus(Bus &bus) {
  MutexLock lock(mutex_);
  bus_ = &bus;
}

Bus &OpenBoards::CurrentBus() {
  MutexLock lock(mutex_);
  if (!bus_) bus_ = &LibusbBus();
  return *bus_;
}

Handle OpenBoards::OpenPath(const std::string &path, bool shared) {
  const std::optional<DevicePath> parsed = ParseDevicePath(path);
  // CurrentBus takes the mutex itself, so it is called before the lock below is taken.
  Bus &bus = CurrentBus();
  if (!parsed || !IsPresentBoard(bus, *parsed)) {
    FailWith(ERROR_FILE_NOT_FOUND);
    return kInvalidHandle;
  }
  MutexLock lock(mutex_);
  const auto known = byPath_.find(path);
  // A weak reference that no longer locks means every handle of that board has closed, so it is
  // opened anew.
  if (const std::shared_ptr<OpenBoard> open = known != byPath_.end() ? known->second.lock() : nullptr) {
    // Sharing needs both this open and the existing one to be shared: an exclusive request, or any
    // request against an exclusive board, is refused.
    if (!shared || open->exclusive) {
      FailWith(ERROR_ACCESS_DENIED);
      return kInvalidHandle;
    }
    return AddRecord(HandleKind::File, open);
  }
  auto board = std::make_shared<OpenBoard>();
  board->path = path;
  board->exclusive = !shared;
  // The board is recorded in the path index only after the bus opens it, so a failed open leaves
  // nothing behind.
  if (const int result = bus.Open(parsed->location, board->device); result != 0) {
    Fail(result);
    return kInvalidHandle;
  }
  byPath_[path] = board;
  return AddRecord(HandleKind::File, std::move(board));
}

Handle OpenBoards::AddInterface(Handle file) {
  MutexLock lock(mutex_);
  const auto found = records_.find(file);
  if (found == records_.end() || found->second.kind != HandleKind::File) {
    FailWith(ERROR_INVALID_HANDLE);
    return kInvalidHandle;
  }
  return AddRecord(HandleKind::Interface, found->second.board);
}

bool OpenBoards::Close(Handle handle, HandleKind kind) {
  std::shared_ptr<OpenBoard> board;
  {
    MutexLock lock(mutex_);
    const auto found = records_.find(handle);
    if (found == records_.end() || found->second.kind != kind) return FailWith(ERROR_INVALID_HANDLE);
    board = std::move(found->second.board);
    records_.erase(found);
    // For example, a file handle plus its interface handle give a count of 2: closing one leaves 1
    // and returns here, and closing the other reaches 0.
    if (--board->handles > 0) return true;
    byPath_.erase(board->path);
  }
  // The last handle: transfers still waiting on other threads end now, and
  // the device closes when the last of them lets go of the board.
  board->device->CancelTransfers(0, /*allEndpoints=*/true);
  return true;
}

std::shared_ptr<OpenBoard> OpenBoards::Find(Handle handle) {
  MutexLock lock(mutex_);
  const auto found = records_.find(handle);
  if (found == records_.end()) {
    FailWith(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return found->second.board;
}

std::shared_ptr<OpenBoard> OpenBoards::Find(Handle handle, HandleKind kind) {
  MutexLock lock(mutex_);
  const auto found = records_.find(handle);
  if (found == records_.end() || found->second.kind != kind) {
    FailWith(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return found->second.board;
}

// Handles count up from 0x100, so the first open gets 0x100 and the next 0x101.
Handle OpenBoards::AddRecord(HandleKind kind, std::shared_ptr<OpenBoard> board) {
  // Handles are never reused, and never 0 or kInvalidHandle.
  const Handle handle = nextHandle_++;
  ++board->handles;
  records_.emplace(handle, Record{kind, std::move(board)});
  return handle;
}

OpenBoards &Boards() {
  static OpenBoards boards;
  return boards;
}

}  // namespace mirbax::platform::usb
