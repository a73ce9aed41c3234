/*
 * Opening stores the stream's direction in the link's DIO state and sends a start request: the
 * read request for reads, the bulk request for writes. StreamFrame then moves a frame through a
 * block buffer owned by the library, in the direction recorded at open. Closing only clears the
 * open flag, so a frame must come between a successful open and the close, or it fails with
 * ERROR_FILE_NOT_FOUND. The exported DIO_Stream* functions resolve the device index and call these
 * functions.
 */
#include "dio/dio_state.h"
#include "dio/dio_stream.h"

#include <algorithm>
#include <array>
#include <vector>

#include "core/caller_memory.h"
#include "core/frame.h"
#include "core/transport.h"
#include "shared/oscillator_clock.h"

namespace mirbax {

bool StreamIsOpen(const TLink &link) { return DIOStateOf(link)->bDIOOpen; }

uint32_t StreamOpen(uint32_t DeviceIndex, TLink &link, bool bIsRead) {
  const std::shared_ptr<TDIOState> dio = DIOStateOf(link);
  if (!link.Caps()->bDIOStream) return ERROR_BAD_TOKEN_TYPE;
  // A second open fails whatever its direction, so the direction cannot change while the stream is
  // open.
  if (dio->bDIOOpen) return ERROR_TOO_MANY_OPEN_FILES;
  // The direction is stored before the request is sent, even if the request then fails; bDIOOpen
  // is set only on success, so a failed start leaves the stream closed.
  dio->bDIORead = bIsRead;
  const uint8_t request = bIsRead ? VRQ_BC_CONTROL : VRQ_BULK_SRAM;
  const uint32_t result = VendorRequestWrite(DeviceIndex, request, 0, 0, 0, nullptr);
  if (result == ERROR_SUCCESS) dio->bDIOOpen = true;
  return result;
}

uint32_t SendStreamClocks(uint32_t DeviceIndex, uint8_t Disables, uint16_t WriteOctDac,
                          uint16_t ReadOctDac) {
  // TDIO16ClockData: the codes are stored little-endian, which puts the
  // oscillator's control word most significant byte first on the wire.
  const std::array<uint8_t, 5> record{Disables, uint8_t(WriteOctDac), uint8_t(WriteOctDac >> 8),
                                      uint8_t(ReadOctDac), uint8_t(ReadOctDac >> 8)};
  return VendorRequestWrite(DeviceIndex, VRQ_DIO_SETCLOCKS, 0, 0, record.size(), record.data());
}

namespace {

// One bulk transfer of `words` words at word `position` of the caller's
// frame, through a block buffer of the library's own.
uint32_t MoveBlock(uint32_t DeviceIndex, bool bRead, uint8_t *callerFrame, uint64_t position,
                   uint32_t words, std::vector<uint16_t> &block, uint32_t &moved) {
  // Position counts words and the frame is addressed in bytes, so word 1024 starts at byte 2048.
  uint8_t *caller = callerFrame + position * 2;
  const uint32_t bytes = words * 2;
  moved = 0;
  if (!bRead) {
    if (const uint32_t result = CopyFromCaller(block.data(), caller, bytes)) return result;
    return BulkPipeTransfer(DeviceIndex, kStreamOutPipe, block.data(), bytes, moved);
  }
  const uint32_t result = BulkPipeTransfer(DeviceIndex, kStreamInPipe, block.data(), bytes, moved);
  if (result != ERROR_SUCCESS) return result;
  // The reply's count is clamped to the bytes asked for, so the copy to the caller never reads
  // past the part of the block that was requested.
  moved = std::min(moved, bytes);
  return CopyToCaller(caller, block.data(), moved);
}

}  // namespace

uint32_t StreamFrame(uint32_t DeviceIndex, TLink &link, uint32_t FramePoints,
                     void *pFrameData, uint32_t &BytesTransferred) {
  const std::shared_ptr<TDIOState> dio = DIOStateOf(link);
  if (!link.Caps()->bDIOStream) return ERROR_BAD_TOKEN_TYPE;
  if (!dio->bDIOOpen) return ERROR_FILE_NOT_FOUND;
  if (FramePoints == 0) return ERROR_INVALID_PARAMETER;

  const bool bRead = dio->bDIORead;
  // StreamingBlockSize is never 0 on a streaming board; should it be, the
  // frame goes as one block rather than looping without progress.
  const uint32_t blockSize = link.StreamingBlockSize;
  // With B at 0, the whole frame would be one block.
  const uint32_t B = blockSize != 0 ? blockSize : FramePoints;
  // The buffer holds at most one block. For example, with FramePoints 2500 and B 1024 the loop
  // moves 1024 words twice, and the last call moves the remaining 452. With FramePoints at most B,
  // the loop is skipped and one call moves the whole frame.
  std::vector<uint16_t> block(std::min(B, FramePoints));
  auto *frame = static_cast<uint8_t *>(pFrameData);
  uint64_t position = 0;
  uint32_t moved = 0;

  while (B < FramePoints) {
    uint32_t result = MoveBlock(DeviceIndex, bRead, frame, position, B, block, moved);
    // A full block that moves short ends the frame with ERROR_HANDLE_EOF, but its bytes are still
    // counted.
    if (result == ERROR_SUCCESS && moved < B * 2) result = ERROR_HANDLE_EOF;
    BytesTransferred += moved;
    if (result != ERROR_SUCCESS) return result;
    position += B;
    FramePoints -= B;
  }
  // The last piece may move short: the caller sees it in BytesTransferred.
  const uint32_t result = MoveBlock(DeviceIndex, bRead, frame, position, FramePoints, block, moved);
  if (result == ERROR_SUCCESS) BytesTransferred += moved;
  return result;
}

uint32_t StreamClose(TLink &link) {
  const std::shared_ptr<TDIOState> dio = DIOStateOf(link);
  if (!link.Caps()->bDIOStream) return ERROR_BAD_TOKEN_TYPE;
  if (!dio->bDIOOpen) return ERROR_FILE_NOT_FOUND;
  // Nothing is sent to the board, and the recorded direction is kept until the next open.
  dio->bDIOOpen = false;
  return ERROR_SUCCESS;
}

}  // namespace mirbax

