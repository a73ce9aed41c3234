/*
 * Turns the boards the server knows into a Sparkplug B edge node on an MQTT broker. Prepare builds
 * the MQTT client, its handlers and its NDEATH will. Start launches a thread that runs Round every
 * 10 ms: it publishes births on request, carries out queued commands, births and kills devices as
 * boards come and go, drains acquisition blocks into ChannelWindows for the analog statistics, and
 * polls the inputs once a period. Apart from the client itself, the handlers reach the thread's
 * state only through three atomics (needBirth, sessionBorn, bdSeq) and the mutex-guarded command
 * queue. Prepare must run before Start, since Start uses the client that Prepare creates.
 */
#include "fleet/edge_node.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include <mirbax_errors.h>

#include "board_description.h"
#include "library_api.h"
#include "cli.h"
#include "fleet/channel_stats.h"
#include "fleet/mqtt_client.h"
#include "fleet/sparkplug.h"
#include "serve/api_actions.h"
#include "serve/server_context.h"

namespace mirbax::tool::fleet {

namespace {

// The bounds of --metrics-period, checked in EdgeNodeOptionsFrom.
constexpr double kShortestPeriod = 0.01;
constexpr double kLongestPeriod = 60;
// How often the blocks of running acquisitions are taken: well within the
// 64 blocks the acquisition keeps for its readers.
constexpr auto kTick = std::chrono::milliseconds(10);
// Births are also published at kDataQos, since Send uses it for every kind.
constexpr int kDataQos = 0;     // births and data: Sparkplug's QoS 0
constexpr int kDeathQos = 1;    // the death certificate: QoS 1
constexpr int kCommandQos = 1;
// The published counter count is counterBlocks times this: 2 blocks give Counter 0 to Counter 5.
constexpr uint32_t kCountersPerBlock = 3;
constexpr uint32_t kLinesPerByte = 8;

// The buffer is zeroed and gethostname gets one byte less than its size, so the name always ends
// in a zero. A failed call or an empty name gives the fallback. Only the part before the first dot
// is kept: "lab3.local" becomes "lab3".
std::string HostName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == 0) return "mirbax-host";
  std::string host(name);
  if (const auto dot = host.find('.'); dot != std::string::npos) host.resize(dot);
  return host;
}

// Zero-padded to two digits: 3 gives "CH03", 12 gives "CH12", 100 gives "CH100".
std::string ChannelName(uint32_t channel) {
  char name[16];
  std::snprintf(name, sizeof name, "CH%02u", channel);
  return name;
}

std::string LineName(uint32_t line) { return "Digital/Line " + std::to_string(line); }
std::string CounterName(uint32_t counter) { return "Counters/Counter " + std::to_string(counter); }
// Channel 1 gives "Analog Outputs/CH01 Counts", the same form that Carry parses back with the
// prefix "Analog Outputs/CH" and the suffix " Counts".
std::string OutputName(uint32_t channel) {
  return "Analog Outputs/" + ChannelName(channel) + " Counts";
}

// Declares a metric's name and type without a value, so a birth can announce metrics that later
// DDATA fills in.
void AddNull(pb::Payload &payload, const std::string &name, pb::DataType type) {
  auto &metric = *payload.add_metrics();
  metric.set_name(name);
  metric.set_datatype(type);
  metric.set_is_null(true);
}

// Rounds to the nearest millisecond: 1.0005 s gives 1000.5 + 0.5, which is 1001.
uint64_t Milliseconds(double unixSeconds) { return uint64_t(unixSeconds * 1000.0 + 0.5); }

// The range text of a channel from the board's description, when told.
std::string RangeOf(const nlohmann::json &description, uint32_t channel) {
  // Walks analog_inputs.scan.ranges. Any missing or wrongly typed level gives an empty text, and
  // DeviceBirth then leaves out the range property. A range entry without "channel" counts as
  // channel 0.
  if (!description.is_object()) return {};
  const auto inputs = description.value("analog_inputs", nlohmann::json::object());
  const auto scan = inputs.is_object() ? inputs.value("scan", nlohmann::json()) : nlohmann::json();
  if (!scan.is_object()) return {};
  for (const auto &range : scan.value("ranges", nlohmann::json::array()))
    if (range.value("channel", 0u) == channel) return range.value("text", std::string());
  return {};
}

// A recording's description: the first line of a CSV file after "# ", or
// the NAME.json beside an npy or raw file.
std::string RecordingDescription(const std::string &path) {
  // A NAME.json sidecar wins. It is read whole, because getline stops only at a NUL byte. Without
  // one, the text is the first line of the file itself when that line starts with "# ", else
  // empty, which is also what a missing file gives.
  std::ifstream sidecar(path + ".json");
  std::string text;
  if (sidecar) {
    std::getline(sidecar, text, '\0');
    return text;
  }
  std::ifstream file(path);
  if (std::getline(file, text) && text.rfind("# ", 0) == 0) return text.substr(2);
  return {};
}

}  // namespace

