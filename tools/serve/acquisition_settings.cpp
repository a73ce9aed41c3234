// The settings of an acquisition as a client asks for them (a JSON body).
#include "live_acquisition.h"

namespace mirbax::tool::serve {

namespace {

// The largest window_s accepted, in seconds.
constexpr double kLongestWindow = 60;

}  // namespace

std::optional<AcquisitionSettings> ParseAcquisitionSettings(const nlohmann::json &body,
                                                            std::string &error) {
  AcquisitionSettings settings;
  if (!body.is_object()) {
    error = "the body must be a JSON object";
    return std::nullopt;
  }
  // Without "channels" the run uses channel 0 alone; negative or fractional numbers are not
  // unsigned in JSON and are refused.
  const auto &channels = body.value("channels", nlohmann::json::array({0u, 0u}));
  if (!channels.is_array() || channels.size() != 2 || !channels[0].is_number_unsigned() ||
      !channels[1].is_number_unsigned() || channels[0].get<uint64_t>() > 255 ||
      channels[1].get<uint64_t>() > 255) {
    error = "channels: want [first, last], numbers 0-255";
    return std::nullopt;
  }
  settings.firstChannel = channels[0].get<uint32_t>();
  settings.lastChannel = channels[1].get<uint32_t>();
  // Without "range" the settings keep their default range code.
  if (body.contains("range")) {
    const auto &range = body["range"];
    if (!range.is_number_unsigned() || range.get<uint64_t>() > 7) {
      error = "range: want a range code 0-7";
      return std::nullopt;
    }
    settings.range = range.get<uint8_t>();
  }
  // Whether the board makes the rate is the run plan's to say.
  const auto &rate = body.value("scan_rate", nlohmann::json(1000.0));
  if (!rate.is_number()) {
    error = "scan_rate: want scans per second, more than 0";
    return std::nullopt;
  }
  // Only the type is checked here, so zero or a negative rate goes on to the run plan.
  settings.scanRate = rate.get<double>();
  // A client that counts scans asks the plan for the count of a duration.
  if (const auto seconds = body.find("seconds"); seconds != body.end() && !seconds->is_null()) {
    if (!seconds->is_number()) {
      error = "seconds: want a duration in seconds";
      return std::nullopt;
    }
    settings.seconds = seconds->get<double>();
  }
  if (const auto scans = body.find("scans"); scans != body.end() && !scans->is_null()) {
    // Negative or fractional counts are refused; any other whole number is stored as it is.
    if (!scans->is_number_unsigned()) {
      error = "scans: want a whole number of scans, 1 or more";
      return std::nullopt;
    }
    settings.scans = scans->get<uint64_t>();
  }
  const auto &window = body.value("window_s", nlohmann::json(2.0));
  // The negated comparison also refuses NaN; 0.5 and 60 pass, 60.1 does not.
  if (!window.is_number() || !(window.get<double>() > 0) ||
      window.get<double>() > kLongestWindow) {
    error = "window_s: want seconds, more than 0 and at most 60";
    return std::nullopt;
  }
  settings.windowSeconds = window.get<double>();
  return settings;
}

}  // namespace mirbax::tool::serve