using namespace mirbax;

MIRBAX_EXPORT uint32_t DIO_StreamOpen(uint32_t DeviceIndex, uint32_t bIsRead) {
  return WithOpenDevice(DeviceIndex, [&](uint32_t di, TLink &link) {
    return StreamOpen(di, link, bIsRead != 0);
  });
}

MIRBAX_EXPORT uint32_t DIO_StreamSetClocks(uint32_t DeviceIndex, double *ReadClockHz,
                                           double *WriteClockHz) {
  return WithOpenDevice(DeviceIndex, [&](uint32_t di, TLink &link) -> uint32_t {
    if (!link.Caps()->bDIOStream) return ERROR_BAD_TOKEN_TYPE;
    double writeHz = ReadCaller(WriteClockHz);
    double readHz = ReadCaller(ReadClockHz);
    // A rate of exactly 0 sets that clock's disable bit, and both bits may be set together.
    const uint8_t Disables = (writeHz == 0 ? kWriteClockOff : 0) | (readHz == 0 ? kReadClockOff : 0);
    // Both codes are made before anything is written back or sent: a rate
    // that is no number fails the call (1359) with nothing changed.
    const uint16_t WriteOctDac = OctDacFromFreq(writeHz);
    const uint16_t ReadOctDac = OctDacFromFreq(readHz);
    WriteCaller(WriteClockHz, writeHz);
    WriteCaller(ReadClockHz, readHz);
    return SendStreamClocks(di, Disables, WriteOctDac, ReadOctDac);
  });
}

MIRBAX_EXPORT uint32_t DIO_StreamFrame(uint32_t DeviceIndex, uint32_t FramePoints,
                                       uint16_t *pFrameData, uint32_t *BytesTransferred) {
  return Guarded([&]() -> uint32_t {
    // The count is zeroed before the device is looked up, so a call that fails before any transfer
    // reports 0.
    WriteCaller(BytesTransferred, 0u);
    return WithOpenDevice(DeviceIndex, [&](uint32_t di, TLink &link) {
      uint32_t transferred = 0;
      const uint32_t result = StreamFrame(di, link, FramePoints, pFrameData, transferred);
      // The count is written back whatever the result, so a caller can see how much moved before a
      // failure.
      WriteCaller(BytesTransferred, transferred);
      return result;
    });
  });
}

MIRBAX_EXPORT uint32_t DIO_StreamClose(uint32_t DeviceIndex) {
  return WithOpenDevice(DeviceIndex,
                        [&](uint32_t, TLink &link) { return StreamClose(link); });
}