// The help for the options that EdgeNodeValuedOptions and EdgeNodeFlags name.
const char *const kEdgeNodeHelp =
    "publishing to an MQTT broker (Sparkplug B, docs/fleet.md):\n"
    "  --group ID            the Sparkplug group of this host (default mirbax)\n"
    "  --node-id ID          this host's name in the group (default the host name)\n"
    "  --metrics-period S    seconds of each analog statistic and between polls of\n"
    "                        the inputs, 0.01-60 (default 0.1)\n"
    "  --allow-commands      carry out the commands (DCMD, NCMD) the broker lets\n"
    "                        through; without it every command is refused\n";

std::vector<std::string> EdgeNodeValuedOptions() { return {"group", "node-id", "metrics-period"}; }
std::vector<std::string> EdgeNodeFlags() { return {"allow-commands"}; }

// Broker options are read first, and their error is passed on unchanged. The group keeps
// EdgeNodeOptions' default, and the node defaults to the short host name. Both names must pass
// ValidId, because they become MQTT topic levels.
std::optional<EdgeNodeOptions> EdgeNodeOptionsFrom(const Arguments &arguments, std::string &error) {
  EdgeNodeOptions options;
  const auto broker = BrokerOptionsFrom(arguments, error);
  if (!broker) return std::nullopt;
  options.broker = *broker;
  options.group = arguments.Value("group").value_or(options.group);
  options.node = arguments.Value("node-id").value_or(HostName());
  if (!ValidId(options.group) || !ValidId(options.node)) {
    error = "--group and --node-id: want a name without '/', '+' or '#'";
    return std::nullopt;
  }
  if (const auto period = arguments.Value("metrics-period")) {
    const auto seconds = ParseReal(*period);
    // Written as !(x >= 0.01) so that a NaN also fails the check.
    if (!seconds || !(*seconds >= kShortestPeriod) || *seconds > kLongestPeriod) {
      error = "--metrics-period: want seconds, 0.01-60";
      return std::nullopt;
    }
    options.periodSeconds = *seconds;
  }
  options.allowCommands = arguments.Has("allow-commands");
  return options;
}

// What the edge node knows of one board.
struct Device {
  // Refreshed from the server's board list every round by FollowBoards. The rest of the Device
  // lasts across rounds.
  serve::BoardRecord board;
  bool born = false;  // its DBIRTH went out in this session
  // The acquisition being followed, and where its blocks are read.
  std::shared_ptr<serve::LiveAcquisition> live;
  // The reader's position, passed to NextBlock, which advances it. Follow resets it to 0 for each
  // new acquisition.
  uint64_t blockSequence = 0;
  std::vector<uint32_t> channels;
  double scanRate = 0;
  double startedUnixSeconds = 0;
  // Holds a value exactly while `live` is set: Follow emplaces it and Unfollow resets both.
  std::optional<ChannelWindows> windows;
  // The last values published.
  std::vector<uint8_t> digital;
  std::vector<uint64_t> counters;
  std::string acquisitionState;
  // -1 matches no real rate, so the first comparison in PollInputs sees a change if a poll comes
  // before the birth set the rate.
  double acquisitionRate = -1;
  // Set at birth from the current status, so a recording that had already ended is not announced
  // again.
  nlohmann::json announcedRecording;
  std::string lastFailure;  // "function code", so a repeated failure is told once
};

struct EdgeNode::State {
  // The whole edge node. Only the publishing thread touches `sequence`, `devices` and `nextPoll`,
  // and the destructor does so only after joining the thread.
  State(serve::ServerContext &context, EdgeNodeOptions options)
      : context(context), options(std::move(options)) {}

  serve::ServerContext &context;
  EdgeNodeOptions options;
  std::unique_ptr<MqttClient> client;
  // Set by the connected handler, by a host application coming online and by a rebirth command.
  // Round consumes it with exchange.
  std::atomic<bool> needBirth{false};
  // True only once this connection's NBIRTH went out. The disconnected handler clears it, and Send
  // then holds back all data.
  std::atomic<bool> sessionBorn{false};
  // Runs 0 to 255 and goes up once per disconnect. The will and the next NBIRTH carry the same
  // value, so a host can pair a death with its birth.
  std::atomic<uint64_t> bdSeq{0};
  std::mutex commandMutex;
  // Filled by the MQTT message handler, emptied by HandleCommands under commandMutex.
  std::deque<std::pair<std::string, std::string>> commands;  // topic, payload
  // The publishing thread's own.
  Sequence sequence;
  std::map<std::string, Device> devices;
  std::chrono::steady_clock::time_point nextPoll;
  std::jthread thread;

  std::string Topic(const std::string &type) const {
    return NodeTopic(options.group, type, options.node);
  }
  std::string Topic(const std::string &type, const std::string &device) const {
    return DeviceTopic(options.group, type, options.node, device);
  }

