// Simulated backend: the CyUSB driver's I/O controls on a file handle.
#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/backend.h"
#include "platform/sim/bulk_buffer.h"
#include "platform/sim/handle_table.h"
#include "shared/cyusb_header.h"
#include "shared/result_codes.h"

namespace mirbax::platform {

namespace {

using sim_backend::Fail;

// The codes the device-speed control returns: 2 when the board reports high speed, 1 otherwise.
constexpr uint32_t kFullSpeed = 1;
constexpr uint32_t kHighSpeed = 2;

// bytesReturned may be null; the count is then dropped.
void Report(uint32_t *bytesReturned, uint32_t count) {
  if (bytesReturned) *bytesReturned = count;
}

bool ReturnWord(uint32_t word, void *output, uint32_t outputSize, uint32_t *bytesReturned) {
  // A missing output or one shorter than 4 bytes fails with 122 and writes nothing.
  if (!output || outputSize < 4) return Fail(ERROR_INSUFFICIENT_BUFFER);
  // Little-endian whatever the host order: 0x00020001 becomes the bytes 01 00 02 00.
  const uint8_t bytes[4] = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
                            static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 24)};
  std::memcpy(output, bytes, sizeof bytes);
  Report(bytesReturned, sizeof bytes);
  return true;
}

// Endpoint 0: the block is the header followed by the data stage, as input
// and (for the answer) as output; the two may be the same memory.
bool ControlTransfer(sim::Board &board, const void *input, uint32_t inputSize, void *output,
                     uint32_t outputSize, uint32_t *bytesReturned) {
  const uint32_t headerSize = kCyHeaderSize;
  if (!input) return Fail(ERROR_INVALID_PARAMETER);
  const auto *block = static_cast<const uint8_t *>(input);
  // A block the decoder rejects fails with 87 before the board is asked.
  const std::optional<CyHeaderFields> header = DecodeCyHeader({block, inputSize});
  if (!header) return Fail(ERROR_INVALID_PARAMETER);
  const sim::ControlSetup setup{header->requestType, header->request, header->value,
                                header->index, header->length};

  // The data stage travels through a copy: input and output may overlap.
  std::vector<uint8_t> stage;
  // A read's stage is what fits in output after the header: length 64 with outputSize headerSize +
  // 16 gives 16 bytes.
  if (setup.IsRead()) {
    if (!output || outputSize < headerSize) return Fail(ERROR_INVALID_PARAMETER);
    stage.resize(std::min<uint32_t>(setup.length, outputSize - headerSize));
  } else {
    // A write sends at most the bytes that input holds after the header, even when the header's
    // length asks for more.
    const uint32_t size = std::min<uint32_t>(setup.length, inputSize - headerSize);
    stage.assign(block + headerSize, block + headerSize + size);
  }
  const sim::Outcome outcome = board.ControlTransfer(setup, stage);
  if (outcome.error) return Fail(outcome.error);

  // The header goes back first, by memmove because output may be input itself; only then are the
  // read's outcome.bytes copied in after it.
  if (output && outputSize >= headerSize) {
    auto *answer = static_cast<uint8_t *>(output);
    std::memmove(answer, block, headerSize);
    if (setup.IsRead() && outcome.bytes > 0) std::memcpy(answer + headerSize, stage.data(), outcome.bytes);
  }
  // The count includes the header: a read answered with 8 bytes reports headerSize + 8.
  Report(bytesReturned, headerSize + outcome.bytes);
  return true;
}

// Any other endpoint: the header alone as input, endpoint at offset 13; the
// output buffer is the data in both directions, and must be readable (OUT)
// or writable (IN).
bool BulkTransfer(sim::Board &board, sim::HandleClosedFlag handleClosed, const void *input,
                  uint32_t inputSize, void *output, uint32_t outputSize,
                  uint32_t *bytesReturned) {
  if (!input) return Fail(ERROR_INVALID_PARAMETER);
  const std::optional<CyHeaderFields> header =
      DecodeCyHeader({static_cast<const uint8_t *>(input), inputSize});
  if (!header) return Fail(ERROR_INVALID_PARAMETER);
  const uint8_t endpoint = header->endpoint;
  // Probed before any data moves, in the direction of bit 7 of the endpoint; an unusable buffer
  // fails with 998 and leaves bytesReturned unset.
  if (!sim_backend::UsableBulkBuffer((endpoint & 0x80) != 0, output, outputSize)) return false;
  auto *data = static_cast<uint8_t *>(output);
  // The handle's closed flag goes with the transfer, so a transfer still waiting when the handle
  // is closed ends.
  const sim::Outcome outcome = (endpoint & 0x80)
                                   ? board.BulkRead(endpoint, {data, outputSize}, handleClosed)
                                   : board.BulkWrite(endpoint, {data, outputSize}, handleClosed);
  // Reported before the error check, so a failed transfer still tells how many bytes moved.
  Report(bytesReturned, outcome.bytes);
  return outcome.error ? Fail(outcome.error) : true;
}

bool AbortPipe(sim::Board &board, const void *input, uint32_t inputSize, uint32_t *bytesReturned) {
  // The input is one byte, the endpoint address; anything past it is ignored.
  if (!input || inputSize < 1) return Fail(ERROR_INVALID_PARAMETER);
  if (uint32_t error = board.AbortPipe(*static_cast<const uint8_t *>(input))) return Fail(error);
  Report(bytesReturned, 0);
  return true;
}

}  // namespace

bool DeviceIoControl(Handle handle, uint32_t code, const void *input, uint32_t inputSize,
                     void *output, uint32_t outputSize, uint32_t *bytesReturned) {
  const std::optional<sim_backend::OpenHandle> opened =
      sim_backend::LiveHandle(handle, sim_backend::HandleKind::File);
  if (!opened) return false;
  // Refers into `opened`, whose copy of the board's pointer keeps the board alive through a
  // blocking transfer even if the handle is closed meanwhile.
  const std::shared_ptr<sim::Board> &board = opened->board;
  // A board bound to WinUSB has no CyUSB driver to answer.
  if (board->driver() == sim::Driver::WinUsb) return Fail(ERROR_INVALID_FUNCTION);

  switch (code) {
    case IOCTL_ADAPT_GET_DRIVER_VERSION:
      return ReturnWord(board->DriverVersion(), output, outputSize, bytesReturned);
    case IOCTL_ADAPT_GET_DEVICE_SPEED:
      return ReturnWord(board->IsHighSpeed() ? kHighSpeed : kFullSpeed, output, outputSize,
                        bytesReturned);
    case IOCTL_ADAPT_SEND_EP0_CONTROL_TRANSFER:
      return ControlTransfer(*board, input, inputSize, output, outputSize, bytesReturned);
    case IOCTL_ADAPT_SEND_NON_EP0_DIRECT:
      return BulkTransfer(*board, opened->closed.get(), input, inputSize, output, outputSize,
                          bytesReturned);
    case IOCTL_ADAPT_ABORT_PIPE:
      return AbortPipe(*board, input, inputSize, bytesReturned);
    // Codes not handled above fail with 1, as the driver answers an unknown control.
    default:
      return Fail(ERROR_INVALID_FUNCTION);
  }
}

}  // namespace mirbax::platform
