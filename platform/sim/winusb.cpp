// Simulated backend: the WinUSB calls.  An interface handle is made from a
// file handle of a WinUSB-bound board and holds the board's path open until
// it is freed.
#include <algorithm>

#include "platform/backend.h"
#include "platform/sim/bulk_buffer.h"
#include "platform/sim/handle_table.h"
#include "shared/result_codes.h"

namespace mirbax::platform {

namespace {

using sim_backend::Fail;
using sim_backend::HandleKind;

constexpr uint8_t kStandardDeviceToHost = 0x80;
constexpr uint8_t kGetDescriptor = 6;
constexpr uint8_t kEndpointCount = 4;
// The four bulk pipes, in the order WinUsbQueryPipe reports them for pipeIndex 0 to 3. Ids with
// bit 0x80 set (0x82, 0x86) are the ones WinUsbReadPipe accepts; WinUsbWritePipe refuses any id
// with that bit, leaving 0x02 and 0x06 for writes.
constexpr uint8_t kPipeIds[kEndpointCount] = {0x02, 0x06, 0x82, 0x86};
// The maximum packet size reported for every pipe, chosen by the board's speed in WinUsbQueryPipe.
constexpr uint16_t kHighSpeedPacketSize = 512;
constexpr uint16_t kFullSpeedPacketSize = 64;

// The board of a WinUSB interface handle, or null; callers return false on null without calling
// Fail themselves.
std::shared_ptr<sim::Board> InterfaceBoard(Handle interfaceHandle) {
  return sim_backend::BoardOf(interfaceHandle, HandleKind::WinUsbInterface);
}

void Report(uint32_t *lengthTransferred, uint32_t count) {
  if (lengthTransferred) *lengthTransferred = count;
}

// The board sees a span of min(setup.length, bufferLength) bytes. A request for 18 bytes into a
// 255-byte buffer moves at most 18, and a 64-byte request into a 10-byte buffer is cut to 10. A
// null buffer is refused only when that span is non-empty, so zero-length requests may pass null.
// The count is reported only on success.
bool Control(sim::Board &board, const sim::ControlSetup &setup, uint8_t *buffer,
             uint32_t bufferLength, uint32_t *lengthTransferred) {
  const uint32_t size = std::min<uint32_t>(setup.length, bufferLength);
  if (!buffer && size > 0) return Fail(ERROR_INVALID_PARAMETER);
  const sim::Outcome outcome = board.ControlTransfer(setup, {buffer, size});
  if (outcome.error) return Fail(outcome.error);
  Report(lengthTransferred, outcome.bytes);
  return true;
}

}  // namespace

// The simulated WinUSB is always present, so loading never fails here.
bool LoadWinUsb() { return true; }

// Turns a live file handle of a WinUSB-bound board into an interface handle. The out-pointer is
// checked before the lookup; a dead file handle returns false without a Fail here.
bool WinUsbInitialize(Handle file, Handle *interfaceHandle) {
  if (!interfaceHandle) return Fail(ERROR_INVALID_PARAMETER);
  std::optional<sim_backend::OpenHandle> opened = sim_backend::LiveHandle(file, HandleKind::File);
  if (!opened) return false;
  // The reference is taken before opened->board is moved into the new record below; the shared_ptr
  // in that record keeps the board alive.
  sim::Board &board = *opened->board;
  // A board bound to the CyUSB driver does not speak WinUSB.
  if (board.driver() != sim::Driver::WinUsb) return Fail(ERROR_INVALID_FUNCTION);
  // The interface holds the path open in the file's mode until it is freed.
  board.HoldPath(opened->shared);
  *interfaceHandle = sim_backend::AddHandle(
      {HandleKind::WinUsbInterface, std::move(opened->board), opened->shared, {}});
  return true;
}

// Removes the record first, then releases the path with the sharing mode recorded by
// WinUsbInitialize, balancing its HoldPath. An unknown or already freed handle fails with
// ERROR_INVALID_HANDLE.
bool WinUsbFree(Handle interfaceHandle) {
  std::optional<sim_backend::OpenHandle> freed =
      sim_backend::RemoveHandle(interfaceHandle, HandleKind::WinUsbInterface);
  if (!freed) return Fail(ERROR_INVALID_HANDLE);
  freed->board->ReleasePath(freed->shared);
  return true;
}

bool WinUsbControlTransfer(Handle interfaceHandle, const SetupPacket &setup, uint8_t *buffer,
                           uint32_t bufferLength, uint32_t *lengthTransferred) {
  // The caller's setup packet is copied field by field into the board's own type. The transfer
  // then goes through Control, which clips it to the buffer.
  std::shared_ptr<sim::Board> board = InterfaceBoard(interfaceHandle);
  if (!board) return false;
  const sim::ControlSetup control{setup.requestType, setup.request, setup.value, setup.index,
                                  setup.length};
  return Control(*board, control, buffer, bufferLength, lengthTransferred);
}

// A standard GET_DESCRIPTOR request on endpoint 0, as WinUSB sends it.
bool WinUsbGetDescriptor(Handle interfaceHandle, uint8_t descriptorType, uint8_t index,
                         uint16_t languageId, uint8_t *buffer, uint32_t bufferLength,
                         uint32_t *lengthTransferred) {
  std::shared_ptr<sim::Board> board = InterfaceBoard(interfaceHandle);
  if (!board) return false;
  // wValue carries the descriptor type in its high byte and the index in the low one: type 2 with
  // index 0 gives 0x0200. The length field is 16 bits, so a 70000-byte buffer asks for 65535.
  const sim::ControlSetup control{kStandardDeviceToHost, kGetDescriptor,
                                  static_cast<uint16_t>(descriptorType << 8 | index), languageId,
                                  static_cast<uint16_t>(std::min<uint32_t>(bufferLength, 0xFFFF))};
  return Control(*board, control, buffer, bufferLength, lengthTransferred);
}

// The simulated interface has only alternate setting 0; any other setting ends the enumeration
// with ERROR_NO_MORE_ITEMS. The handle is checked before the out-pointer.
bool WinUsbQueryInterfaceSettings(Handle interfaceHandle, uint8_t alternateSetting,
                                  InterfaceDescriptor *descriptor) {
  std::shared_ptr<sim::Board> board = InterfaceBoard(interfaceHandle);
  if (!board) return false;
  if (!descriptor) return Fail(ERROR_INVALID_PARAMETER);
  if (alternateSetting != 0) return Fail(ERROR_NO_MORE_ITEMS);
  *descriptor = InterfaceDescriptor{0, 0, kEndpointCount};
  return true;
}

// Every pipe is reported as bulk with interval 0. A pipeIndex of 4 or more, or a non-zero
// alternate setting, ends the enumeration.
bool WinUsbQueryPipe(Handle interfaceHandle, uint8_t alternateSetting, uint8_t pipeIndex,
                     PipeInformation *information) {
  std::shared_ptr<sim::Board> board = InterfaceBoard(interfaceHandle);
  if (!board) return false;
  if (!information) return Fail(ERROR_INVALID_PARAMETER);
  if (alternateSetting != 0 || pipeIndex >= kEndpointCount) return Fail(ERROR_NO_MORE_ITEMS);
  const uint16_t packetSize = board->IsHighSpeed() ? kHighSpeedPacketSize : kFullSpeedPacketSize;
  *information = PipeInformation{PipeType::Bulk, kPipeIds[pipeIndex], packetSize, 0};
  return true;
}

bool WinUsbReadPipe(Handle interfaceHandle, uint8_t pipeId, uint8_t *buffer, uint32_t bufferLength,
                    uint32_t *lengthTransferred) {
  // Uses LiveHandle rather than InterfaceBoard, since the transfer needs the handle's closed
  // record as well as its board.
  const std::optional<sim_backend::OpenHandle> opened =
      sim_backend::LiveHandle(interfaceHandle, HandleKind::WinUsbInterface);
  if (!opened) return false;
  // Only ids with bit 0x80 set may be read: 0x82 passes, while 0x02 fails with
  // ERROR_INVALID_PARAMETER.
  if (!(pipeId & 0x80)) return Fail(ERROR_INVALID_PARAMETER);
  if (!sim_backend::UsableBulkBuffer(true, buffer, bufferLength)) return false;
  const sim::Outcome outcome =
      opened->board->BulkRead(pipeId, {buffer, bufferLength}, opened->closed.get());
  // The count is written before the error check, so a failed transfer still reports the bytes it
  // moved.
  Report(lengthTransferred, outcome.bytes);
  return outcome.error ? Fail(outcome.error) : true;
}

bool WinUsbWritePipe(Handle interfaceHandle, uint8_t pipeId, const uint8_t *buffer,
                     uint32_t bufferLength, uint32_t *lengthTransferred) {
  const std::optional<sim_backend::OpenHandle> opened =
      sim_backend::LiveHandle(interfaceHandle, HandleKind::WinUsbInterface);
  if (!opened) return false;
  // The mirror of the read check: ids with bit 0x80 set are refused.
  if (pipeId & 0x80) return Fail(ERROR_INVALID_PARAMETER);
  if (!sim_backend::UsableBulkBuffer(false, buffer, bufferLength)) return false;
  const sim::Outcome outcome =
      opened->board->BulkWrite(pipeId, {buffer, bufferLength}, opened->closed.get());
  Report(lengthTransferred, outcome.bytes);
  return outcome.error ? Fail(outcome.error) : true;
}

bool WinUsbAbortPipe(Handle interfaceHandle, uint8_t pipeId) {
  std::shared_ptr<sim::Board> board = InterfaceBoard(interfaceHandle);
  if (!board) return false;
  // The board returns 0 for success and an error code otherwise. The pipe id is passed on as
  // given, without the direction check the transfers make.
  if (uint32_t error = board->AbortPipe(pipeId)) return Fail(error);
  return true;
}

}  // namespace mirbax::platform