  // Carries only a timestamp and bdSeq. It serves both as the will and as the NDEATH published on
  // shutdown.
  std::string DeathPayload() const {
    pb::Payload payload;
    payload.set_timestamp(NowMilliseconds());
    AddUInt64(payload, "bdSeq", bdSeq.load());
    return payload.SerializeAsString();
  }

  enum class Kind { Data, DeviceBirth, NodeBirth };

  // Publishes with the next sequence number (0 for the node's birth).  Only
  // births go out before the session's NBIRTH.
  bool Send(const std::string &topic, pb::Payload &payload, Kind kind = Kind::Data) {
    // Data is dropped, and false returned, before this session's NBIRTH or while a rebirth is
    // pending. Births always pass.
    if (kind == Kind::Data && (!sessionBorn || needBirth)) return false;
    // A payload that already has a timestamp keeps it.
    if (!payload.has_timestamp()) payload.set_timestamp(NowMilliseconds());
    payload.set_seq(kind == Kind::NodeBirth ? sequence.Birth() : sequence.Next());
    return client->Publish(topic, payload.SerializeAsString(), kDataQos);
  }

  // --- births and deaths ---------------------------------------------------

  void PublishBirths() {
    // Cleared first, so that if the NBIRTH fails, Send keeps holding back data and FollowBoards
    // births nothing.
    sessionBorn = false;
    pb::Payload payload;
    AddUInt64(payload, "bdSeq", bdSeq.load());
    AddBoolean(payload, "Node Control/Rebirth", false);
    AddString(payload, "Properties/Hostname", HostName());
    AddString(payload, "Properties/Software", std::string("mirbax ") + MIRBAX_VERSION);
    AddString(payload, "Properties/HTTP API", options.httpUrl);
    AddBoolean(payload, "Properties/Commands Allowed", options.allowCommands && !ReadOnly());
    AddDouble(payload, "Properties/Metrics Period", options.periodSeconds);
    AddBoolean(payload, "Properties/Simulated", Simulated());
    AddNull(payload, "Command/Name", pb::String);
    AddNull(payload, "Command/Result", pb::String);
    AddNull(payload, "Command/Code", pb::UInt32);
    AddNull(payload, "Command/Message", pb::String);
    if (!Send(Topic("NBIRTH"), payload, Kind::NodeBirth)) return;
    sessionBorn = true;
    // Every device is unborn again under the new session. Only present boards get a DBIRTH; absent
    // ones stay unborn without a DDEATH.
    for (auto &[serial, device] : devices) {
      device.born = false;
      if (device.board.present) DeviceBirth(device);
    }
  }

  bool ReadOnly() const { return context.policy.readOnly; }

