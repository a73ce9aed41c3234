// The Windows backend's table of operations: SetupAPI, device files and the
// CyUSB driver's I/O controls, WinUSB.dll, the thread's real last error and
// the message box.  Its transfers are synchronous, one at a time, so it has
// no stream marks (overlapped reads queued ahead would be added here).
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
