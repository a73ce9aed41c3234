/*
 * Keeps options in a name-sorted map; Set stores the value and then runs the hook, while Find and
 * Value only read.
 */
#include "sim/option_registry.h"

#include <stdexcept>

namespace mirbax::sim {

void OptionRegistry::Register(std::string name, uint64_t defaultValue, OptionHook onSet) {
  // Built before emplace, because emplace moves the name away and its contents cannot be relied on
  // afterwards.
  std::string message = "option \"" + name + "\" registered twice";
  if (!options_.emplace(std::move(name), Option{defaultValue, std::move(onSet)}).second) {
    throw std::logic_error(message);
  }
}

bool OptionRegistry::Set(Board &board, std::string_view name, uint64_t value) {
  // The transparent std::less<> comparator lets a string_view look up the map without building a
  // std::string.
  auto found = options_.find(name);
  if (found == options_.end()) return false;
  // Stored before the hook runs, so a hook that reads the option through the board already sees
  // the new value.
  found->second.value = value;
  if (found->second.onSet) found->second.onSet(board, value);
  return true;
}

std::optional<uint64_t> OptionRegistry::Find(std::string_view name) const {
  auto found = options_.find(name);
  if (found == options_.end()) return std::nullopt;
  return found->second.value;
}

uint64_t OptionRegistry::Value(std::string_view name) const {
  auto found = options_.find(name);
  if (found == options_.end()) throw std::logic_error("unknown option " + std::string(name));
  return found->second.value;
}

std::vector<std::pair<std::string, uint64_t>> OptionRegistry::Values() const {
  std::vector<std::pair<std::string, uint64_t>> values;
  for (const auto &[name, option] : options_) values.emplace_back(name, option.value);
  return values;
}

}  // namespace mirbax::sim
