// mirbax fleet and mirbax record: the boards of every host that publishes
// to a broker, and one board's metrics recorded centrally.  Built into the
// fleet module (libmirbax-fleet.so), which the tool loads for these
// commands alone, so that no other command loads the MQTT and protobuf
// libraries.
#include <chrono>
#include <cstdio>
#include <thread>

#include "cli.h"
#include "commands.h"
#include "fleet/fleet_client.h"
#include "stop_signals.h"

namespace mirbax::tool::fleet {

namespace {

constexpr const char *kFleetHelp =
    "usage: mirbax fleet --broker URL [--group ID] [--wait S] [--watch] [--json]\n\n"
    "Lists every host that publishes its boards to the broker (mirbax serve\n"
    "--broker) and their boards, from their Sparkplug B births: a host's state,\n"
    "its boards' models and serial numbers, their acquisitions and latest\n"
    "metrics.  It announces itself as a Sparkplug host application, so every\n"
    "host sends its births again at once.  --watch goes on telling births,\n"
    "deaths and changes as they come, until Ctrl-C.  docs/fleet.md.\n\n"
    "options:\n"
    "  --group ID            only this Sparkplug group (default: every group)\n"
    "  --wait S              seconds to collect the births before listing (default 2)\n"
    "  --watch               go on, one line per birth, death and change\n"
    "  --json                the list as JSON\n";

constexpr const char *kRecordHelp =
    "usage: mirbax record --broker URL [--group ID] [--output FILE] [--duration S]\n"
    "                     SERIAL | NODE/SERIAL\n\n"
    "Records a board's metrics as its host publishes them to the broker (the\n"
    "statistics of each analog channel over each period, digital lines,\n"
    "counters, the acquisition's state, failures): one CSV row per metric,\n"
    "\"time_unix_ms,metric,value\", timed by the board's scans where the host\n"
    "tells them.  The board's description from its birth is the first line, as\n"
    "a '#' comment.  Ends after --duration or on Ctrl-C; the messages lost on\n"
    "the way (by Sparkplug's sequence numbers) are told at the end (exit 3).\n\n"
    "options:\n"
    "  --group ID            the board's Sparkplug group (default: every group)\n"
    "  --output FILE         where to write (default: standard output)\n"
    "  --duration S          seconds to record (default: until Ctrl-C)\n";

// The connection wait, --wait, --watch and --duration are all checked at this interval, so a
// deadline or Ctrl-C takes effect within about 50 ms.
constexpr auto kPoll = std::chrono::milliseconds(50);

using Clock = std::chrono::steady_clock;

// Gives the text for one cell of the list. Null prints as "-" and strings print without JSON
// quotes. Floating numbers keep five significant digits, so 0.123456789 prints as 0.12346.
// Integers, booleans and anything else print as their JSON dump.
std::string Text(const nlohmann::json &value) {
  if (value.is_null()) return "-";
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_float()) {
    char text[32];
    std::snprintf(text, sizeof text, "%.5g", value.get<double>());
    return text;
  }
  return value.dump();
}

// Works from the view's JSON rather than its maps, so the list shows the same values --json would.
// Each host gets one line, then an HTTP API line if the host published that property, then one
// line per board.
void PrintList(const FleetView &view) {
  const nlohmann::json fleet = view.Json();
  if (fleet["hosts"].empty()) std::printf("no host has published to this broker's fleet\n");
  for (const auto &host : fleet["hosts"]) {
    // The lost count is appended only when it is nonzero. The temporary string lives until printf
    // returns, because it belongs to the same full expression.
    std::printf("%s/%s  %s  bdSeq %s  %zu board(s)%s\n", Text(host["group"]).c_str(),
                Text(host["node"]).c_str(), host["online"].get<bool>() ? "online" : "DEAD",
                Text(host["bdSeq"]).c_str(), host["boards"].size(),
                host["lost"].get<uint64_t>() ? (", " + Text(host["lost"]) + " message(s) lost").c_str() : "");
    const auto &hostMetrics = host["metrics"];
    if (hostMetrics.contains("Properties/HTTP API"))
      std::printf("  HTTP API %s\n", Text(hostMetrics["Properties/HTTP API"]).c_str());
    for (const auto &board : host["boards"]) {
      const auto &m = board["metrics"];
      const auto value = [&](const char *name) { return m.contains(name) ? Text(m[name]) : "-"; };
      const bool online = board["online"].get<bool>();
      std::printf("  %-18s %-10s PID %-5s %-7s", Text(board["serial"]).c_str(),
                  value("Properties/Model").c_str(), value("Properties/Product ID").c_str(),
                  online ? "online" : "gone");
      if (!online) {  // its last metrics describe a board that is not there
        std::printf("\n");
        continue;
      }
      std::printf(" acquisition %s", value("Acquisition/State").c_str());
      // The rate is shown only when it is a number above zero, so an acquisition that reports 0
      // shows just its state.
      if (m.contains("Acquisition/Scan Rate") && m["Acquisition/Scan Rate"].is_number() &&
          m["Acquisition/Scan Rate"].get<double>() > 0)
        std::printf(" at %s scans/s", value("Acquisition/Scan Rate").c_str());
      // Only the first channel fits on the line. A null mean, meaning no statistics have been
      // published yet, leaves both values out.
      if (m.contains("Analog/CH00/Mean") && !m["Analog/CH00/Mean"].is_null())
        std::printf("  CH00 mean %s V rms %s V", value("Analog/CH00/Mean").c_str(),
                    value("Analog/CH00/RMS").c_str());
      std::printf("\n");
    }
  }
}

// One line per birth, death and change worth telling.
void PrintEvent(const FleetEvent &event, const FleetView &view) {
  // Gives GROUP/NODE/SERIAL for a device message, or GROUP/NODE alone for a node message.
  const std::string where = event.group + "/" + event.node + (event.device.empty() ? "" : "/" + event.device);
  if (event.type == "NBIRTH" || event.type == "NDEATH" || event.type == "DDEATH") {
    std::printf("%s %s\n", event.type.c_str(), where.c_str());
  } else if (event.type == "DBIRTH") {
    std::string model = "-";
    // The view has already applied this DBIRTH, so the model is present. NODE/SERIAL matches that
    // node id in any group.
    if (const auto *device = view.FindDevice(event.node + "/" + event.device)) {
      const auto found = device->metrics.find("Properties/Model");
      if (found != device->metrics.end()) model = MetricText(found->second);
    }
    std::printf("DBIRTH %s %s\n", where.c_str(), model.c_str());
  } else if (event.payload != nullptr) {
    // Changes of state worth a line; the statistics are left to the list.
    for (const auto &metric : event.payload->metrics()) {
      const std::string &name = metric.name();
      // Prefixes are tested with rfind at position 0. Only the acquisition's state and the
      // Command/, Error/ and Recording/ families get a line each.
      if (name == "Acquisition/State" || name.rfind("Command/", 0) == 0 ||
          name.rfind("Error/", 0) == 0 || name.rfind("Recording/", 0) == 0)
        std::printf("%s %s %s = %s\n", event.type.c_str(), where.c_str(), name.c_str(),
                    MetricText(metric).c_str());
    }
  }
  // A gap in seq is reported after the event's own line, with the number of messages it skipped.
  if (event.lost) std::printf("  (%llu message(s) of %s lost)\n", (unsigned long long)event.lost, where.c_str());
  // Flushed after each event, so the lines appear at once even when stdout is a pipe.
  std::fflush(stdout);
}

// On a bad broker option, this sets exit to the usage failure and returns empty; the caller then
// returns exit.
std::optional<BrokerOptions> Broker(const char *command, const Arguments &arguments, int &exit) {
  std::string error;
  auto broker = BrokerOptionsFrom(arguments, error);
  if (!broker) exit = UsageFailure(command, error);
  return broker;
}

// Each command's valued options are the broker's plus the ones given here.
std::vector<std::string> Valued(std::vector<std::string> more) {
  std::vector<std::string> names = BrokerOptionNames();
  names.insert(names.end(), more.begin(), more.end());
  return names;
}

// Polls for up to 10 seconds. A refusal ends the wait at once, because the library would go on
// retrying. The message then tells a refused account apart from a broker that was never reached,
// which also covers a timeout or Ctrl-C.
bool WaitConnected(const FleetClient &client, const char *command) {
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (!client.Connected() && Clock::now() < deadline && !StopSignals::Received()) {
    if (!client.Refusal().empty()) break;
    std::this_thread::sleep_for(kPoll);
  }
  if (client.Connected()) return true;
  const std::string refusal = client.Refusal();
  std::fprintf(stderr, "mirbax %s: %s\n", command,
               refusal.empty() ? "cannot reach the broker" : ("the broker refused: " + refusal).c_str());
  return false;
}

int Fleet(const std::vector<std::string> &args) {
  const Arguments arguments(args, Valued({"group", "wait"}), {"watch", "json"});
  if (!arguments.Ok()) return UsageFailure("fleet", arguments.Error());
  if (arguments.Help()) {
    std::fputs(kFleetHelp, stdout);
    std::fputs(kBrokerHelp, stdout);
    return kExitOk;
  }
  if (!arguments.Words().empty())
    return UsageFailure("fleet", "unexpected argument '" + arguments.Words()[0] + "'");
  int exit = kExitOk;
  const auto broker = Broker("fleet", arguments, exit);
  if (!broker) return exit;
  double wait = 2;
  if (const auto text = arguments.Value("wait")) {
    const auto seconds = ParseReal(*text);
    // Every ordered comparison with NaN is false, so !(x >= 0) rejects NaN as well as negatives.
    // The accepted range is 0 to 3600.
    if (!seconds || !(*seconds >= 0) || *seconds > 3600)
      return UsageFailure("fleet", "--wait: want seconds, 0-3600");
    wait = *seconds;
  }
  // "+" is MQTT's single-level wildcard, so the default subscription covers every group. A named
  // group must contain none of the wildcard or separator characters.
  const std::string group = arguments.Value("group").value_or("+");
  if (group != "+" && !ValidId(group)) return UsageFailure("fleet", "--group: want a name without '/', '+' or '#'");
  const bool watch = arguments.Has("watch");
  StopSignals signals;
  // Per-event output is needed only with --watch. Otherwise an empty function is passed, and
  // FleetClient does not call it.
  FleetClient client(*broker, group, watch ? PrintEvent : std::function<void(const FleetEvent &, const FleetView &)>());
  std::string error;
  if (!client.Start(error)) return UsageFailure("fleet", error);
  if (!WaitConnected(client, "fleet")) return kExitLibraryError;
  // The seconds, as a double, are converted to the steady clock's duration; 2.5 waits two and a
  // half seconds. With --watch the deadline is ignored and the loop runs until a stop signal,
  // after which the list is still printed.
  const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(wait));
  while ((watch || Clock::now() < until) && !StopSignals::Received()) std::this_thread::sleep_for(kPoll);
  // Read holds the view's lock, so the printed list is one consistent snapshot while the network
  // thread keeps applying messages.
  client.Read([&](const FleetView &view) {
    if (arguments.Has("json"))
      std::printf("%s\n", view.Json().dump(2).c_str());
    else
      PrintList(view);
  });
  return kExitOk;
}

