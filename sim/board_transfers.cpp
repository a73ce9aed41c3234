// The transfers a board receives: fault injection, request dispatch, bulk
// pipes and the transfer log.
#include <algorithm>

#include "shared/result_codes.h"
#include "sim/board.h"

namespace mirbax::sim {

Outcome Board::ControlTransfer(const ControlSetup &setup, std::span<uint8_t> data) {
  if (!IsAttached()) return {ERROR_DEVICE_NOT_CONNECTED, 0};
  // An injected fault is the driver failing: the board never sees the
  // request, so it is not logged.
  if (std::optional<uint32_t> fault = faults_.NextTransfer()) return {*fault, 0};

  data = data.first(std::min<std::size_t>(data.size(), setup.length));
  ControlRequest request{setup, {}, {}};
  if (setup.IsRead()) {
    request.reply = data;
  } else {
    request.sent = data;
  }

  std::lock_guard lock(mutex_);
  DioFollowPatterns(*this);  // the inputs as they are at this moment
  const RequestHandler *handler = requests_.Find(setup.request, setup.index);
  const bool vendor = (setup.requestType & 0x60) == 0x40;
  const bool stalled = vendor && setup.request == options.Value("stall_request") && setup.request != 0;
  Reply reply = handler && !stalled ? (*handler)(*this, request) : kStall;
  const uint64_t shortened = options.Value("short_reply_request");
  if (reply && vendor && setup.IsRead() && shortened != 0 && setup.request == shortened)
    reply = std::min<uint32_t>(*reply, uint32_t(options.Value("short_reply_bytes")));
  if (!reply) {
    log.Add(FormatControlLine(setup, {}));
    return {ERROR_GEN_FAILURE, 0};
  }
  const auto bytes = static_cast<uint32_t>(
      setup.IsRead() ? std::min<std::size_t>(*reply, data.size()) : data.size());
  log.Add(FormatControlLine(setup, data.first(bytes)));
  return {ERROR_SUCCESS, bytes};
}

Deadline Board::BulkDeadline() {
  std::lock_guard lock(mutex_);
  const uint64_t timeoutMs = options.Value("bulk_timeout_ms");
  if (timeoutMs == 0) return std::nullopt;
  return Clock::now() + std::chrono::milliseconds(timeoutMs);
}

void Board::LogBulk(uint8_t endpoint, std::size_t requested, const Outcome &outcome) {
  // A board unplugged during the transfer has nothing to log it with.
  if (outcome.error == ERROR_DEVICE_NOT_CONNECTED) return;
  std::lock_guard lock(mutex_);
  log.Add(FormatBulkLine(endpoint, static_cast<uint32_t>(requested), outcome.bytes));
}

Outcome Board::BulkRead(uint8_t endpoint, std::span<uint8_t> buffer,
                        HandleClosedFlag handleClosed) {
  if (!IsAttached()) return {ERROR_DEVICE_NOT_CONNECTED, 0};
  BulkInPipe *pipe = InPipe(endpoint);
  if (!pipe) return {ERROR_INVALID_PARAMETER, 0};
  if (std::optional<uint32_t> fault = faults_.NextTransfer()) return {*fault, 0};
  const Outcome outcome = pipe->Read(buffer, BulkDeadline(), handleClosed);
  LogBulk(endpoint, buffer.size(), outcome);
  return outcome;
}

Outcome Board::BulkWrite(uint8_t endpoint, std::span<const uint8_t> data,
                         HandleClosedFlag handleClosed) {
  if (!IsAttached()) return {ERROR_DEVICE_NOT_CONNECTED, 0};
  BulkOutPipe *pipe = OutPipe(endpoint);
  if (!pipe) return {ERROR_INVALID_PARAMETER, 0};
  if (std::optional<uint32_t> fault = faults_.NextTransfer()) return {*fault, 0};
  const Outcome outcome = pipe->Write(data, BulkDeadline(), handleClosed);
  LogBulk(endpoint, data.size(), outcome);
  return outcome;
}

void Board::EndClosedHandleTransfers() {
  for (BulkInPipe &pipe : inPipes_) pipe.WakeAll();
  for (BulkOutPipe &pipe : outPipes_) pipe.WakeAll();
}

uint32_t Board::AbortPipe(uint8_t endpoint) {
  if (!IsAttached()) return ERROR_DEVICE_NOT_CONNECTED;
  BulkInPipe *in = InPipe(endpoint);
  BulkOutPipe *out = OutPipe(endpoint);
  if (!in && !out) return ERROR_INVALID_PARAMETER;
  if (std::optional<uint32_t> fault = faults_.NextTransfer()) return *fault;

  // Logged before the pipe lets go of its transfers, so the abort line comes
  // before the lines of the transfers it ended.
  std::lock_guard lock(mutex_);
  log.Add(FormatAbortLine(endpoint));
  if (in) {
    in->Abort();
  } else {
    out->Abort();
  }
  return ERROR_SUCCESS;
}

}  // namespace mirbax::sim