  void DeviceBirth(Device &device) {
    const serve::BoardRecord &board = device.board;
    pb::Payload payload;
    AddString(payload, "Properties/Model", board.model);
    char pid[8];
    // Four uppercase hex digits: a pid of 0x2D gives "002D".
    std::snprintf(pid, sizeof pid, "%04X", board.pid);
    AddString(payload, "Properties/Product ID", pid);
    AddString(payload, "Properties/Serial", board.serial);
    AddUInt32(payload, "Properties/Analog Inputs", board.analogInputs);
    AddUInt32(payload, "Properties/Analog Outputs", board.analogOutputs);
    AddUInt32(payload, "Properties/Digital Lines", board.dioBytes * kLinesPerByte);
    AddUInt32(payload, "Properties/Counters", board.counterBlocks * kCountersPerBlock);
    std::string ranges;
    // Lists all eight range codes, as "0: text, 1: text, ...".
    for (uint8_t code = 0; code < 8; ++code)
      ranges += (code ? ", " : "") + std::to_string(code) + ": " + AdcRangeText(code);
    AddString(payload, "Properties/Ranges", ranges);
    AddString(payload, "Properties/Units", "V");
    AddString(payload, "Properties/Description", board.description.dump());
    // Each input gets four Double metrics with no value yet, the unit V, and a range property when
    // the description gives one for that channel.
    for (uint32_t channel = 0; channel < board.analogInputs; ++channel) {
      const std::string range = RangeOf(board.description, channel);
      for (const char *stat : {"Mean", "Min", "Max", "RMS"}) {
        auto &metric = *payload.add_metrics();
        metric.set_name("Analog/" + ChannelName(channel) + "/" + stat);
        metric.set_datatype(pb::Double);
        metric.set_is_null(true);
        AddProperty(metric, "engUnit", std::string("V"));
        if (!range.empty()) AddProperty(metric, "range", range);
      }
    }
    if (board.analogInputs > 0) {
      AddNull(payload, "Analog/Window Scans", pb::UInt64);
      AddDouble(payload, "Analog/Period", options.periodSeconds);
    }
    // The birth also sets the baseline that PollInputs compares against. A failed read publishes
    // every line as null.
    device.digital = ReadDigital(device).value_or(std::vector<uint8_t>{});
    for (uint32_t line = 0; line < board.dioBytes * kLinesPerByte; ++line) {
      if (device.digital.empty())
        AddNull(payload, LineName(line), pb::Boolean);
      else
        AddBoolean(payload, LineName(line), (device.digital[line / 8] >> (line % 8)) & 1);
    }
    // Counts are cast to 32 bits, so a count of 2^32 + 5 is published as 5. PollInputs casts the
    // same way.
    device.counters = ReadCounters(device).value_or(std::vector<uint64_t>{});
    for (uint32_t counter = 0; counter < board.counterBlocks * kCountersPerBlock; ++counter) {
      if (device.counters.empty())
        AddNull(payload, CounterName(counter), pb::UInt32);
      else
        AddUInt32(payload, CounterName(counter), uint32_t(device.counters[counter]));
    }
    // Output counts are never read back; they stay null until something publishes them.
    for (uint32_t channel = 0; channel < board.analogOutputs; ++channel)
      AddNull(payload, OutputName(channel), pb::UInt32);
    const nlohmann::json status = AcquisitionStatus(board.serial);
    device.acquisitionState = AcquisitionState(status);
    device.acquisitionRate = status.is_object() ? status.value("scan_rate", 0.0) : 0.0;
    AddString(payload, "Acquisition/State", device.acquisitionState);
    AddDouble(payload, "Acquisition/Scan Rate", device.acquisitionRate);
    // The command metrics are declared with their idle values, so hosts know their names and
    // types.
    AddString(payload, "Acquisition/Start", "");
    AddBoolean(payload, "Acquisition/Stop", false);
    AddString(payload, "Recording/Start", "");
    AddBoolean(payload, "Recording/Stop", false);
    for (const char *name :
         {"Recording/Name", "Recording/Description", "Recording/Path", "Recording/URL"})
      AddNull(payload, name, pb::String);
    AddNull(payload, "Recording/Size", pb::UInt64);
    AddNull(payload, "Recording/Scans", pb::UInt64);
    AddNull(payload, "Recording/Duration", pb::Double);
    // The error metrics start cleared; TellFailure fills them.
    AddUInt32(payload, "Error/Code", 0);
    for (const char *name : {"Error/Function", "Error/Name", "Error/Text"})
      AddString(payload, name, "");
    for (const char *name : {"Command/Name", "Command/Result", "Command/Message"})
      AddNull(payload, name, pb::String);
    AddNull(payload, "Command/Code", pb::UInt32);
    device.announcedRecording =
        status.is_object() ? status.value("recording", nlohmann::json()) : nlohmann::json();
    // Stays false when the publish fails, and FollowBoards then tries the birth again next round.
    device.born = Send(Topic("DBIRTH", board.serial), payload, Kind::DeviceBirth);
  }

  void DeviceDeath(Device &device) {
    // Flushes the window in progress, while the device still counts as born, so its statistics go
    // out before the death.
    Unfollow(device);  // the statistics it still has go out before the death
    pb::Payload payload;
    // The payload is empty apart from the timestamp and seq that Send adds.
    Send(Topic("DDEATH", device.board.serial), payload);
    device.born = false;
  }

  // Births of new boards and boards back, deaths of boards gone.
  void FollowBoards() {
    // try_emplace keeps an existing Device with all its state; only the board record is replaced.
    // Devices whose boards drop out of the list are kept.
    for (const serve::BoardRecord &board : context.boards.Boards()) {
      const auto found = devices.try_emplace(board.serial).first;
      Device &device = found->second;
      device.board = board;
      // Before the NBIRTH only the records are updated; PublishBirths then births the present
      // boards.
      if (!sessionBorn) continue;
      if (board.present && !device.born) DeviceBirth(device);
      else if (!board.present && device.born) DeviceDeath(device);
    }
  }

  // --- analog statistics -----------------------------------------------------

  // Stops following the acquisition: what it delivered is still published,
  // the window in progress too (its scan count tells it is short).
  void Unfollow(Device &device) {
    // Draining first lets the last delivered blocks count toward their windows before the short
    // one is flushed. RemoveBlockReader pairs with the AddBlockReader in Follow.
    if (device.live) {
      Drain(device);
      if (device.born) device.windows->Flush([&](const StatsWindow &window) { PublishWindow(device, window); });
      device.live->RemoveBlockReader();
    }
    device.live.reset();
    device.windows.reset();
  }

  // The count of dropped blocks is not used here. Lost scans show up as a smaller `scans` count in
  // the windows they fall into.
  void Drain(Device &device) {
    serve::Block block;
    uint64_t dropped = 0;
    while (device.live->NextBlock(device.blockSequence, block, dropped))
      device.windows->Add(block.firstScan, block.volts,
                          [&](const StatsWindow &window) { PublishWindow(device, window); });
  }

