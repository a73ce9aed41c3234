// Analog outputs: a DAC set to a level (counts, or volts in the span the
// client names), the board-wide range code, waveforms played at a rate, and
// what the outputs hold.  A DAC cannot be read back: the levels shown are
// the ones set through this server since the board was plugged in
// (board_outputs.h), the last point of a waveform played included.
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "api_actions.h"
#include "board_description.h"
#include "body_fields.h"
#include "library_api.h"
#include "output_plan.h"

namespace mirbax::tool::serve {

namespace {

constexpr uint32_t kInvalidAddress = 487;            // the library's code for a channel beyond
constexpr double kWidestVolts = 10;                  // a span lies within -10 to 10 V
constexpr double kMostWaveformSeconds = 10;          // how long one waveform plays at most
// Bounds the counts one waveform request may carry, points times channels, at 1,048,576 in all.
// With 4 channels that leaves 262,144 points. The same number also caps the points of one cycle
// and the cycles asked.
constexpr std::size_t kMostWaveformSamples = 1 << 20;  // points x channels

std::string VoltsText(double value) { return Number(value) + " V"; }

// The unit is written once, after the high end, so a span reads as low, "to", then high with " V".
std::string SpanText(const DacSpan &span) {
  return Number(span.low) + " to " + VoltsText(span.high);
}

// Reads a held count as volts on a straight line from span.low at count 0 to span.high at count
// limit - 1. For example, span 0 to 10 V with limit 4096 and count 2048 gives 10 * 2048 / 4095,
// about 5.001 V. The span held now is used, so changing the span changes the volts shown for the
// same count. The function expects limit above 1.
double VoltsOf(uint32_t counts, const DacSpan &span, uint32_t limit) {
  return span.low + (span.high - span.low) * counts / (limit - 1);
}

// The count nearest `volts`, which lies within the span.
uint16_t CountsOf(double volts, const DacSpan &span, uint32_t limit) {
  // Inverts VoltsOf and rounds half away from zero. For example, span -10 to 10 V with limit 65536
  // and 0 V gives 0.5 * 65535 = 32767.5, sent as 32768. Volts within the span keep the result in 0
  // to limit - 1, which the uint16_t cast needs.
  return uint16_t(std::lround((volts - span.low) / (span.high - span.low) * (limit - 1)));
}

// Both ends count as within, and a NaN fails both comparisons, so it is refused.
bool WithinSpan(double volts, const DacSpan &span) {
  return volts >= span.low && volts <= span.high;
}

// Builds the outputs state that every analog handler answers with. A level stays null until set
// through this server. Its volts come from the held counts read with the held span.
// waveform_output stays null on a board with no waveform rate range. Its max_channels is the
// smaller of the product's limit and the board's outputs, and "waveform" is the player's own
// status.
nlohmann::json OutputsJson(ServerContext &context, const BoardRecord &board,
                           const HeldOutputs &held) {
  const uint32_t limit = DacCountLimit(board.pid);
  nlohmann::json levels = nlohmann::json::array();
  for (std::size_t channel = 0; channel < held.levels.size(); ++channel) {
    const auto &counts = held.levels[channel];
    levels.push_back({{"channel", channel},
                      {"counts", counts ? nlohmann::json(*counts) : nlohmann::json()},
                      {"volts", counts ? nlohmann::json(VoltsOf(*counts, held.span, limit))
                                       : nlohmann::json()}});
  }
  nlohmann::json waveformOutput;
  if (const auto range = WaveformRateRange(board.pid))
    waveformOutput = {{"rate_range", {range->lowest, range->highest}},
                      {"max_channels", std::min(MaxWaveformChannels(board.pid), board.analogOutputs)},
                      {"default_rate", DefaultWaveformRate(board.pid)},
                      {"most_seconds", kMostWaveformSeconds}};
  return {{"channels", board.analogOutputs},
          {"count_limit", limit},
          {"span", {held.span.low, held.span.high}},
          {"span_set", held.spanSet},
          {"board_range", ProductFactsOf(board.pid).dacBoardRange},
          {"range_code", held.rangeCode ? nlohmann::json(*held.rangeCode) : nlohmann::json()},
          {"levels", levels},
          {"waveform_output", waveformOutput},
          {"waveform", context.players.Status(board)}};
}

// Status 202 is used after a waveform starts, 200 otherwise.
HttpResponse OutputsResponse(ServerContext &context, const BoardRecord &board, int status = 200) {
  return JsonResponse(OutputsJson(context, board, context.outputs.Held(board)), status);
}

// {"channel": C, "counts": N} or {"channel": C, "volts": V}
HttpResponse SetLevel(ServerContext &context, const BoardRecord &board,
                      const nlohmann::json &body) {
  const uint32_t limit = DacCountLimit(board.pid);
  // The channel is checked in two steps. Anything that is not an unsigned number up to 0xFFFF gets
  // a plain 400. A 16-bit channel beyond the board's outputs gets the library's invalid-address
  // code instead. On a board with 4 outputs, channel 7 answers code 487 and channel 70000 a 400.
  if (!UnsignedField(body, "channel", 0xFFFF))
    return ErrorResponse(400, "channel: want 0 to " + std::to_string(board.analogOutputs - 1));
  const auto channel = UnsignedField(body, "channel", board.analogOutputs - 1);
  if (!channel)
    return LibraryErrorResponse("DACDirect", kInvalidAddress,
                                "channel: want 0 to " + std::to_string(board.analogOutputs - 1));
  const nlohmann::json playing = context.players.Status(board);
  // Each point of a playing waveform carries every channel from 0 up to its own, so those channels
  // belong to the player while it plays, and channels above it stay free. With a waveform on
  // channel 2, channel 1 gets 409 and channel 3 is set.
  if (!playing.is_null() && playing["state"] == "playing" && *channel <= playing["channel"])
    return ErrorResponse(409, "channel " + std::to_string(*channel) +
                                  ": the waveform playing drives channels 0 to " +
                                  playing["channel"].dump() + ": stop it first");
  std::optional<uint16_t> counts;
  // When the body holds both fields, "volts" wins and "counts" is ignored. Volts are converted
  // with the span held for this board.
  if (body.contains("volts")) {
    const DacSpan span = context.outputs.Held(board).span;
    const auto volts = RealField(body, "volts");
    if (!volts || !WithinSpan(*volts, span))
      return ErrorResponse(400, "volts: want a number within the span " + SpanText(span));
    counts = CountsOf(*volts, span, limit);
  } else if (const auto asked = UnsignedField(body, "counts", limit - 1)) {
    counts = uint16_t(*asked);
  } else {
    return ErrorResponse(400, "counts: want 0 to " + std::to_string(limit - 1) +
                                  " (or \"volts\" within the span)");
  }
  // The board is written first and the held level only after the call succeeds, so a failed call
  // leaves the shown level as it was.
  if (const uint32_t result = DACDirect(board.entry, uint16_t(*channel), *counts))
    return LibraryErrorResponse("DACDirect", result);
  const HeldOutputs held =
      context.outputs.Update(board, [&](HeldOutputs &held) { held.levels[*channel] = counts; });
  return JsonResponse(OutputsJson(context, board, held));
}

// {"span": [LOW, HIGH]} and/or {"range_code": N}
HttpResponse SetSpan(ServerContext &context, const BoardRecord &board,
                     const nlohmann::json &body) {
  // The span only sets how this server reads counts as volts and is not sent to the board; only
  // the range code reaches the library. The span is checked before any library call, so a refused
  // span leaves the board's range untouched.
  std::optional<DacSpan> span;
  if (body.contains("span")) {
    const auto &pair = body["span"];
    // The low end must lie strictly below the high end, which keeps the divisor in CountsOf above
    // zero.
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_number() || !pair[1].is_number() ||
        !(pair[0].get<double>() >= -kWidestVolts && pair[0].get<double>() < pair[1].get<double>() &&
          pair[1].get<double>() <= kWidestVolts))
      return ErrorResponse(400, "span: want [low, high] in volts, low below high, within " +
                                    Number(-kWidestVolts) + " to " + VoltsText(kWidestVolts));
    span = DacSpan{pair[0].get<double>(), pair[1].get<double>()};
  }
  std::optional<uint32_t> code;
  if (body.contains("range_code")) {
    // A board without a board-wide range is refused before the library is called.
    if (!ProductFactsOf(board.pid).dacBoardRange)
      return ErrorResponse(400, "range_code: this board has no board-wide output range");
    const auto asked = UnsignedField(body, "range_code", 0xFFFF);
    if (!asked) return ErrorResponse(400, "range_code: want 0 to 65535");
    code = uint32_t(*asked);
    if (const uint32_t result = DACSetBoardRange(board.entry, *code))
      return LibraryErrorResponse("DACSetBoardRange", result);
  }
  // Span and code are stored together only after every check and the library call have passed, so
  // a failure leaves both as they were. spanSet marks a span named by a client.
  const HeldOutputs held = context.outputs.Update(board, [&](HeldOutputs &held) {
    if (span) {
      held.span = *span;
      held.spanSet = true;
    }
    if (code) held.rangeCode = code;
  });
  return JsonResponse(OutputsJson(context, board, held));
}

// One cycle of a shape, in volts, at `points` points.
std::vector<double> Cycle(const std::string &shape, std::size_t points, double low, double high) {
  std::vector<double> volts(points);
  const double middle = (low + high) / 2, half = (high - low) / 2;
  for (std::size_t i = 0; i < points; ++i) {
    const double phase = double(i) / double(points);
    if (shape == "sine")
      volts[i] = middle + half * std::sin(2 * std::numbers::pi * phase);
    else if (shape == "square")
      volts[i] = phase < 0.5 ? high : low;
    else  // triangle: low to high and back
      volts[i] = phase < 0.5 ? low + (high - low) * 2 * phase : high - (high - low) * 2 * (phase - 0.5);
  }
  return volts;
}

// What the waveform body asks for, checked: one cycle in volts, or the
// field that is wrong and why.
struct CycleAsked {
  std::vector<double> volts;
  std::optional<std::string> refusal;
};

CycleAsked AskedCycle(const nlohmann::json &wave, const std::string &shape, double rate,
                      const DacSpan &span) {
  // Samples are taken as given, as one cycle, with each value within the held span. The other
  // shapes are computed from frequency, amplitude and offset.
  if (shape == "samples") {
    const auto &values = wave.contains("volts") ? wave["volts"] : nlohmann::json();
    if (!values.is_array() || values.empty())
      return {{}, "volts: want an array of at least one value in volts"};
    std::vector<double> volts;
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (!values[i].is_number() || !WithinSpan(values[i].get<double>(), span))
        return {{}, "volts: value " + std::to_string(i) + " is not a number within the span " +
                        SpanText(span)};
      volts.push_back(values[i].get<double>());
    }
    return {volts, std::nullopt};
  }
  const auto frequency = RealField(wave, "frequency_hz");
  if (!frequency || *frequency <= 0)
    return {{}, "frequency_hz: want a frequency above 0 Hz"};
  // A frequency above half the rate would leave fewer than two points per cycle.
  if (*frequency * 2 > rate)
    return {{}, "frequency_hz: at most half the rate, " + Number(rate / 2) + " Hz"};
  // Points per cycle are rounded, so the waveform plays at rate / points. At 1000 points/s, 3 Hz
  // gives 333 points and plays at about 3.003 Hz.
  const double points = std::round(rate / *frequency);
  // More than 1,048,576 points per cycle is refused, so the lowest frequency allowed is rate /
  // 1,048,576.
  if (points > double(kMostWaveformSamples))
    return {{}, "frequency_hz: at least " + Number(rate / double(kMostWaveformSamples)) +
                    " Hz at this rate"};
  const auto amplitude = RealField(wave, "amplitude_v");
  if (!amplitude || *amplitude < 0) return {{}, "amplitude_v: want volts, 0 or more"};
  // An absent offset means 0 V. One that is present but not a number becomes NaN and is refused on
  // the next line.
  const double offset = wave.contains("offset_v") ? RealField(wave, "offset_v").value_or(NAN) : 0;
  if (std::isnan(offset)) return {{}, "offset_v: want volts"};
  // The shape swings from offset minus amplitude to offset plus amplitude, and both ends must lie
  // in the span. Amplitude 0 gives a flat level at the offset.
  const double low = offset - *amplitude, high = offset + *amplitude;
  if (!WithinSpan(low, span) || !WithinSpan(high, span))
    return {{}, "amplitude_v: offset_v +/- amplitude_v is " + Number(low) + " to " + VoltsText(high) +
                    ", beyond the span " + SpanText(span)};
  return {Cycle(shape, std::size_t(points), low, high), std::nullopt};
}

