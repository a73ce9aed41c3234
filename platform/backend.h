// What a backend implements: one function for each operation of the table
// in platform/platform.h (BackendOperations), under the operation's name and
// with its contract there.  Each backend defines the ones it has and fills
// its table with them (platform/<backend>/operations.cpp); the stream marks
// are optional.  The per-thread last error and thread IDs of
// platform/common serve the simulated and libusb backends.
//
// For the backends and their tests only: the library calls the table
// (platform::Backend()), never these.
#pragma once

#include "platform/platform.h"

namespace mirbax::platform {

std::vector<std::string> ListDevicePaths(DeviceClass deviceClass);
Handle OpenDevicePath(const std::string &path, bool shared);
bool CloseHandle(Handle handle);

bool DeviceIoControl(Handle handle, uint32_t code, const void *input, uint32_t inputSize,
                     void *output, uint32_t outputSize, uint32_t *bytesReturned);

bool LoadWinUsb();
bool WinUsbInitialize(Handle file, Handle *interfaceHandle);
bool WinUsbFree(Handle interfaceHandle);
bool WinUsbControlTransfer(Handle interfaceHandle, const SetupPacket &setup, uint8_t *buffer,
                           uint32_t bufferLength, uint32_t *lengthTransferred);
bool WinUsbGetDescriptor(Handle interfaceHandle, uint8_t descriptorType, uint8_t index,
                         uint16_t languageId, uint8_t *buffer, uint32_t bufferLength,
                         uint32_t *lengthTransferred);
bool WinUsbQueryInterfaceSettings(Handle interfaceHandle, uint8_t alternateSetting,
                                  InterfaceDescriptor *descriptor);
bool WinUsbQueryPipe(Handle interfaceHandle, uint8_t alternateSetting, uint8_t pipeIndex,
                     PipeInformation *information);
bool WinUsbReadPipe(Handle interfaceHandle, uint8_t pipeId, uint8_t *buffer, uint32_t bufferLength,
                    uint32_t *lengthTransferred);
bool WinUsbWritePipe(Handle interfaceHandle, uint8_t pipeId, const uint8_t *buffer,
                     uint32_t bufferLength, uint32_t *lengthTransferred);
bool WinUsbAbortPipe(Handle interfaceHandle, uint8_t pipeId);

void BeginPipeStream(Handle handle, uint8_t pipe);
bool EndPipeStream(Handle handle, uint8_t pipe, std::vector<uint8_t> *rest);
uint32_t PipeWritesHeld(Handle handle, uint8_t pipe);

uint32_t GetLastError();
void SetLastError(uint32_t error);
uint32_t GetCurrentThreadId();

void MessageBox(std::string_view caption, std::string_view text, uint32_t type);

}  // namespace mirbax::platform
