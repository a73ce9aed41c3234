// The fields of a request's JSON body, checked: a field that is missing or
// not what it should be gives nothing, and the handler answers 400 naming
// the field.
#pragma once

#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

namespace mirbax::tool::serve {

// A whole number 0 to `highest`.
std::optional<uint64_t> UnsignedField(const nlohmann::json &body, const char *name,
                                      uint64_t highest);
// A finite number.
std::optional<double> RealField(const nlohmann::json &body, const char *name);

}  // namespace mirbax::tool::serve