  // Unfollows first, in every case. An acquisition without channels or without a positive rate is
  // not followed. `live` then stays unset, so FollowAcquisitions sees a difference and tries again
  // next round.
  void Follow(Device &device, std::shared_ptr<serve::LiveAcquisition> live) {
    Unfollow(device);
    if (!live) return;
    const nlohmann::json status = live->Status();
    device.channels = status.value("channels", std::vector<uint32_t>{});
    device.scanRate = status.value("scan_rate", 0.0);
    device.startedUnixSeconds = status.value("started_unix_s", 0.0);
    // !(rate > 0) also rejects a NaN rate.
    if (device.channels.empty() || !(device.scanRate > 0)) return;
    device.live = std::move(live);
    device.live->AddBlockReader();
    device.blockSequence = 0;
    // Windows are sized by the channels being acquired, not by the board's input count.
    device.windows.emplace(uint32_t(device.channels.size()), device.scanRate, options.periodSeconds);
  }

  void PublishWindow(Device &device, const StatsWindow &window) {
    pb::Payload payload;
    // The metrics carry the scan time; the payload, as Sparkplug has it, the
    // time it is sent.
    const uint64_t time =
        Milliseconds(device.startedUnixSeconds + device.windows->ScanSeconds(window.lastScan));
    for (std::size_t i = 0; i < window.channels.size(); ++i) {
      // device.channels maps a window column to its board channel: with channels {2, 5}, column 1
      // is published as "Analog/CH05/...".
      const std::string prefix = "Analog/" + ChannelName(device.channels[i]) + "/";
      const ChannelStats &stats = window.channels[i];
      AddDouble(payload, prefix + "Mean", stats.mean, time);
      AddDouble(payload, prefix + "Min", stats.min, time);
      AddDouble(payload, prefix + "Max", stats.max, time);
      AddDouble(payload, prefix + "RMS", stats.rms, time);
    }
    AddUInt64(payload, "Analog/Window Scans", window.scans, time);
    Send(Topic("DDATA", device.board.serial), payload);
  }

  // Only born boards with analog inputs are followed. A different pointer from Find, a new
  // acquisition or none, switches the following, and each round drains what arrived since the last
  // tick.
  void FollowAcquisitions() {
    for (auto &[serial, device] : devices) {
      if (!device.born || device.board.analogInputs == 0) continue;
      auto live = context.acquisitions.Find(serial);
      if (live != device.live) Follow(device, std::move(live));
      if (device.live) Drain(device);
    }
  }

  // --- inputs, state, recordings, failures -----------------------------------

  nlohmann::json AcquisitionStatus(const std::string &serial) const {
    return context.acquisitions.Status(serial);
  }

  // The order matters: a status that is both waiting and running reads as waiting. A null status
  // reads as idle.
  static std::string AcquisitionState(const nlohmann::json &status) {
    if (status.is_null()) return "idle";
    if (status.value("waiting_for_board", false)) return "waiting for the board";
    if (status.value("running", false)) return "running";
    return "ended";
  }

  // The response's JSON when it succeeded; otherwise tells the failure.
  std::optional<nlohmann::json> Answer(Device &device, const serve::HttpResponse &response) {
    // Parsing does not throw; invalid JSON comes back discarded.
    const auto body = nlohmann::json::parse(response.body, nullptr, false);
    // Success needs both a status below 300 and valid JSON. Clearing lastFailure lets the same
    // failure be told again if it returns.
    if (response.status < 300 && !body.is_discarded()) {
      device.lastFailure.clear();
      return body;
    }
    // A failure is told only when the body has error.code. If that code is not a number, get
    // throws, and Run reports it and goes on.
    if (!body.is_discarded() && body.contains("error") && body["error"].contains("code"))
      TellFailure(device, body["error"].value("function", std::string()),
                  body["error"]["code"].get<uint32_t>());
    return std::nullopt;
  }

  void TellFailure(Device &device, const std::string &function, uint32_t code) {
    // The key is "function code", such as "acquisition 12". The same key twice in a row publishes
    // nothing.
    const std::string failure = function + " " + std::to_string(code);
    if (failure == device.lastFailure) return;
    device.lastFailure = failure;
    pb::Payload payload;
    AddUInt32(payload, "Error/Code", code);
    AddString(payload, "Error/Function", function);
    AddString(payload, "Error/Name", MIRBAX_ErrorName(code));
    AddString(payload, "Error/Text", MIRBAX_ErrorText(code));
    Send(Topic("DDATA", device.board.serial), payload);
  }

  // Null when the board has no DIO bytes or the read failed. The failure itself is told through
  // Answer.
  std::optional<std::vector<uint8_t>> ReadDigital(Device &device) {
    if (device.board.dioBytes == 0) return std::nullopt;
    const auto body = Answer(device, serve::DigitalRead(context, device.board));
    if (!body) return std::nullopt;
    return body->value("bytes", std::vector<uint8_t>{});
  }

  std::optional<std::vector<uint64_t>> ReadCounters(Device &device) {
    if (device.board.counterBlocks == 0) return std::nullopt;
    const auto body = Answer(device, serve::CountersRead(context, device.board));
    if (!body) return std::nullopt;
    return body->value("counts", std::vector<uint64_t>{});
  }

