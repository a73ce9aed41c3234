// What the tool shares with the Python package, as C entries (ctypes):
// the run plan (a request as JSON in, the plan as JSON out; acquire_plan.h),
// the waveform output's rates (output_plan.h) and why no board is found
// (usb_survey.h).  Built as
// libmirbax-tool-entries.so beside the libraries, so that Python plans a
// run with the very routine the tool and the server use, and explains an
// empty bus in the words of `mirbax list`.
#include <cstdint>
#include <cstring>
#include <string>

#include "acquire_plan.h"
#include "output_plan.h"
#include "usb_survey.h"

namespace {

constexpr uint32_t kSuccess = 0;
constexpr uint32_t kInvalidParameter = 87;
constexpr uint32_t kInsufficientBuffer = 122;

// `text` into the caller's `out` of *size bytes, NUL-terminated.
uint32_t Give(const std::string &text, char *out, uint32_t *size) {
  const uint32_t needed = uint32_t(text.size() + 1);
  if (out == nullptr || *size < needed) {
    *size = needed;
    return kInsufficientBuffer;
  }
  std::memcpy(out, text.c_str(), needed);
  *size = needed;
  return kSuccess;
}

}  // namespace

// `request`: a NUL-terminated JSON object (acquire_plan.h, PlanOfJson).
// The plan goes to `plan` as NUL-terminated JSON of at most *size bytes;
// 122 with the size needed in *size when it does not fit, 87 for a null
// pointer.  A request that is not one gives a plan with its refusal.
extern "C" __attribute__((visibility("default"))) uint32_t mirbax_plan_run(const char *request,
                                                                          char *plan,
                                                                          uint32_t *size) {
  if (request == nullptr || size == nullptr) return kInvalidParameter;
  const nlohmann::json asked = nlohmann::json::parse(request, nullptr, false);
  return Give(mirbax::tool::PlanJson(mirbax::tool::PlanOfJson(asked)).dump(), plan, size);
}

// `request`: {"pid": PRODUCT_ID, "rate": POINTS_PER_S}, NUL-terminated
// JSON: whether the board's waveform output clock makes that rate
// (output_plan.h, OutputPlanJson), with the tool's words when it does not;
// or {"pid", "counter_hz", "block"}: whether a counter block makes that
// frequency.
// The answer goes to `answer` as NUL-terminated JSON of at most *size
// bytes; 122 with the size needed in *size when it does not fit, 87 for a
// null pointer.
extern "C" __attribute__((visibility("default"))) uint32_t mirbax_plan_output(const char *request,
                                                                             char *answer,
                                                                             uint32_t *size) {
  if (request == nullptr || size == nullptr) return kInvalidParameter;
  const nlohmann::json asked = nlohmann::json::parse(request, nullptr, false);
  return Give(mirbax::tool::OutputPlanJson(asked).dump(), answer, size);
}

// Why no board is found on USB, as `mirbax list` says it ("No boards
// found." and the reason: no device nodes, no vendor ID, permissions...),
// into `text` of at most *size bytes; 122 with the size needed when it does
// not fit.  *couldLook: 0 when the system gave no way to look (`mirbax
// list` then exits 4), else 1.
extern "C" __attribute__((visibility("default"))) uint32_t mirbax_why_no_boards(
    int32_t *couldLook, char *text, uint32_t *size) {
  if (couldLook == nullptr || size == nullptr) return kInvalidParameter;
  const mirbax::tool::UsbSurvey survey = mirbax::tool::SurveyUsb();
  const mirbax::tool::Finding finding = mirbax::tool::Diagnose(survey);
  *couldLook = mirbax::tool::CouldLook(finding) ? 1 : 0;
  return Give(mirbax::tool::Explain(survey, finding), text, size);
}