// "repeat": true plays the waveform until stopped; false or absent: once.
std::optional<bool> RepeatAsked(const nlohmann::json &wave) {
  // An absent field means false. Any value that is not a boolean gives no value, which the caller
  // answers with 400.
  if (!wave.contains("repeat")) return false;
  if (!wave["repeat"].is_boolean()) return std::nullopt;
  return wave["repeat"].get<bool>();
}

// {"waveform": {"shape": "sine" | "square" | "triangle" | "samples",
//   "channel": C, "rate": POINTS_PER_S, "cycles": N (or "repeat": true),
//   "frequency_hz": F,
//   "amplitude_v": A, "offset_v": O, "volts": [..] (samples)}}
HttpResponse PlayWaveformOnBoard(ServerContext &context, const BoardRecord &board,
                                 const nlohmann::json &wave) {
  if (!WaveformRateRange(board.pid))
    return ErrorResponse(400, "waveform: this board has no waveform output");
  if (!wave.is_object()) return ErrorResponse(400, "waveform: want an object");
  // A missing or non-string shape becomes empty and is refused by the next check.
  const std::string shape = wave.value("shape", nlohmann::json()).is_string()
                                ? wave["shape"].get<std::string>() : std::string();
  if (shape != "sine" && shape != "square" && shape != "triangle" && shape != "samples")
    return ErrorResponse(400, "shape: want sine, square, triangle or samples");
  // The waveform drives channels 0 up to the one named. So the highest channel allowed is one
  // below the smaller of the product's channel limit and the board's outputs.
  const uint32_t most = std::min(MaxWaveformChannels(board.pid), board.analogOutputs);
  const auto channel = UnsignedField(wave, "channel", most - 1);
  if (!channel)
    return ErrorResponse(400, "channel: want 0 to " + std::to_string(most - 1) +
                                  " (a waveform point holds channels 0 to " +
                                  std::to_string(most - 1) + ")");
  // The rate defaults to the product's rate. Either way, RefuseWaveformRate checks it against the
  // board.
  double rate = DefaultWaveformRate(board.pid);
  if (wave.contains("rate")) {
    const auto asked = RealField(wave, "rate");
    if (!asked || *asked <= 0) return ErrorResponse(400, "rate: want points per second above 0");
    rate = *asked;
  }
  if (const auto refusal = RefuseWaveformRate(rate, board.pid)) return ErrorResponse(400, *refusal);
  const auto repeat = RepeatAsked(wave);
  if (!repeat) return ErrorResponse(400, "repeat: want true or false");
  if (*repeat && wave.contains("cycles"))
    return ErrorResponse(400, "cycles: not with \"repeat\": true (the waveform then plays "
                              "until stopped)");
  // Without a cycles field the waveform plays one cycle; a repeated one also counts as one cycle
  // here.
  uint64_t cycles = 1;
  if (wave.contains("cycles")) {
    const auto asked = UnsignedField(wave, "cycles", kMostWaveformSamples);
    if (!asked || *asked == 0)
      return ErrorResponse(400, "cycles: want a whole number from 1 to " +
                                    std::to_string(kMostWaveformSamples));
    cycles = *asked;
  }
  const HeldOutputs held = context.outputs.Held(board);
  const CycleAsked cycle = AskedCycle(wave, shape, rate, held.span);
  if (cycle.refusal) return ErrorResponse(400, *cycle.refusal);
  // Each point holds one count for every channel from 0 up to the waveform's, hence channel + 1
  // counts per point.
  const uint32_t channels = uint32_t(*channel) + 1;
  const uint64_t points = cycle.volts.size() * cycles;
  // Both checks use the same limit; the repeat case names "repeat" in its refusal because no
  // cycles were asked. For example, 3 channels with 1000 points per cycle and 400 cycles make
  // 1,200,000 counts, above 1,048,576, and are refused.
  if (*repeat && points * channels > kMostWaveformSamples)
    return ErrorResponse(400, "repeat: one cycle of " + std::to_string(points) + " points of " +
                                  std::to_string(channels) + " channels is more than the " +
                                  std::to_string(kMostWaveformSamples) +
                                  " counts a waveform may hold");
  if (points * channels > kMostWaveformSamples)
    return ErrorResponse(400, "cycles: " + std::to_string(points) + " points of " +
                                  std::to_string(channels) + " channels are more than the " +
                                  std::to_string(kMostWaveformSamples) +
                                  " counts a waveform may hold");
  // A repeated waveform holds one cycle and plays until stopped.
  if (!*repeat && double(points) / rate > kMostWaveformSeconds)
    return ErrorResponse(400, "cycles: " + std::to_string(points) + " points at " + Number(rate) +
                                  " points/s play for " + Number(double(points) / rate) +
                                  " s; a waveform plays for at most " +
                                  Number(kMostWaveformSeconds) + " s");
  // The channels below the waveform's keep their level as set, or the
  // count nearest 0 V when none was.
  const uint32_t limit = DacCountLimit(board.pid);
  // Zero volts is clamped into the span. With a span of 1 to 5 V, channels never set get the count
  // nearest 1 V.
  const double zero = std::clamp(0.0, held.span.low, held.span.high);
  WaveformRequest request;
  request.channels = channels;
  request.hz = rate;
  // Samples are laid out point by point: first the lower channels' held or default counts, then
  // the waveform channel last. With the waveform on channel 1, channel 0 held at 100 and a
  // two-point cycle a, b played twice, the samples are 100 a 100 b 100 a 100 b.
  request.samples.reserve(points * channels);
  for (uint64_t i = 0; i < points; ++i) {
    for (uint32_t c = 0; c + 1 < channels; ++c)
      request.samples.push_back(held.levels[c].value_or(CountsOf(zero, held.span, limit)));
    // Indexing modulo the cycle length repeats the one cycle for every cycle asked.
    request.samples.push_back(CountsOf(cycle.volts[i % cycle.volts.size()], held.span, limit));
  }
  request.repeat = *repeat;
  // The description goes with the request so the player's status can report what plays.
  request.described = {{"shape", shape}, {"channel", *channel}, {"rate", rate},
                       {"points_per_cycle", cycle.volts.size()}};
  if (*repeat)
    request.described["repeat"] = true;
  else
    request.described.update({{"cycles", cycles}, {"points", points}});
  // These fields are copied from the body as the client sent them, with the offset defaulting to
  // 0.
  if (shape != "samples")
    request.described.update({{"frequency_hz", wave["frequency_hz"]},
                              {"amplitude_v", wave["amplitude_v"]},
                              {"offset_v", wave.value("offset_v", 0.0)}});
  // What each channel holds after the last point, when the waveform played
  // to its end; not known after a failure or a stop.
  std::vector<uint16_t> last(request.samples.end() - channels, request.samples.end());
  // The request is moved into Start here, which is why last was copied from its samples
  // beforehand. Start answers false when a waveform already plays on the board. The callback keeps
  // board and last by copy and context by reference. After a whole play it stores the last point's
  // counts as the held levels of channels 0 to the waveform's. After a failure or stop it marks
  // those levels unknown.
  const bool started = context.players.Start(
      board, std::move(request), [&context, board, last](const WaveformPlayOutcome &outcome) {
        const bool whole = outcome.code == 0 && !outcome.stopped;
        context.outputs.Update(board, [&](HeldOutputs &held) {
          for (std::size_t c = 0; c < last.size(); ++c)
            held.levels[c] = whole ? std::optional<uint16_t>(last[c]) : std::nullopt;
        });
      });
  if (!started)
    return ErrorResponse(409, "a waveform plays on this board already: stop it first");
  // 202 answers a waveform accepted to play.
  return OutputsResponse(context, board, 202);
}

}  // namespace

