/*
 * Wraps a libmosquitto client. The constructor makes it and wires three static callbacks that turn
 * the library's C calls into the MqttHandlers given, with the object itself as the user data.
 * Calls are meant to go SetWill, then Configure, then Start. Start connects in the background and
 * starts the library's network thread, on which every handler then runs. Stop disconnects and
 * waits for that thread to end, and the destructor stops the client before freeing it.
 */
#include "fleet/mqtt_client.h"

#include <mosquitto.h>

#include <mutex>

namespace mirbax::tool::fleet {

namespace {

// libmosquitto's own set-up (its TLS library and sockets), once per process;
// it is never undone, since connections may end on other threads at exit.
void InitializeOnce() {
  static std::once_flag once;
  std::call_once(once, [] { mosquitto_lib_init(); });
}

constexpr unsigned kShortestReconnectDelay = 1;
constexpr unsigned kLongestReconnectDelay = 8;

}  // namespace

MqttClient::MqttClient(const BrokerOptions &options, const std::string &clientId,
                       MqttHandlers handlers)
    : options_(options), handlers_(std::move(handlers)) {
  InitializeOnce();
  // Clean session, so the broker keeps no subscriptions between connections. Passing this makes
  // the object the user data the static callbacks cast back. On failure client_ stays null, which
  // SetWill, Configure, Publish and Subscribe check for.
  client_ = mosquitto_new(clientId.c_str(), true, this);
  if (client_ == nullptr) return;
  mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
  mosquitto_connect_callback_set(client_, &MqttClient::OnConnect);
  mosquitto_disconnect_callback_set(client_, &MqttClient::OnDisconnect);
  mosquitto_message_callback_set(client_, &MqttClient::OnMessage);
  // The last argument turns on exponential backoff, so retries wait 1, 2, 4 and then 8 seconds
  // each.
  mosquitto_reconnect_delay_set(client_, kShortestReconnectDelay, kLongestReconnectDelay, true);
}

MqttClient::~MqttClient() {
  Stop();
  if (client_ != nullptr) mosquitto_destroy(client_);
}

bool MqttClient::SetWill(const std::string &topic, std::string_view payload, int qos,
                         std::string &error) {
  if (client_ == nullptr) {
    error = "cannot make an MQTT client";
    return false;
  }
  // Not retained. The will travels in the CONNECT packet, so it has to be set before Start.
  const int result = mosquitto_will_set(client_, topic.c_str(), int(payload.size()),
                                        payload.data(), qos, false);
  if (result != MOSQ_ERR_SUCCESS) {
    error = std::string("cannot set the will: ") + mosquitto_strerror(result);
    return false;
  }
  return true;
}

bool MqttClient::Configure(std::string &error) {
  if (client_ == nullptr) {
    error = "cannot make an MQTT client";
    return false;
  }
  if (!options_.user.empty()) {
    // A password is sent only when one was given; otherwise the account goes without one.
    const int result = mosquitto_username_pw_set(
        client_, options_.user.c_str(), options_.password.empty() ? nullptr : options_.password.c_str());
    if (result != MOSQ_ERR_SUCCESS) {
      error = std::string("broker account: ") + mosquitto_strerror(result);
      return false;
    }
  }
  if (options_.tls) {
    // The CA file is always passed, and no CA directory or key-password callback is given.
    // Certificate and key are optional, for a broker that asks the client to prove itself.
    const int result = mosquitto_tls_set(
        client_, options_.caFile.c_str(), nullptr,
        options_.certFile.empty() ? nullptr : options_.certFile.c_str(),
        options_.keyFile.empty() ? nullptr : options_.keyFile.c_str(), nullptr);
    if (result != MOSQ_ERR_SUCCESS) {
      error = std::string("broker TLS files: ") + mosquitto_strerror(result);
      return false;
    }
  }
  return true;
}

bool MqttClient::Start(std::string &error) {
  // connect_async: a broker that is not up yet is tried again by the
  // network thread, as after a restart.
  const int connect = mosquitto_connect_async(client_, options_.host.c_str(), options_.port,
                                              options_.keepAliveSeconds);
  // MOSQ_ERR_ERRNO is a system error from the first attempt, such as a broker not yet listening.
  // It is let through so that the network thread can retry.
  if (connect != MOSQ_ERR_SUCCESS && connect != MOSQ_ERR_ERRNO) {
    error = "cannot reach the broker at " + options_.host + ":" + std::to_string(options_.port) +
            ": " + mosquitto_strerror(connect);
    return false;
  }
  // The network thread is started even when the first attempt failed, since that thread does the
  // retrying.
  const int loop = mosquitto_loop_start(client_);
  if (loop != MOSQ_ERR_SUCCESS) {
    error = std::string("cannot start the MQTT network thread: ") + mosquitto_strerror(loop);
    return false;
  }
  started_ = true;
  return true;
}

bool MqttClient::Publish(const std::string &topic, std::string_view payload, int qos) {
  if (client_ == nullptr) return false;
  // Returns the library's acceptance of the message, not its delivery; the network thread does the
  // sending.
  return mosquitto_publish(client_, nullptr, topic.c_str(), int(payload.size()), payload.data(),
                           qos, false) == MOSQ_ERR_SUCCESS;
}

bool MqttClient::Subscribe(const std::string &pattern, int qos) {
  if (client_ == nullptr) return false;
  return mosquitto_subscribe(client_, nullptr, pattern.c_str(), qos) == MOSQ_ERR_SUCCESS;
}

void MqttClient::Stop() {
  // started_ tells Stop whether there is a thread to end, and makes a second Stop, as from the
  // destructor, do nothing.
  if (!started_) return;
  started_ = false;
  mosquitto_disconnect(client_);
  // Not forced: the thread ends once the goodbye is out.
  mosquitto_loop_stop(client_, false);
  connected_ = false;
}

bool MqttClient::Connected() const { return connected_; }

// A nonzero result is the broker's refusal code, turned into text for the refused handler. On
// success, connected_ is set before the connected handler runs, so a handler that publishes sees
// the client as connected.
void MqttClient::OnConnect(mosquitto *, void *self, int result) {
  auto &client = *static_cast<MqttClient *>(self);
  if (result != 0) {  // refused (account, password): libmosquitto tries again
    if (client.handlers_.refused) client.handlers_.refused(mosquitto_connack_string(result));
    return;
  }
  client.connected_ = true;
  if (client.handlers_.connected) client.handlers_.connected();
}

void MqttClient::OnDisconnect(mosquitto *, void *self, int) {
  auto &client = *static_cast<MqttClient *>(self);
  client.connected_ = false;
  if (client.handlers_.disconnected) client.handlers_.disconnected();
}

// The payload view points into the library's buffer and is valid only for the duration of the
// handler call; a null topic gives no call.
void MqttClient::OnMessage(mosquitto *, void *self, const mosquitto_message *message) {
  auto &client = *static_cast<MqttClient *>(self);
  if (!client.handlers_.message || message->topic == nullptr) return;
  client.handlers_.message(
      message->topic,
      std::string_view(static_cast<const char *>(message->payload), size_t(message->payloadlen)));
}

}  // namespace mirbax::tool::fleet
