// The platform interface: what the library needs from the operating system
// and the USB drivers, as one table of operations (BackendOperations) that
// each backend fills: platform/sim (simulated boards), platform/libusb (real
// boards on Linux), platform/win32 (real boards on Windows).  Exactly one
// backend is linked into each build; Backend() is its table.  The library
// reaches the table only from its core (library/core: the transport, the
// open, the links and the firmware loader); the families go through the
// core's transport and never see it.
//
// The operations mirror the Windows calls the library was designed around, so
// the device layer reads the same on every platform:
//   - listing the device paths of a device-interface class (SetupAPI);
//   - opening a path shared or exclusive, closing a handle (CreateFile);
//   - the CyUSB driver's I/O controls with its 38-byte header (DeviceIoControl);
//   - the WinUSB calls;
//   - the marks of a stream of transfers on a bulk pipe;
//   - the calling thread's last driver error and thread ID; the message box.
//
// What holds for every operation (each one's own contract is at its member):
//   - It may be called from any thread at any time, concurrently with any
//     other operation, on the same handle too (an abort from one thread ends
//     a read another thread waits in); backends keep their own state
//     thread-safe and never call back into the library.
//   - Locks the library may hold during the call are named at the member;
//     where none is named, the caller holds no lock of the library.  No
//     operation may wait for something that needs one of those locks.
//   - One that fails returns false (or kInvalidHandle) and sets the calling
//     thread's last error (SetLastError) to a Windows-style code:
//     2 no such path, 5 already opened exclusively, 6 bad handle,
//     31 the device refused the request (stall), 87 a bad argument,
//     121 a time-out, 995 aborted, 1167 the device is no longer connected.
//     A backend that translates native errors (libusb, errno) does so at its
//     edge; the library maps what it gets (core/transport.cpp).
//   - Nonblocking means it returns without waiting for the device or for
//     another thread beyond the backend's own short critical sections.
//   - A failed open leaves nothing to close.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mirbax::platform {

// A driver handle.  32 bits wide because applications receive it as such.
using Handle = uint32_t;
inline constexpr Handle kInvalidHandle = 0xFFFFFFFFu;

// The device-interface classes the maker's boards appear under.
enum class DeviceClass : uint8_t {
  CyUSB,    // boards bound to the CyUSB kernel driver
  WinUSB,   // boards bound to WinUSB
  Loader,   // boards waiting for firmware
};

// The CyUSB driver's I/O control codes the library sends.
inline constexpr uint32_t IOCTL_ADAPT_GET_DRIVER_VERSION = 0x220000;
inline constexpr uint32_t IOCTL_ADAPT_SELECT_INTERFACE = 0x22000C;
inline constexpr uint32_t IOCTL_ADAPT_SEND_EP0_CONTROL_TRANSFER = 0x220020;
inline constexpr uint32_t IOCTL_ADAPT_ABORT_PIPE = 0x220044;
inline constexpr uint32_t IOCTL_ADAPT_SEND_NON_EP0_DIRECT = 0x22004B;
inline constexpr uint32_t IOCTL_ADAPT_GET_DEVICE_SPEED = 0x22004C;

struct SetupPacket {
  uint8_t requestType;
  uint8_t request;
  uint16_t value;
  uint16_t index;
  uint16_t length;
};

struct InterfaceDescriptor {
  uint8_t bInterfaceNumber;
  uint8_t bAlternateSetting;
  uint8_t bNumEndpoints;
};

enum class PipeType : uint32_t { Control = 0, Isochronous = 1, Bulk = 2, Interrupt = 3 };

struct PipeInformation {
  PipeType pipeType;
  uint8_t pipeId;
  uint16_t maximumPacketSize;
  uint8_t interval;
};

struct BackendOperations {
  // ---- Enumeration and files ----------------------------------------------

  // The paths of the present interfaces of a class, in enumeration order;
  // empty when there are none (no error).  Nonblocking (a bus scan).  Called
  // by the linking pass with LinkingMutex held.
  std::vector<std::string> (*ListDevicePaths)(DeviceClass deviceClass);

