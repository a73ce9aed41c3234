// The run plan as a C entry, for the Python package (ctypes): a request
// as JSON in, the plan as JSON out (acquire_plan.h).  Built as
// libmirbax-plan.so beside the libraries, so that Python plans a run with
// the very routine the tool and the server use.
#include <cstdint>
#include <cstring>
#include <string>

#include "acquire_plan.h"

namespace {

constexpr uint32_t kSuccess = 0;
constexpr uint32_t kInvalidParameter = 87;
constexpr uint32_t kInsufficientBuffer = 122;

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
  const std::string text = mirbax::tool::PlanJson(mirbax::tool::PlanOfJson(asked)).dump();
  const uint32_t needed = uint32_t(text.size() + 1);
  if (plan == nullptr || *size < needed) {
    *size = needed;
    return kInsufficientBuffer;
  }
  std::memcpy(plan, text.c_str(), needed);
  *size = needed;
  return kSuccess;
}
