// The simulated backend's table of operations: the simulated bus and boards
// (sim/) behind the Windows-style calls.  Its pipes complete each transfer as
// it is made, so it has no stream marks: nothing is queued ahead or left
// over.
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
      // No stream marks: transfers complete one at a time.
      .BeginPipeStream = nullptr,
      .EndPipeStream = nullptr,
      .PipeWritesHeld = nullptr,
      .GetLastError = GetLastError,
      .SetLastError = SetLastError,
      .GetCurrentThreadId = GetCurrentThreadId,
      .MessageBox = MessageBox,
  };
  return kOperations;
}

}  // namespace mirbax::platform
