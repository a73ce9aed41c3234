// One connection to an MQTT broker (MQTT 3.1.1, through libmosquitto), with
// its own network thread.  The connection comes back by itself after a
// broker restart or a network failure; `connected` runs on every new
// session, so a client subscribes and announces itself again there.
//
// The handlers run on the network thread: they should hand work on rather
// than call boards.  Publish and Subscribe may be called from any thread.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <string_view>

#include "fleet/broker_options.h"

struct mosquitto;
struct mosquitto_message;

namespace mirbax::tool::fleet {

struct MqttHandlers {
  std::function<void()> connected;
  // The session ended; the client connects again by itself.
  std::function<void()> disconnected;
  std::function<void(const std::string &topic, std::string_view payload)> message;
  // The broker refused the session (account, password, ...): its words.
  std::function<void(const std::string &reason)> refused;
};

class MqttClient {
 public:
  MqttClient(const BrokerOptions &options, const std::string &clientId, MqttHandlers handlers);
  ~MqttClient();
  MqttClient(const MqttClient &) = delete;
  MqttClient &operator=(const MqttClient &) = delete;

  // The message the broker publishes for this client when its session ends
  // without a goodbye (a crash, a lost network, a missed keep-alive).  Set
  // before Start; a change made while disconnected is used by the next
  // session.
  bool SetWill(const std::string &topic, std::string_view payload, int qos, std::string &error);

  // Applies the account and TLS options; false with the reason when they
  // cannot be applied (an unreadable certificate, ...).
  bool Configure(std::string &error);
  // Starts connecting (the first attempt is made at once) and the network
  // thread; a broker not up yet is tried again, as after a restart.
  bool Start(std::string &error);

  // False when the message could not be queued (no session now, ...).
  bool Publish(const std::string &topic, std::string_view payload, int qos);
  bool Subscribe(const std::string &pattern, int qos);

  // Ends the session with a goodbye (no will) and stops the network thread.
  void Stop();

  bool Connected() const;

 private:
  static void OnConnect(mosquitto *client, void *self, int result);
  static void OnDisconnect(mosquitto *client, void *self, int result);
  static void OnMessage(mosquitto *client, void *self, const mosquitto_message *message);

  BrokerOptions options_;
  MqttHandlers handlers_;
  mosquitto *client_ = nullptr;
  bool started_ = false;
  std::atomic<bool> connected_{false};
};

}  // namespace mirbax::tool::fleet
