"""A real MQTT broker for tests and benchmarks: Debian's mosquitto on a free
loopback port, with accounts (a password file) and an ACL, and a Sparkplug
B listener over paho-mqtt that decodes every message of the namespace."""

import os
import pwd
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

import paho.mqtt.client as mqtt

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "python"))
from mirbax import _sparkplug_b_pb2 as sparkplug  # noqa: E402

MOSQUITTO = shutil.which("mosquitto") or "/usr/sbin/mosquitto"
MOSQUITTO_PASSWD = shutil.which("mosquitto_passwd") or "/usr/bin/mosquitto_passwd"

# Accounts: the hosts publish and take commands, the operator drives the
# boards, the viewer only reads (and may announce itself as a host
# application on spBv1.0/STATE, which asks the hosts for their births).
ACCOUNTS = {"host": "host-secret", "operator": "operator-secret", "viewer": "viewer-secret"}
ACL = """\
user host
topic readwrite spBv1.0/#

user operator
topic readwrite spBv1.0/#

user viewer
topic read spBv1.0/#
topic write spBv1.0/STATE/+
"""


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Broker:
    """mosquitto on 127.0.0.1:PORT; restart() stops and starts it on the same port."""

    def __init__(self, port=None, max_queued=1000):
        self.scratch = tempfile.TemporaryDirectory(prefix="mirbax-broker-")
        self.dir = self.scratch.name
        self.port = port or free_port()
        self.passwords = os.path.join(self.dir, "passwords")
        open(self.passwords, "w").close()
        for user, password in ACCOUNTS.items():
            subprocess.run([MOSQUITTO_PASSWD, "-b", self.passwords, user, password], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.chmod(self.passwords, 0o600)
        self.acl = os.path.join(self.dir, "acl")
        with open(self.acl, "w") as file:
            file.write(ACL)
        os.chmod(self.acl, 0o600)
        self.config = os.path.join(self.dir, "mosquitto.conf")
        with open(self.config, "w") as file:
            # Run as whoever runs the test (mosquitto started by root would
            # otherwise drop to its own user, who cannot read these files).
            file.write(f"user {pwd.getpwuid(os.getuid()).pw_name}\n"
                       f"listener {self.port} 127.0.0.1\n"
                       "allow_anonymous false\n"
                       f"password_file {self.passwords}\n"
                       f"acl_file {self.acl}\n"
                       "persistence false\n"
                       f"max_queued_messages {max_queued}\n"
                       "log_dest stderr\n"
                       "log_type error\nlog_type warning\n")
        for user in ACCOUNTS:
            with open(os.path.join(self.dir, user + ".password"), "w") as file:
                file.write(ACCOUNTS[user] + "\n")
        self.process = None
        self.start()

    def password_file(self, user):
        return os.path.join(self.dir, user + ".password")

    def url(self):
        return f"mqtt://127.0.0.1:{self.port}"

    def start(self):
        self.log = open(os.path.join(self.dir, "mosquitto.log"), "ab")
        self.process = subprocess.Popen([MOSQUITTO, "-c", self.config], stdout=self.log,
                                        stderr=self.log)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=0.2).close()
                return
            except OSError:
                if self.process.poll() is not None:
                    break
                time.sleep(0.05)
        with open(self.log.name) as log:
            raise RuntimeError("mosquitto did not start: " + log.read())

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process = None
        self.log.close()

    def restart(self):
        self.stop()
        self.start()

    def close(self):
        self.stop()
        self.scratch.cleanup()


def decode(payload):
    message = sparkplug.Payload()
    message.ParseFromString(payload)
    return message


def value_of(metric):
    if metric.is_null:
        return None
    kind = metric.WhichOneof("value")
    return getattr(metric, kind) if kind else None


class Listener:
    """Every spBv1.0 message as (arrival time, topic, decoded payload), in order."""

    def __init__(self, broker, user="viewer", topic="spBv1.0/#"):
        self.messages = []
        self.lock = threading.Condition()
        self.client = mqtt.Client(client_id=f"listener-{os.getpid()}-{id(self)}",
                                  protocol=mqtt.MQTTv311)
        self.client.username_pw_set(user, ACCOUNTS[user])
        self.topic = topic
        self.client.on_connect = lambda client, *_: client.subscribe(self.topic, qos=1)
        self.client.on_message = self._on_message
        self.client.reconnect_delay_set(1, 2)
        self.client.connect("127.0.0.1", broker.port, keepalive=5)
        self.client.loop_start()

    def _on_message(self, client, userdata, message):
        if message.topic.startswith("spBv1.0/STATE/"):
            return
        payload = decode(message.payload)
        with self.lock:
            self.messages.append((time.time(), message.topic, payload))
            self.lock.notify_all()

    def wait_for(self, predicate, timeout, start=0):
        """The first message from index `start` on for which predicate(topic, payload)."""
        deadline = time.monotonic() + timeout
        index = start
        with self.lock:
            while True:
                while index < len(self.messages):
                    arrived, topic, payload = self.messages[index]
                    if predicate(topic, payload):
                        return index, arrived, topic, payload
                    index += 1
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.lock.wait(left)

    def count(self):
        with self.lock:
            return len(self.messages)

    def snapshot(self):
        with self.lock:
            return list(self.messages)

    def publish(self, topic, payload, qos=1):
        return self.client.publish(topic, payload, qos=qos)

    def close(self):
        self.client.loop_stop()
        self.client.disconnect()


def metrics_of(payload):
    return {metric.name: value_of(metric) for metric in payload.metrics}
