// The messages of the WebSocket stream of an acquisition (docs/server.md).
//
// The client says what it wants in the query of the upgrade or later in a
// text message, {"width": PIXELS, "fps": FRAMES, "blocks": true|false,
// "span": SECONDS}: `span` 0 sends envelopes of the display window, more
// the newest that many seconds of the run's history (the strip chart).
// The server sends binary messages, little-endian, each with a 40-byte head:
//   envelope (kind 1): u32 kind, u32 channels, u32 columns, u32 dropped
//     frames, f64 start s, f64 end s, f64 scans; then per channel `columns`
//     pairs of f32 (min, max) volts
//   block (kind 2): u32 kind, u32 channels, u32 scans, u32 dropped blocks,
//     f64 first scan, f64 scan rate, f64 0; then per scan `channels` f64
//     volts; scan i was taken at (first scan + i) / scan rate seconds
// and text messages {"type": "status", ...} with the acquisition's status
// while no acquisition runs or about once a second.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "live_acquisition.h"

namespace mirbax::tool::serve {

struct StreamOptions {
  uint32_t width = 800;  // columns of the envelope (the plot's pixels)
  uint32_t fps = 30;     // envelopes per second
  bool blocks = false;   // whole blocks too
  uint32_t span = 0;     // seconds of history the envelope covers; 0 the display window
};

inline constexpr uint32_t kMostColumns = 4096;
inline constexpr uint32_t kMostFramesPerSecond = 60;
inline constexpr uint32_t kLongestSpanSeconds = 7 * 24 * 3600;

// Options from the upgrade's query ("width=800&fps=30&blocks=1"); values
// out of range are refused with the reason.
std::optional<StreamOptions> StreamOptionsFromQuery(const std::string &query, std::string &error);
// Options from a text message, starting from `current`.
std::optional<StreamOptions> StreamOptionsFromMessage(const std::string &message,
                                                      StreamOptions current, std::string &error);

std::string EncodeEnvelope(const Envelope &envelope, uint32_t droppedFrames);
std::string EncodeBlock(const Block &block, uint32_t droppedBlocks);

}  // namespace mirbax::tool::serve
