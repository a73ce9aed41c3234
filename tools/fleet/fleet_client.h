// A host application's connection to the fleet: subscribed to a group's
// (or every group's) spBv1.0 messages, it keeps the FleetView up to date
// and announces itself online (spBv1.0/STATE/ID), so every edge node sends
// its births again and the view is complete within moments.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "fleet/broker_options.h"
#include "fleet/fleet_view.h"
#include "fleet/mqtt_client.h"

namespace mirbax::tool::fleet {

class FleetClient {
 public:
  // `group` "+" for every group; `onEvent` runs on the network thread with
  // the view locked.
  FleetClient(const BrokerOptions &options, const std::string &group,
              std::function<void(const FleetEvent &, const FleetView &)> onEvent);
  ~FleetClient();

  bool Start(std::string &error);
  // Says offline and ends the session: no handler runs after it.
  void Stop();
  bool Connected() const { return client_->Connected(); }
  // The broker's refusal, when it refused the session.
  std::string Refusal() const;

  // Runs `read` with the view locked.
  void Read(const std::function<void(const FleetView &)> &read) const;

  bool Publish(const std::string &topic, std::string_view payload, int qos) {
    return client_->Publish(topic, payload, qos);
  }

 private:
  std::string id_;
  std::string group_;
  std::function<void(const FleetEvent &, const FleetView &)> onEvent_;
  mutable std::mutex mutex_;
  FleetView view_;
  std::string refusal_;
  std::unique_ptr<MqttClient> client_;
};

}  // namespace mirbax::tool::fleet