  // Publishes only what changed since the last values, all in one DDATA, and publishes nothing
  // when nothing changed.
  void PollInputs(Device &device) {
    pb::Payload payload;
    if (const auto digital = ReadDigital(device); digital && digital->size() == device.digital.size()) {
      // Each line compares the same bit (line % 8) of the same byte (line / 8) in the old and new
      // readings.
      for (uint32_t line = 0; line < digital->size() * kLinesPerByte; ++line) {
        const bool now = ((*digital)[line / 8] >> (line % 8)) & 1;
        const bool before = (device.digital[line / 8] >> (line % 8)) & 1;
        if (now != before) AddBoolean(payload, LineName(line), now);
      }
      device.digital = *digital;
    }
    if (const auto counters = ReadCounters(device);
        counters && counters->size() == device.counters.size()) {
      for (uint32_t counter = 0; counter < counters->size(); ++counter)
        if ((*counters)[counter] != device.counters[counter])
          AddUInt32(payload, CounterName(counter), uint32_t((*counters)[counter]));
      device.counters = *counters;
    }
    const nlohmann::json status = AcquisitionStatus(device.board.serial);
    const std::string state = AcquisitionState(status);
    // With no acquisition the rate is 0.
    const double rate = status.is_null() ? 0.0 : status.value("scan_rate", 0.0);
    if (state != device.acquisitionState) AddString(payload, "Acquisition/State", state);
    if (rate != device.acquisitionRate) AddDouble(payload, "Acquisition/Scan Rate", rate);
    device.acquisitionState = state;
    device.acquisitionRate = rate;
    if (payload.metrics_size() > 0) Send(Topic("DDATA", device.board.serial), payload);
    // A non-zero io_status is told as a failure of "acquisition", once for as long as it stays the
    // same.
    if (!status.is_null() && status.value("io_status", 0u) != 0)
      TellFailure(device, "acquisition", status.value("io_status", 0u));
    AnnounceRecording(device, status.is_null() ? nlohmann::json() : status.value("recording", nlohmann::json()), rate);
  }

  // A recording that has ended, once.
  void AnnounceRecording(Device &device, const nlohmann::json &recording, double rate) {
    // Only ended recordings are announced: a missing "running" counts as running. An object equal
    // to the last announced one is skipped, so each ending is told once.
    if (!recording.is_object() || recording.value("running", true)) return;
    if (recording == device.announcedRecording) return;
    device.announcedRecording = recording;
    const std::string name = recording.value("file", std::string());
    // The file is looked for in the data directory. A size of 0 means stat failed.
    const std::string path = context.data->Path() + "/" + name;
    struct stat info {};
    const uint64_t size = stat(path.c_str(), &info) == 0 ? uint64_t(info.st_size) : 0;
    const uint64_t scans = recording.value("scans", uint64_t(0));
    pb::Payload payload;
    AddString(payload, "Recording/Name", name);
    AddUInt64(payload, "Recording/Size", size);
    AddUInt64(payload, "Recording/Scans", scans);
    // Uses the current acquisition rate: 5000 scans at 1000 scans/s give 5.0 s. A rate of 0 gives
    // a duration of 0.
    AddDouble(payload, "Recording/Duration", rate > 0 ? double(scans) / rate : 0.0);
    AddString(payload, "Recording/Description", RecordingDescription(path));
    AddString(payload, "Recording/Path", path);
    // Served by this host's HTTP API (with its token beyond loopback).
    AddString(payload, "Recording/URL", options.httpUrl + "api/recordings/" + name);
    Send(Topic("DDATA", device.board.serial), payload);
  }

  // --- commands ----------------------------------------------------------------

  void Queue(const std::string &topic, std::string_view payload) {
    // The only path by which commands cross from the MQTT handler to the publishing thread.
    std::lock_guard lock(commandMutex);
    commands.emplace_back(topic, std::string(payload));
  }

  // Swapping under the lock keeps the handler from waiting while commands run. STATE messages go
  // to HostApplicationState. A topic or payload that does not parse is dropped without an answer,
  // and each metric of a command is handled in order.
  void HandleCommands() {
    std::deque<std::pair<std::string, std::string>> pending;
    {
      std::lock_guard lock(commandMutex);
      pending.swap(commands);
    }
    for (const auto &[topic, bytes] : pending) {
      if (topic.rfind(StateTopicPrefix(), 0) == 0) {
        HostApplicationState(bytes);
        continue;
      }
      const auto parsed = ParseTopic(topic);
      pb::Payload payload;
      if (!parsed || !payload.ParseFromString(bytes)) continue;
      for (const auto &metric : payload.metrics()) {
        if (parsed->type == "NCMD") NodeCommand(metric);
        else if (parsed->type == "DCMD") DeviceCommand(parsed->device, metric);
      }
    }
  }

  struct Result {
    std::string result;  // "done", "refused", "failed"
    uint32_t code = 0;   // the library's, when a call failed
    std::string message;
  };

