// The libusb backend's table of operations: real boards on Linux, over
// libusb-1.0 (backend.cpp), with the per-thread last error and thread IDs of
// platform/common.  Inside a stream it keeps transfers queued on the pipe.
#include "platform/backend.h"

namespace mirbax::platform {

const BackendOperations &Backend() {
  static constexpr BackendOperations kOperations{
      .ListDevicePaths = ListDevicePaths,
      .OpenDevicePath = OpenDevicePath,
      .CloseHandle = CloseHandle,
      .DeviceIoControl = DeviceIoControl,
      .LoadWinUsb = LoadWinUsb,
      .WinUsbInitialize = WinUsbInitialize,
      .WinUsbFree = WinUsbFree,
      .WinUsbControlTransfer = WinUsbControlTransfer,
      .WinUsbGetDescriptor = WinUsbGetDescriptor,
      .WinUsbQueryInterfaceSettings = WinUsbQueryInterfaceSettings,
      .WinUsbQueryPipe = WinUsbQueryPipe,
      .WinUsbReadPipe = WinUsbReadPipe,
      .WinUsbWritePipe = WinUsbWritePipe,
      .WinUsbAbortPipe = WinUsbAbortPipe,
      .BeginPipeStream = BeginPipeStream,
      .EndPipeStream = EndPipeStream,
      .PipeWritesHeld = PipeWritesHeld,
      .GetLastError = GetLastError,
      .SetLastError = SetLastError,
      .GetCurrentThreadId = GetCurrentThreadId,
      .MessageBox = MessageBox,
  };
  return kOperations;
}

}  // namespace mirbax::platform
