/*
 * Turns an MqttClient into a Sparkplug host application. Each connection subscribes to the group's
 * topics and announces this host online on its state topic. Each incoming payload is decoded and
 * applied to the FleetView under the mutex, and the caller's handler then sees the event with the
 * view still locked. Start sets the offline will before connecting, and Stop says offline itself
 * while the client is still connected.
 */
#include "fleet/fleet_client.h"

#include <unistd.h>

namespace mirbax::tool::fleet {

namespace {
constexpr int kStateQos = 1;
}

FleetClient::FleetClient(const BrokerOptions &options, const std::string &group,
                         std::function<void(const FleetEvent &, const FleetView &)> onEvent)
    : id_("mirbax-fleet-" + std::to_string(getpid())), group_(group), onEvent_(std::move(onEvent)) {
  MqttHandlers handlers;
  // This runs on every connect, reconnects included; the session is clean, so the subscription
  // must be made again each time.
  handlers.connected = [this] {
    client_->Subscribe(std::string(kNamespace) + "/" + group_ + "/#", 0);
    client_->Publish(StateTopicPrefix() + id_, HostStatePayload(true), kStateQos);
  };
  handlers.message = [this](const std::string &topic, std::string_view payload) {
    pb::Payload message;
    // A payload that does not parse is dropped before the lock is taken, so the view never sees
    // it.
    if (!message.ParseFromArray(payload.data(), int(payload.size()))) return;
    std::lock_guard lock(mutex_);
    const auto event = view_.Apply(topic, message);
    if (!event) return;
    // A node seen without its birth, or with messages missing, is asked
    // to be born again (Sparkplug's rebirth; it changes nothing on a board).
    if (event->needsRebirth) {
      pb::Payload rebirth;
      rebirth.set_timestamp(NowMilliseconds());
      AddBoolean(rebirth, "Node Control/Rebirth", true);
      client_->Publish(NodeTopic(event->group, "NCMD", event->node), rebirth.SerializeAsString(), 0);
    }
    // The handler runs while the mutex is still held, so it reads the view just as this message
    // left it.
    if (onEvent_) onEvent_(*event, view_);
  };
  handlers.refused = [this](const std::string &reason) {
    std::lock_guard lock(mutex_);
    refusal_ = reason;
  };
  client_ = std::make_unique<MqttClient>(options, id_, handlers);
}

FleetClient::~FleetClient() { Stop(); }

void FleetClient::Stop() {
  if (client_->Connected())
    client_->Publish(StateTopicPrefix() + id_, HostStatePayload(false), kStateQos);
  client_->Stop();
}

bool FleetClient::Start(std::string &error) {
  if (!client_->SetWill(StateTopicPrefix() + id_, HostStatePayload(false), kStateQos, error))
    return false;
  return client_->Configure(error) && client_->Start(error);
}

std::string FleetClient::Refusal() const {
  std::lock_guard lock(mutex_);
  return refusal_;
}

void FleetClient::Read(const std::function<void(const FleetView &)> &read) const {
  std::lock_guard lock(mutex_);
  read(view_);
}

}  // namespace mirbax::tool::fleet