int Record(const std::vector<std::string> &args) {
  const Arguments arguments(args, Valued({"group", "output", "duration"}), {});
  if (!arguments.Ok()) return UsageFailure("record", arguments.Error());
  if (arguments.Help()) {
    std::fputs(kRecordHelp, stdout);
    std::fputs(kBrokerHelp, stdout);
    return kExitOk;
  }
  if (arguments.Words().size() != 1) return UsageFailure("record", "name one board: SERIAL or NODE/SERIAL");
  const std::string board = arguments.Words()[0];
  int exit = kExitOk;
  const auto broker = Broker("record", arguments, exit);
  if (!broker) return exit;
  std::optional<double> duration;
  if (const auto text = arguments.Value("duration")) {
    duration = ParseReal(*text);
    // Rejects zero, negatives and NaN. Without --duration, recording lasts until a stop signal.
    if (!duration || !(*duration > 0)) return UsageFailure("record", "--duration: want seconds, more than 0");
  }
  const std::string group = arguments.Value("group").value_or("+");
  if (group != "+" && !ValidId(group)) return UsageFailure("record", "--group: want a name without '/', '+' or '#'");
  std::FILE *out = stdout;
  // The output file is owned only when --output names one; stdout is never closed here.
  std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(nullptr, std::fclose);
  if (const auto path = arguments.Value("output")) {
    file.reset(std::fopen(path->c_str(), "w"));
    if (!file) return UsageFailure("record", "cannot write '" + *path + "'");
    out = file.get();
  }

  // Rows are written on the network thread, as messages come.
  std::mutex writeMutex;
  bool described = false, writeFailed = false;
  uint64_t rows = 0, lost = 0;
  // Runs on the network thread, inside FleetClient's lock, after the view has applied the event.
  // The board is looked up again each time, so it is found only once a message of it has reached
  // the view. Events of any other node are dropped.
  const auto onEvent = [&](const FleetEvent &event, const FleetView &view) {
    std::string nodeKey;
    const DeviceView *device = view.FindDevice(board, &nodeKey);
    if (device == nullptr || event.group + "/" + event.node != nodeKey) return;
    // writeMutex guards the counters and the file against the main thread's final flush and
    // summary.
    std::lock_guard lock(writeMutex);
    lost += event.lost;  // any message of the board's host counts: seq is the host's
    if (event.device != device->id) return;
    // The header is written once, at the first DBIRTH. Data before it is not recorded, so every
    // file starts with its description and column names. A later DBIRTH writes no rows.
    if (event.type == "DBIRTH" && !described) {
      const auto found = device->metrics.find("Properties/Description");
      // An absent description becomes "{}", so the header line still holds an object. The
      // description text is inserted unquoted.
      const std::string description = found == device->metrics.end() ? "{}" : MetricText(found->second);
      writeFailed |= std::fprintf(out, "# {\"board\": \"%s\", \"host\": \"%s\", \"description\": %s}\n"
                                       "time_unix_ms,metric,value\n",
                                  device->id.c_str(), nodeKey.c_str(), description.c_str()) < 0;
      described = true;
    }
    if (!described || event.payload == nullptr) return;
    if (event.type == "DDEATH") {
      // A board's death gets a row of its own: metric DDEATH, an empty value, and the message's
      // timestamp.
      writeFailed |= std::fprintf(out, "%llu,DDEATH,\n", (unsigned long long)event.payload->timestamp()) < 0;
      ++rows;
      return;
    }
    if (event.type != "DDATA") return;  // a birth's values are the state, not measurements
    for (const auto &metric : event.payload->metrics()) {
      // Uses the metric's own timestamp when it has one, which is the scan time; otherwise the
      // message's timestamp.
      const uint64_t time = metric.has_timestamp() ? metric.timestamp() : event.payload->timestamp();
      std::string value = MetricText(metric);
      // A value holding a comma, quote or newline is quoted CSV-style with inner quotes doubled,
      // so a"b becomes "a""b". Metric names are written as they are.
      if (value.find_first_of(",\"\n") != std::string::npos) {
        std::string quoted = "\"";
        for (char c : value) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        value = quoted + "\"";
      }
      writeFailed |= std::fprintf(out, "%llu,%s,%s\n", (unsigned long long)time,
                                  metric.name().c_str(), value.c_str()) < 0;
      ++rows;
    }
  };
  StopSignals signals;
  FleetClient client(*broker, group, onEvent);
  std::string error;
  if (!client.Start(error)) return UsageFailure("record", error);
  if (!WaitConnected(client, "record")) return kExitLibraryError;
  std::fprintf(stderr, "mirbax record: waiting for %s's birth\n", board.c_str());
  const auto start = Clock::now();
  while (!StopSignals::Received()) {
    if (duration && std::chrono::duration<double>(Clock::now() - start).count() >= *duration) break;
    std::this_thread::sleep_for(kPoll);
  }
  // Stopped before the final lock: once Stop returns no handler runs, so the counters and the file
  // can no longer change.
  client.Stop();
  std::lock_guard lock(writeMutex);
  if (std::fflush(out) != 0) writeFailed = true;
  // release hands the file to fclose here, so its result can be checked and the unique_ptr has
  // nothing left to close.
  if (file && std::fclose(file.release()) != 0) writeFailed = true;
  // Without a DBIRTH nothing but an empty file was written. This is reported as the board not
  // being seen, ahead of any write failure.
  if (!described) {
    std::fprintf(stderr, "mirbax record: board %s was not seen on the broker\n", board.c_str());
    return kExitLibraryError;
  }
  std::fprintf(stderr, "mirbax record: %llu metric value(s) written, %llu message(s) lost\n",
               (unsigned long long)rows, (unsigned long long)lost);
  if (writeFailed) {
    std::fprintf(stderr, "mirbax record: writing failed\n");
    return kExitWriteFailed;
  }
  // lost counts gaps in any message of the board's host, not just the board's own messages. It
  // decides the exit status only when writing succeeded.
  return lost ? kExitDataLost : kExitOk;
}

}  // namespace

}  // namespace mirbax::tool::fleet

// Plain C names with default visibility, so they can be found by name in the loaded module; each
// one just runs its command.
extern "C" __attribute__((visibility("default"))) int mirbax_tool_fleet(const std::vector<std::string> &args) {
  return mirbax::tool::fleet::Fleet(args);
}

extern "C" __attribute__((visibility("default"))) int mirbax_tool_record(const std::vector<std::string> &args) {
  return mirbax::tool::fleet::Record(args);
}
