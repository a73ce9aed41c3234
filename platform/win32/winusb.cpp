// The WinUSB calls: WinUSB.dll is loaded by name and its entry points looked
// up, so the library loads (with the WinUSB path off) where it is missing.

#include "platform/backend.h"
#include "platform/win32/handles.h"
#include "platform/win32/windows_api.h"
// After <windows.h>, which it needs.
#include <winusb.h>

namespace mirbax::platform {

namespace {

// One pointer per WinUSB function, each typed from its declaration in winusb.h, so every call is
// checked against that declaration. All stay null until LoadWinUsb finds every one, and each
// wrapper below tests its pointer and returns false while it is null.
struct WinUsbEntryPoints {
  decltype(&::WinUsb_Initialize) Initialize = nullptr;
  decltype(&::WinUsb_Free) Free = nullptr;
  decltype(&::WinUsb_ControlTransfer) ControlTransfer = nullptr;
  decltype(&::WinUsb_GetDescriptor) GetDescriptor = nullptr;
  decltype(&::WinUsb_QueryInterfaceSettings) QueryInterfaceSettings = nullptr;
  decltype(&::WinUsb_QueryPipe) QueryPipe = nullptr;
  decltype(&::WinUsb_WritePipe) WritePipe = nullptr;
  decltype(&::WinUsb_ReadPipe) ReadPipe = nullptr;
  decltype(&::WinUsb_AbortPipe) AbortPipe = nullptr;
};

// Written once, at library load, before any other thread can call in.
WinUsbEntryPoints winUsb;

// GetProcAddress gives a generic FARPROC; the cast through void * turns it into the field's exact
// function-pointer type. False means the export is missing.
template <typename Function>
bool Find(HMODULE module, const char *name, Function &function) {
  function = reinterpret_cast<Function>(reinterpret_cast<void *>(GetProcAddress(module, name)));
  return function != nullptr;
}

// The interface behind a handle, or null with last error 6.
WINUSB_INTERFACE_HANDLE Interface(Handle handle) { return win32::FindInterfaceHandle(handle); }

}  // namespace

// Loading is all-or-nothing. The entry points are gathered into a local set, and the && chain
// stops at the first missing name. Only a complete set is copied into winUsb, so callers never see
// some functions present and others null.
bool LoadWinUsb() {
  const HMODULE module = LoadLibraryA("WinUSB.dll");
  if (module == nullptr) return false;
  WinUsbEntryPoints found;
  const bool complete =
      Find(module, "WinUsb_Initialize", found.Initialize) && Find(module, "WinUsb_Free", found.Free) &&
      Find(module, "WinUsb_ControlTransfer", found.ControlTransfer) &&
      Find(module, "WinUsb_GetDescriptor", found.GetDescriptor) &&
      Find(module, "WinUsb_QueryInterfaceSettings", found.QueryInterfaceSettings) &&
      Find(module, "WinUsb_QueryPipe", found.QueryPipe) &&
      Find(module, "WinUsb_WritePipe", found.WritePipe) &&
      Find(module, "WinUsb_ReadPipe", found.ReadPipe) &&
      Find(module, "WinUsb_AbortPipe", found.AbortPipe);
  if (!complete) return false;  // the module stays loaded, as the library never unloads it
  winUsb = found;
  return true;
}

// On failure *interfaceHandle is left unchanged. On success the WinUSB pointer is registered, and
// the Handle from AddInterfaceHandle is returned: a table number, or the pointer value itself
// where it fits.
bool WinUsbInitialize(Handle file, Handle *interfaceHandle) {
  WINUSB_INTERFACE_HANDLE opened = nullptr;
  if (!winUsb.Initialize || !winUsb.Initialize(win32::FileHandle(file), &opened)) return false;
  *interfaceHandle = win32::AddInterfaceHandle(opened);
  return true;
}

bool WinUsbFree(Handle interfaceHandle) {
  // The number is forgotten before WinUsb_Free runs, so it is gone even if the free fails. An
  // unknown number yields null, and so false, with ERROR_INVALID_HANDLE.
  const WINUSB_INTERFACE_HANDLE freed = win32::RemoveInterfaceHandle(interfaceHandle);
  return freed != nullptr && winUsb.Free && winUsb.Free(freed);
}

bool WinUsbControlTransfer(Handle interfaceHandle, const SetupPacket &setup, uint8_t *buffer,
                           uint32_t bufferLength, uint32_t *lengthTransferred) {
  const WINUSB_INTERFACE_HANDLE usb = Interface(interfaceHandle);
  if (usb == nullptr || !winUsb.ControlTransfer) return false;
  // The fields are copied into WinUSB's own setup packet, which WinUsb_ControlTransfer takes by
  // value.
  const WINUSB_SETUP_PACKET packet{setup.requestType, setup.request, setup.value, setup.index,
                                   setup.length};
  ULONG transferred = 0;
  // A null OVERLAPPED makes the transfer synchronous: the call returns only once it has completed
  // or failed.
  const BOOL done =
      winUsb.ControlTransfer(usb, packet, buffer, bufferLength, &transferred, nullptr);
  // The count is reported even when the call fails.
  if (lengthTransferred != nullptr) *lengthTransferred = transferred;
  return done != FALSE;
}

bool WinUsbGetDescriptor(Handle interfaceHandle, uint8_t descriptorType, uint8_t index,
                         uint16_t languageId, uint8_t *buffer, uint32_t bufferLength,
                         uint32_t *lengthTransferred) {
  const WINUSB_INTERFACE_HANDLE usb = Interface(interfaceHandle);
  if (usb == nullptr || !winUsb.GetDescriptor) return false;
  ULONG transferred = 0;
  // WinUSB builds the GET_DESCRIPTOR request itself from these arguments, unlike the setup packets
  // passed to ControlTransfer.
  const BOOL done = winUsb.GetDescriptor(usb, descriptorType, index, languageId, buffer,
                                         bufferLength, &transferred);
  if (lengthTransferred != nullptr) *lengthTransferred = transferred;
  return done != FALSE;
}

bool WinUsbQueryInterfaceSettings(Handle interfaceHandle, uint8_t alternateSetting,
                                  InterfaceDescriptor *descriptor) {
  const WINUSB_INTERFACE_HANDLE usb = Interface(interfaceHandle);
  if (usb == nullptr || !winUsb.QueryInterfaceSettings) return false;
  // On failure *descriptor is not touched. On success only the interface number, alternate setting
  // and endpoint count are kept.
  USB_INTERFACE_DESCRIPTOR found{};
  if (!winUsb.QueryInterfaceSettings(usb, alternateSetting, &found)) return false;
  *descriptor = {found.bInterfaceNumber, found.bAlternateSetting, found.bNumEndpoints};
  return true;
}

bool WinUsbQueryPipe(Handle interfaceHandle, uint8_t alternateSetting, uint8_t pipeIndex,
                     PipeInformation *information) {
  const WINUSB_INTERFACE_HANDLE usb = Interface(interfaceHandle);
  if (usb == nullptr || !winUsb.QueryPipe) return false;
  WINUSB_PIPE_INFORMATION found{};
  // The numeric pipe type is cast, so PipeType's values must follow USBD_PIPE_TYPE's numbering.
  // The id, packet size and interval are copied as given, and on failure *information is not
  // touched.
  if (!winUsb.QueryPipe(usb, alternateSetting, pipeIndex, &found)) return false;
  *information = {static_cast<PipeType>(found.PipeType), found.PipeId,
                  found.MaximumPacketSize, found.Interval};
  return true;
}

// Bulk transfers without an OVERLAPPED record: WinUSB completes them
// before returning, or fails them when the pipe is aborted.
bool WinUsbReadPipe(Handle interfaceHandle, uint8_t pipeId, uint8_t *buffer, uint32_t bufferLength,
                    uint32_t *lengthTransferred) {
  const WINUSB_INTERFACE_HANDLE usb = Interface(interfaceHandle);
  if (usb == nullptr || !winUsb.ReadPipe) return false;
  ULONG transferred = 0;
  const BOOL done = winUsb.ReadPipe(usb, pipeId, buffer, bufferLength, &transferred, nullptr);
  if (lengthTransferred != nullptr) *lengthTransferred = transferred;
  return done != FALSE;
}

bool WinUsbWritePipe(Handle interfaceHandle, uint8_t pipeId, const uint8_t *buffer,
                     uint32_t bufferLength, uint32_t *lengthTransferred) {
  const WINUSB_INTERFACE_HANDLE usb = Interface(interfaceHandle);
  if (usb == nullptr || !winUsb.WritePipe) return false;
  ULONG transferred = 0;
  // WinUsb_WritePipe takes a non-const buffer pointer, hence the const_cast.
  const BOOL done = winUsb.WritePipe(usb, pipeId, const_cast<uint8_t *>(buffer), bufferLength,
                                     &transferred, nullptr);
  if (lengthTransferred != nullptr) *lengthTransferred = transferred;
  return done != FALSE;
}

bool WinUsbAbortPipe(Handle interfaceHandle, uint8_t pipeId) {
  const WINUSB_INTERFACE_HANDLE usb = Interface(interfaceHandle);
  // WinUsb_AbortPipe cancels the transfers pending on the pipe. With the synchronous calls above,
  // that means a read or write blocked in another thread, which then fails.
  return usb != nullptr && winUsb.AbortPipe && winUsb.AbortPipe(usb, pipeId);
}

}  // namespace mirbax::platform