  // Publishes the four Command metrics as an answer on the given topic, which goes out only while
  // the session is born.
  void Answer(const std::string &topic, const std::string &name, const Result &result) {
    pb::Payload payload;
    AddString(payload, "Command/Name", name);
    AddString(payload, "Command/Result", result.result);
    AddUInt32(payload, "Command/Code", result.code);
    AddString(payload, "Command/Message", result.message);
    Send(topic, payload);
  }

  // Read-only is checked first, so a read-only host says so even when commands are allowed.
  std::optional<Result> Refusal() const {
    if (ReadOnly()) return Result{"refused", 0, "this host is read-only"};
    if (!options.allowCommands)
      return Result{"refused", 0, "commands are not allowed on this host (serve --allow-commands)"};
    return std::nullopt;
  }

  // A host application that comes online (spBv1.0/STATE/HOST_ID,
  // {"online": true}) gets every birth again, so a viewer started after
  // this host sees its boards at once.
  void HostApplicationState(const std::string &bytes) {
    const auto state = nlohmann::json::parse(bytes, nullptr, false);
    if (state.is_object() && state.value("online", false) == true) needBirth = true;
  }

  // Any other node command is answered on NDATA, with the refusal when there is one and otherwise
  // "no such node command".
  void NodeCommand(const pb::Payload::Metric &metric) {
    // A rebirth changes nothing on the boards, and Sparkplug host
    // applications ask for it whenever they miss a message: always done.
    if (metric.name() == "Node Control/Rebirth") {
      if (metric.has_boolean_value() && metric.boolean_value()) needBirth = true;
      return;
    }
    Answer(Topic("NDATA"), metric.name(),
           Refusal().value_or(Result{"failed", 0, "no such node command"}));
  }

  // An unknown board, or one not born, is answered on the node's NDATA, with the metric named
  // "SERIAL/metric".
  void DeviceCommand(const std::string &serial, const pb::Payload::Metric &metric) {
    const auto found = devices.find(serial);
    if (found == devices.end() || !found->second.born) {
      Answer(Topic("NDATA"), serial + "/" + metric.name(),
             Result{"failed", 0, "no board " + serial + " on this host"});
      return;
    }
    Device &device = found->second;
    const std::string topic = Topic("DDATA", serial);
    if (const auto refusal = Refusal()) {
      Answer(topic, metric.name(), *refusal);
      return;
    }
    const auto response = Carry(device, metric);
    if (!response) {
      Answer(topic, metric.name(), Result{"failed", 0, "no such command or a value of the wrong type"});
      return;
    }
    const auto body = nlohmann::json::parse(response->body, nullptr, false);
    // A success passes on the raw response body as its message.
    if (response->status < 300) {
      Answer(topic, metric.name(), Result{"done", 0, response->body});
      return;
    }
    // The message falls back to the whole body, and the code to 0, when the body has no error
    // object.
    Result failed{"failed", 0, response->body};
    if (!body.is_discarded() && body.contains("error")) {
      failed.message = body["error"].value("message", response->body);
      failed.code = body["error"].value("code", 0u);
    }
    Answer(topic, metric.name(), failed);
  }

  // The command through the HTTP API's own action; null for an unknown
  // command or a value of the wrong type.
  std::optional<serve::HttpResponse> Carry(Device &device, const pb::Payload::Metric &metric) {
    const std::string &name = metric.name();
    const serve::BoardRecord &board = device.board;
    const auto number = MetricNumber(metric);
    const auto numbered = [&](const std::string &prefix, const std::string &suffix)
        -> std::optional<uint32_t> {
      if (name.rfind(prefix, 0) != 0 || name.size() <= prefix.size() + suffix.size()) return std::nullopt;
      if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return std::nullopt;
      const auto value = ParseNumber(name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()), 0, 255);
      return value ? std::optional<uint32_t>(uint32_t(*value)) : std::nullopt;
    };
    if (const auto line = numbered("Digital/Line ", ""); line && metric.has_boolean_value())
      return serve::DigitalWrite(context, board, {{"line", *line}, {"value", metric.boolean_value() ? 1u : 0u}});
    // A boolean value is not taken as counts.
    if (const auto channel = numbered("Analog Outputs/CH", " Counts"); channel && number &&
                                                                     metric.value_case() != pb::Payload::Metric::kBooleanValue) {
      // Counts must be whole numbers from 0 to 65535: 1.5 fails because uint64(1.5) is 1, which
      // differs from 1.5.
      if (*number < 0 || *number > 65535 || *number != double(uint64_t(*number)))
        return serve::ErrorResponse(400, "counts: want 0-65535");
      return serve::AnalogOutputsWrite(context, board, {{"channel", *channel}, {"counts", uint64_t(*number)}});
    }
    // An empty string starts with default settings ({}); text that is not valid JSON gets a 400
    // response.
    if (name == "Acquisition/Start" && metric.has_string_value()) {
      const std::string &text = metric.string_value();
      const auto body = text.empty() ? nlohmann::json::object() : nlohmann::json::parse(text, nullptr, false);
      if (body.is_discarded()) return serve::ErrorResponse(400, "Acquisition/Start: want JSON settings");
      return serve::AcquisitionStart(context, board, body);
    }
    // Only true stops; false, as published at birth, matches no command and gets "no such
    // command".
    if (name == "Acquisition/Stop" && metric.has_boolean_value() && metric.boolean_value())
      return serve::AcquisitionStop(context, board);
    if (name == "Recording/Start" && metric.has_string_value())
      return serve::RecordingStart(context, board, {{"file", metric.string_value()}});
    if (name == "Recording/Stop" && metric.has_boolean_value() && metric.boolean_value())
      return serve::RecordingStop(context, board);
    return std::nullopt;
  }

  // --- the thread ---------------------------------------------------------------

  void Run(std::stop_token stop) {
    // Polling starts at once. Each round is followed by a 10 ms sleep whatever it did, so blocks
    // are drained at least that far apart.
    nextPoll = std::chrono::steady_clock::now();
    while (!stop.stop_requested()) {
      // A fault in one round (a payload the JSON reader rejects, ...) is
      // told and the next round goes on: the server and its boards stay.
      try {
        Round();
      } catch (const std::exception &error) {
        std::fprintf(stderr, "mirbax serve: publishing: %s\n", error.what());
      }
      std::this_thread::sleep_for(kTick);
    }
  }

  // Births come first, so that commands and data in this round go to the new session. Board births
  // and deaths come before acquisitions, so only born devices are followed.
  void Round() {
    if (needBirth.exchange(false)) PublishBirths();
    HandleCommands();
    FollowBoards();
    FollowAcquisitions();
    const auto now = std::chrono::steady_clock::now();
    // nextPoll moves on from its own last value, not from now, so polls keep a steady period: with
    // 0.1 s they fall at 0.1, 0.2, 0.3 s after the start.
    if (sessionBorn && now >= nextPoll) {
      for (auto &[serial, device] : devices)
        if (device.born) PollInputs(device);
      nextPoll += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::duration<double>(options.periodSeconds));
      if (nextPoll < now) nextPoll = now;  // the polls took longer than a period
    }
  }
};