  // Opens a device path for reading and writing.  `shared` lets other opens
  // of the same path coexist (CyUSB); an exclusive open fails with 5 while
  // the path is open anywhere else (WinUSB).  kInvalidHandle on failure:
  // 2 no such path (the board went away), 5 taken.  Nonblocking.  Called
  // with LinkingMutex held (linking, the firmware loader) or with no lock
  // (a thread's own CyUSB handle).
  Handle (*OpenDevicePath)(const std::string &path, bool shared);

  // Closes a file or CyUSB handle; transfers still waiting on it end with
  // 995.  False with 6 for a handle that is not open.  Nonblocking.  Called
  // with the link's handle-table mutex held (the end of a link), with
  // LinkingMutex held (linking), or with no lock.
  bool (*CloseHandle)(Handle handle);

  // ---- CyUSB driver ---------------------------------------------------------

  // DeviceIoControl on a CyUSB file handle.  `input` and `output` may be the
  // same memory (the control transfer uses one block for both, the header
  // first, as shared/cyusb_header.h lays it out).  *bytesReturned counts the
  // bytes of `output` written.  Blocks for the transfer it carries: a
  // control transfer until the board answers or the driver's time-out
  // (121); a bulk transfer (IOCTL_ADAPT_SEND_NON_EP0_DIRECT) until it
  // completes, its pipe is aborted (995) or the board vanishes (1167); the
  // other codes are nonblocking.  False on failure: 1 a code the driver does
  // not know (or a board bound to WinUSB), 6 bad handle, 31 stall, 87 a
  // missing block or one too short for its header, 122 an output too small.
  // Called with LinkingMutex held (the driver version, while linking), with
  // the link's open mutex held (the open's probes) or with no lock.
  bool (*DeviceIoControl)(Handle handle, uint32_t code, const void *input, uint32_t inputSize,
                          void *output, uint32_t outputSize, uint32_t *bytesReturned);

  // ---- WinUSB ---------------------------------------------------------------

  // Loads the WinUSB entry points; false leaves the WinUSB path off (no
  // last error).  Nonblocking; called once, at library load, with no lock.
  bool (*LoadWinUsb)();

  // Makes an interface handle of an exclusively opened file.  False: 1 the
  // file is a CyUSB one, 6 no open file, 87 no place for the handle.
  // Nonblocking.
  // Called with LinkingMutex (linking) or the link's handle-table mutex held.
  bool (*WinUsbInitialize)(Handle file, Handle *interfaceHandle);

  // Frees an interface handle; transfers waiting on it end with 995.  False
  // with 6 for a handle that is not open.  Nonblocking.  Called with
  // LinkingMutex or the link's handle-table mutex held.
  bool (*WinUsbFree)(Handle interfaceHandle);

  // A control transfer on endpoint 0; *lengthTransferred counts the data
  // stage's bytes.  Blocks until the board answers or the driver's time-out
  // (121).  False: 6 bad handle, 31 stall, 1167 the board is gone.  No lock
  // but the link's open mutex (the open's probes) may be held.
  bool (*WinUsbControlTransfer)(Handle interfaceHandle, const SetupPacket &setup,
                                uint8_t *buffer, uint32_t bufferLength,
                                uint32_t *lengthTransferred);

  // Reads a descriptor (type, index, language) into `buffer`.  Blocks like a
  // control transfer.  False: 6 bad handle, 31 no such descriptor.  Called
  // with the link's open mutex held (the open reads the device descriptor).
  bool (*WinUsbGetDescriptor)(Handle interfaceHandle, uint8_t descriptorType, uint8_t index,
                              uint16_t languageId, uint8_t *buffer, uint32_t bufferLength,
                              uint32_t *lengthTransferred);

  // The interface's descriptor in an alternate setting.  Nonblocking (the
  // backend keeps the descriptors).  False: 6 bad handle, 259 no such
  // setting.  No lock.
  bool (*WinUsbQueryInterfaceSettings)(Handle interfaceHandle, uint8_t alternateSetting,
                                       InterfaceDescriptor *descriptor);

  // The pipe at `pipeIndex` of an alternate setting.  Nonblocking.  False:
  // 6 bad handle, 259 past the last pipe.  No lock.
  bool (*WinUsbQueryPipe)(Handle interfaceHandle, uint8_t alternateSetting, uint8_t pipeIndex,
                          PipeInformation *information);