// Every analog route answers 404 on a board with no analog outputs.
HttpResponse AnalogOutputsRead(ServerContext &context, const BoardRecord &board) {
  if (board.analogOutputs == 0) return ErrorResponse(404, "this board has no analog outputs");
  return OutputsResponse(context, board);
}

HttpResponse AnalogOutputsWrite(ServerContext &context, const BoardRecord &board,
                                const nlohmann::json &body) {
  if (board.analogOutputs == 0) return ErrorResponse(404, "this board has no analog outputs");
  if (!body.is_object()) return ErrorResponse(400, "the body: want a JSON object");
  // A "waveform" key wins over span or range_code. A body with neither goes to SetLevel, which
  // then asks for a channel and counts or volts.
  if (body.contains("waveform")) return PlayWaveformOnBoard(context, board, body["waveform"]);
  if (body.contains("span") || body.contains("range_code")) return SetSpan(context, board, body);
  return SetLevel(context, board, body);
}

HttpResponse AnalogOutputsStop(ServerContext &context, const BoardRecord &board) {
  if (board.analogOutputs == 0) return ErrorResponse(404, "this board has no analog outputs");
  // Stop answers false when nothing plays on the board, and the response is then 404.
  if (!context.players.Stop(board.serial))
    return ErrorResponse(404, "no waveform plays on this board");
  return OutputsResponse(context, board);
}

}  // namespace mirbax::tool::serve