EdgeNode::EdgeNode(serve::ServerContext &context, EdgeNodeOptions options)
    : state_(std::make_unique<State>(context, std::move(options))) {}

// The thread is joined before anything else, because it owns the devices. Unfollow then flushes
// each window in progress, and the NDEATH is published here by hand before the client stops.
EdgeNode::~EdgeNode() {
  State &state = *state_;
  if (state.thread.joinable()) {
    state.thread.request_stop();
    state.thread.join();
  }
  for (auto &[serial, device] : state.devices) state.Unfollow(device);
  if (!state.client) return;
  // A goodbye ends the session without its will: the death is told here.
  if (state.client->Connected())
    state.client->Publish(state.Topic("NDEATH"), state.DeathPayload(), kDeathQos);
  state.client->Stop();
}

// The handlers capture the state by reference. Connecting subscribes to this node's NCMD, to DCMD
// for any device (+) and to every STATE host, then asks for births.
bool EdgeNode::Prepare(std::string &error) {
  State &state = *state_;
  MqttHandlers handlers;
  handlers.connected = [&state] {
    state.client->Subscribe(state.Topic("NCMD"), kCommandQos);
    state.client->Subscribe(state.Topic("DCMD") + "/+", kCommandQos);
    state.client->Subscribe(StateTopicPrefix() + "+", kCommandQos);
    state.needBirth = true;
  };
  handlers.disconnected = [&state] {
    // The next session has a new bdSeq, and its will says so.
    state.sessionBorn = false;
    // Wraps from 255 to 0. The new will is set at once, so the next connection carries it.
    state.bdSeq = (state.bdSeq + 1) % 256;
    std::string ignored;
    state.client->SetWill(state.Topic("NDEATH"), state.DeathPayload(), kDeathQos, ignored);
  };
  handlers.message = [&state](const std::string &topic, std::string_view payload) {
    state.Queue(topic, payload);
  };
  handlers.refused = [&state](const std::string &reason) {
    std::fprintf(stderr, "mirbax serve: the broker refused the session: %s\n", reason.c_str());
  };
  // The client id is "mirbax-GROUP-NODE", so two nodes in one group need different node ids.
  state.client = std::make_unique<MqttClient>(
      state.options.broker, "mirbax-" + state.options.group + "-" + state.options.node, handlers);
  // The first will must be set before Configure, so the very first session already has its death
  // certificate.
  if (!state.client->SetWill(state.Topic("NDEATH"), state.DeathPayload(), kDeathQos, error))
    return false;
  return state.client->Configure(error);
}

// httpUrl is stored before the thread starts, because births and recording URLs read it. The
// client starts first, and when it fails no thread is started.
bool EdgeNode::Start(const std::string &httpUrl, std::string &error) {
  State &state = *state_;
  state.options.httpUrl = httpUrl;
  if (!state.client->Start(error)) return false;
  state.thread = std::jthread([&state](std::stop_token stop) { state.Run(stop); });
  return true;
}

}  // namespace mirbax::tool::fleet