  // A bulk read from IN pipe `pipeId` (bit 7 set).  Blocks until the board
  // sends a packet that ends the transfer (a short or zero-length one) or
  // bufferLength bytes, the pipe is aborted (995), the handle freed (995) or
  // the board vanishes (1167); no time-out.  *lengthTransferred counts the
  // bytes read, also on failure.  False: 6 bad handle, 87 not an IN pipe.
  // No lock.
  bool (*WinUsbReadPipe)(Handle interfaceHandle, uint8_t pipeId, uint8_t *buffer,
                         uint32_t bufferLength, uint32_t *lengthTransferred);

  // A bulk write to OUT pipe `pipeId`.  Blocks like a read, until the board
  // has taken the data, except inside a stream of a backend with queued
  // transfers (BeginPipeStream), where it returns once the write is queued
  // and a failure shows at a later write or at the stream's end.  False:
  // 6 bad handle, 87 not an OUT pipe, 995, 1167.  No lock.
  bool (*WinUsbWritePipe)(Handle interfaceHandle, uint8_t pipeId, const uint8_t *buffer,
                          uint32_t bufferLength, uint32_t *lengthTransferred);

  // Ends the transfers waiting on a pipe (they fail with 995).  Nonblocking:
  // it does not wait for them to return.  False: 6 bad handle, 87 no such
  // pipe.  No lock; made from another thread than the transfer's.
  bool (*WinUsbAbortPipe)(Handle interfaceHandle, uint8_t pipeId);

  // ---- Streams (optional: null in a backend whose transfers complete one
  // at a time, and the core then does without) ------------------------------
  //
  // The library marks where a stream on a bulk pipe begins and ends: the
  // reads of a running acquisition, the writes of a waveform.  Inside a
  // stream a backend may keep several transfers in flight (reads queued
  // ahead, writes that return once queued), which is what keeps a real bus
  // busy; outside, every read and write is one transfer, because a board
  // that answers each read with a record must not be read ahead of.
  // `handle` is a CyUSB file handle or a WinUSB interface handle of the
  // board; `pipe` has bit 7 set for IN.  The calls of a stream are made from
  // the one thread that moves its data, with no lock.

  // The reads or writes that follow on the pipe are a stream.  Nonblocking.
  void (*BeginPipeStream)(Handle handle, uint8_t pipe);

  // The stream is over.  An IN stream cancels the reads queued ahead and
  // appends to `rest` (when given) what they received that no read took, in
  // order, so nothing that arrived is lost; without `rest` the backend keeps
  // it for the next read of the pipe.  An OUT stream blocks until every
  // queued write has completed.  False (last error set) when a queued write
  // failed or the handle names no board.
  bool (*EndPipeStream)(Handle handle, uint8_t pipe, std::vector<uint8_t> *rest);

  // The writes of the OUT stream on `pipe` whose calls returned once queued
  // and that have not completed on the bus: data the board has not taken,
  // which the waveform queue counts as its own.  0 for a handle that names
  // no board.  Nonblocking.
  uint32_t (*PipeWritesHeld)(Handle handle, uint8_t pipe);

  // ---- Threads, errors, user messages --------------------------------------

  // The calling thread's last driver error, as the operations above set it
  // (per thread; on Windows the thread's real last error).  Nonblocking; any
  // lock may be held.
  uint32_t (*GetLastError)();
  void (*SetLastError)(uint32_t error);

  // A number for the calling thread, given once and never reused, so that a
  // new thread never inherits the handle of one that ended.  Nonblocking;
  // any lock may be held.
  uint32_t (*GetCurrentThreadId)();

  // A message for the user (the firmware loader's); the backend decides how
  // to show it: Windows in a message box, libusb on standard error (both
  // block until the user answers, libusb only at a terminal), the simulated
  // backend in the simulated boards' record (nonblocking).  No lock.
  void (*MessageBox)(std::string_view caption, std::string_view text, uint32_t type);
};

// The operations of the backend linked into this build.
const BackendOperations &Backend();

}  // namespace mirbax::platform
