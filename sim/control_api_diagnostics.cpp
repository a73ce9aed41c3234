// The control API: fault injection, the transfer log and the message record.
#include "mirbax_sim.h"
#include "sim/control_api_support.h"
#include "sim/message_record.h"

using namespace mirbax;
using namespace mirbax::sim;

MIRBAXSIM_EXPORT uint32_t MIRBAXSIM_FailTransfersAfter(uint32_t board, uint32_t skip,
                                                       uint32_t count, uint32_t error) {
  return WithBoard(board, [&](Board &found) -> uint32_t {
    // Arming zero failures is allowed with any code, but failing transfers need a nonzero error,
    // since 0 reports success in Outcome.
    if (count > 0 && error == 0) return ERROR_INVALID_PARAMETER;
    // No board lock is taken here around Arm.
    found.faults().Arm(skip, count, error);
    return ERROR_SUCCESS;
  });
}

MIRBAXSIM_EXPORT uint32_t MIRBAXSIM_FailTransfers(uint32_t board, uint32_t count, uint32_t error) {
  // A skip of 0 makes the failures start with the next transfer.
  return MIRBAXSIM_FailTransfersAfter(board, 0, count, error);
}

MIRBAXSIM_EXPORT uint32_t MIRBAXSIM_GetLog(uint32_t board, char *text, uint32_t *pSize) {
  return WithBoard(board, [&](Board &found) {
    std::string log;
    {
      auto lock = found.Lock();
      // The log is copied under the lock, and that copy is handed to CopyText after the lock is
      // released.
      log = found.log.Text();
    }
    return CopyText(log, text, pSize);
  });
}

MIRBAXSIM_EXPORT uint32_t MIRBAXSIM_ClearLog(uint32_t board) {
  return WithBoard(board, [&](Board &found) {
    auto lock = found.Lock();
    found.log.Clear();
    return ERROR_SUCCESS;
  });
}

MIRBAXSIM_EXPORT uint32_t MIRBAXSIM_GetMessages(char *text, uint32_t *pSize) {
  // The message record is process-wide, not per board, so no board handle is needed and only
  // Guarded wraps the call.
  return Guarded([&] { return CopyText(MessageRecord::Instance().Text(), text, pSize); });
}
