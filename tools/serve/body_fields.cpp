/*
 * Checks one named field of a JSON body: nullopt when the body is no object, the field is missing,
 * of the wrong kind or out of range.
 */
#include "body_fields.h"

#include <cmath>

namespace mirbax::tool::serve {

std::optional<uint64_t> UnsignedField(const nlohmann::json &body, const char *name,
                                      uint64_t highest) {
  if (!body.is_object() || !body.contains(name)) return std::nullopt;
  const auto &value = body[name];
  // nlohmann::json counts neither -1 nor 2.5 as unsigned, so these fail here instead of wrapping
  // or truncating.
  if (!value.is_number_unsigned() || value.get<uint64_t>() > highest) return std::nullopt;
  return value.get<uint64_t>();
}

std::optional<double> RealField(const nlohmann::json &body, const char *name) {
  if (!body.is_object() || !body.contains(name)) return std::nullopt;
  const auto &value = body[name];
  if (!value.is_number() || !std::isfinite(value.get<double>())) return std::nullopt;
  return value.get<double>();
}

}  // namespace mirbax::tool::serve
