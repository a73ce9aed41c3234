"""The fleet: boards on many hosts, through a standard MQTT broker (Sparkplug B).

    import mirbax.fleet
    with mirbax.fleet.connect("mqtt://broker:1883", user="ann", password="...") as fleet:
        for board in fleet.boards():
            print(board.host, board.serial, board.model, board.metrics.get("Analog/CH00/Mean"))
        board = fleet.board("4D42580000000001")
        board.start_acquisition(channels=(0, 3), scan_rate=1000)
        fleet.subscribe(lambda event: print(event.kind, event.serial, event.metrics))

Every host that runs ``mirbax serve --broker URL`` is a Sparkplug B edge
node and each of its boards a device named by its serial number
(docs/fleet.md).  :func:`connect` subscribes to the namespace, announces
itself as a host application (``spBv1.0/STATE/ID``) so that every host sends
its births again, and keeps each board's latest metrics.  Commands go out
as DCMD messages and wait for the host's answer (``Command/Result``); a host
started without ``--allow-commands`` refuses them (:class:`CommandRefused`),
and the broker's ACL decides who may send them at all.

paho-mqtt (Debian: python3-paho-mqtt) is the client and protobuf (Debian:
python3-protobuf) reads the payloads.
"""

from __future__ import annotations

import json
import os
import ssl
import threading
import time
import urllib.parse
from dataclasses import dataclass, field
from typing import Any, Callable, Dict, List, Optional, Tuple

import paho.mqtt.client as mqtt

from . import _sparkplug_b_pb2 as sparkplug
from ._closing import EndsWhenLeft

__all__ = ["Board", "CommandError", "CommandFailed", "CommandRefused", "Event", "Fleet",
           "FleetError", "Host", "connect"]

NAMESPACE = "spBv1.0"
# The payload class protoc made (its module defines it at import, out of a type checker's sight).
_Payload: Any = getattr(sparkplug, "Payload")
_DATATYPE_BOOLEAN, _DATATYPE_UINT32, _DATATYPE_STRING = 11, 7, 12


class FleetError(Exception):
    """The broker cannot be reached or refused the session."""


class CommandError(Exception):
    """A command that was not carried out: ``result``, ``code`` and ``message`` tell why."""

    def __init__(self, name: str, result: str, code: int, message: str) -> None:
        super().__init__(f"{name}: {result}: {message}" + (f" (code {code})" if code else ""))
        self.name, self.result, self.code, self.message = name, result, code, message


class CommandRefused(CommandError):
    """The host does not take commands (started without --allow-commands, or read-only)."""


class CommandFailed(CommandError):
    """The host tried and failed, or no answer came in time."""


def _value(metric: Any) -> Any:
    if metric.is_null:
        return None
    kind = metric.WhichOneof("value")
    return getattr(metric, kind) if kind else None


@dataclass
class Event:
    """One message: ``kind`` (NBIRTH, DBIRTH, DDATA, DDEATH, NDEATH, NDATA), where it
    came from, the metrics it carried and each one's time (ms since 1970)."""

    kind: str
    group: str
    host: str
    serial: Optional[str]
    metrics: Dict[str, Any]
    timestamps: Dict[str, int]
    seq: Optional[int]


@dataclass
class Board:
    """A board as its host last described it, with its latest metrics."""

    fleet: "Fleet" = field(repr=False)
    group: str
    host: str
    serial: str
    online: bool = False
    metrics: Dict[str, Any] = field(default_factory=dict)

    @property
    def model(self) -> Optional[str]:
        return self.metrics.get("Properties/Model")

    @property
    def product_id(self) -> Optional[str]:
        return self.metrics.get("Properties/Product ID")

    def command(self, name: str, value: Any, timeout: float = 10.0) -> str:
        """Sends one command metric and returns the host's message; raises
        :class:`CommandRefused` or :class:`CommandFailed` otherwise."""
        return self.fleet._command(self, name, value, timeout)

    def write_line(self, line: int, value: bool) -> str:
        return self.command(f"Digital/Line {int(line)}", bool(value))

    def write_dac(self, channel: int, counts: int) -> str:
        return self.command(f"Analog Outputs/CH{int(channel):02d} Counts", int(counts))

    def start_acquisition(self, channels: Tuple[int, int] = (0, 0), scan_rate: float = 1000.0,
                          range_code: Optional[int] = None) -> str:
        settings: Dict[str, Any] = {"channels": [int(channels[0]), int(channels[1])],
                                    "scan_rate": float(scan_rate)}
        if range_code is not None:
            settings["range"] = int(range_code)
        return self.command("Acquisition/Start", json.dumps(settings))

    def stop_acquisition(self) -> str:
        return self.command("Acquisition/Stop", True)

    def start_recording(self, file: str) -> str:
        return self.command("Recording/Start", str(file))

    def stop_recording(self) -> str:
        return self.command("Recording/Stop", True)


@dataclass
class Host:
    """An edge node: its state, session (bdSeq), messages lost by seq, and boards."""

    group: str
    name: str
    online: bool = False
    bd_seq: Optional[int] = None
    last_seq: int = 0
    lost: int = 0
    metrics: Dict[str, Any] = field(default_factory=dict)
    boards: Dict[str, Board] = field(default_factory=dict)


def _broker_address(url: str) -> Tuple[str, int, bool, Optional[str], Optional[str]]:
    parsed = urllib.parse.urlsplit(url)
    if parsed.scheme not in ("mqtt", "mqtts") or not parsed.hostname:
        raise ValueError(f"want mqtt://HOST[:PORT] or mqtts://HOST[:PORT], not {url!r}")
    tls = parsed.scheme == "mqtts"
    port = parsed.port or (8883 if tls else 1883)
    return parsed.hostname, port, tls, parsed.username, parsed.password


class Fleet(EndsWhenLeft):
    """The hosts and boards seen on the broker; use :func:`connect`.  Leaving a
    ``with`` block closes the session."""

    def __init__(self, url: str, user: Optional[str] = None, password: Optional[str] = None,
                 group: str = "+", ca_file: Optional[str] = None, cert_file: Optional[str] = None,
                 key_file: Optional[str] = None, keepalive: int = 10) -> None:
        host, port, tls, url_user, url_password = _broker_address(url)
        self._lock = threading.Condition()
        self._hosts: Dict[Tuple[str, str], Host] = {}
        self._subscribers: List[Callable[[Event], None]] = []
        self._refused: Optional[str] = None
        self._connected = False
        self._id = f"mirbax-python-{os.getpid()}-{id(self):x}"
        self._group = group
        self._client = mqtt.Client(client_id=self._id, protocol=mqtt.MQTTv311)
        user = user or url_user
        if user:
            self._client.username_pw_set(user, password or url_password)
        if tls or ca_file:
            self._client.tls_set(ca_certs=ca_file, certfile=cert_file, keyfile=key_file,
                                 tls_version=ssl.PROTOCOL_TLS_CLIENT)
        self._client.will_set(f"{NAMESPACE}/STATE/{self._id}", self._state(False), qos=1)
        self._client.on_connect = self._on_connect
        self._client.on_disconnect = self._on_disconnect
        self._client.on_message = self._on_message
        self._client.reconnect_delay_set(1, 8)
        try:
            self._client.connect(host, port, keepalive=keepalive)
        except OSError as error:
            raise FleetError(f"cannot reach the broker at {host}:{port}: {error}") from error
        self._client.loop_start()

    # -- the session -----------------------------------------------------------

    @staticmethod
    def _state(online: bool) -> str:
        return json.dumps({"online": online, "timestamp": int(time.time() * 1000)})

    def _on_connect(self, client: Any, userdata: Any, flags: Any, rc: int) -> None:
        with self._lock:
            if rc != 0:
                self._refused = mqtt.connack_string(rc)
                self._lock.notify_all()
                return
            self._connected = True
            self._lock.notify_all()
        client.subscribe(f"{NAMESPACE}/{self._group}/#", qos=0)
        client.publish(f"{NAMESPACE}/STATE/{self._id}", self._state(True), qos=1)

    def _on_disconnect(self, client: Any, userdata: Any, rc: int) -> None:
        with self._lock:
            self._connected = False

    def wait_connected(self, timeout: float) -> None:
        deadline = time.monotonic() + timeout
        with self._lock:
            while not self._connected and self._refused is None:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise FleetError("no session with the broker in time")
                self._lock.wait(left)
            if self._refused is not None:
                raise FleetError(f"the broker refused the session: {self._refused}")

    def close(self) -> None:
        if self._connected:
            self._client.publish(f"{NAMESPACE}/STATE/{self._id}", self._state(False), qos=1)
        self._client.disconnect()
        self._client.loop_stop()

    # -- what is seen ------------------------------------------------------------

    def hosts(self) -> List[Host]:
        with self._lock:
            return list(self._hosts.values())

    def boards(self, online_only: bool = True) -> List[Board]:
        """Every board of every host (those online, unless told otherwise)."""
        with self._lock:
            return [board for host in self._hosts.values() for board in host.boards.values()
                    if board.online or not online_only]

    def board(self, serial: str, host: Optional[str] = None) -> Board:
        """The board of that serial number (on that host, when several hosts have one)."""
        with self._lock:
            found = [board for h in self._hosts.values() for board in h.boards.values()
                     if board.serial == serial and (host is None or board.host == host)]
        online = [board for board in found if board.online]
        if not found:
            raise KeyError(f"no board {serial} in the fleet")
        return (online or found)[0]

    def wait_for_board(self, serial: str, timeout: float = 10.0) -> Board:
        deadline = time.monotonic() + timeout
        with self._lock:
            while True:
                for host in self._hosts.values():
                    board = host.boards.get(serial)
                    if board is not None and board.online:
                        return board
                left = deadline - time.monotonic()
                if left <= 0:
                    raise KeyError(f"board {serial} was not born within {timeout} s")
                self._lock.wait(left)

    def subscribe(self, callback: Callable[[Event], None]) -> Callable[[], None]:
        """Calls ``callback(event)`` for every message (on the client's thread);
        returns the function that ends the subscription."""
        with self._lock:
            self._subscribers.append(callback)

        def unsubscribe() -> None:
            with self._lock:
                if callback in self._subscribers:
                    self._subscribers.remove(callback)
        return unsubscribe

    # -- messages ------------------------------------------------------------------

    def _on_message(self, client: Any, userdata: Any, message: Any) -> None:
        parts = message.topic.split("/")
        if len(parts) not in (4, 5) or parts[0] != NAMESPACE or parts[2] in ("NCMD", "DCMD"):
            return
        payload = _Payload()
        try:
            payload.ParseFromString(message.payload)
        except Exception:  # a payload that is not Sparkplug B: not ours to read
            return
        group, kind, node = parts[1], parts[2], parts[3]
        serial = parts[4] if len(parts) == 5 else None
        metrics = {m.name: _value(m) for m in payload.metrics if m.name}
        times = {m.name: int(m.timestamp or payload.timestamp) for m in payload.metrics if m.name}
        event = Event(kind, group, node, serial, metrics, times,
                      payload.seq if payload.HasField("seq") else None)
        with self._lock:
            rebirth = self._apply(event)
            subscribers = list(self._subscribers)
            self._lock.notify_all()
        if rebirth:
            ask = _Payload()
            ask.timestamp = int(time.time() * 1000)
            metric = ask.metrics.add()
            metric.name, metric.datatype, metric.boolean_value = (
                "Node Control/Rebirth", _DATATYPE_BOOLEAN, True)
            client.publish(f"{NAMESPACE}/{group}/NCMD/{node}", ask.SerializeToString(), qos=0)
        for callback in subscribers:
            callback(event)

    def _apply(self, event: Event) -> bool:
        """Updates the view; True when the host should be asked for a rebirth."""
        key = (event.group, event.host)
        host = self._hosts.setdefault(key, Host(event.group, event.host))
        if event.kind == "NBIRTH":
            host.online, host.bd_seq, host.last_seq = True, event.metrics.get("bdSeq"), 0
            host.metrics = dict(event.metrics)
            for board in host.boards.values():
                board.online = False
            return False
        if event.kind == "NDEATH":
            if host.online and event.metrics.get("bdSeq") == host.bd_seq:
                host.online = False
                for board in host.boards.values():
                    board.online = False
            return False
        if not host.online:
            return True
        rebirth = False
        expected = (host.last_seq + 1) % 256
        if event.seq is not None:
            if event.seq != expected:
                host.lost += (event.seq - expected) % 256
                rebirth = True
            host.last_seq = event.seq
        if event.kind == "NDATA":
            host.metrics.update(event.metrics)
            return rebirth
        assert event.serial is not None
        board = host.boards.setdefault(
            event.serial, Board(self, event.group, event.host, event.serial))
        if event.kind == "DBIRTH":
            board.online, board.metrics = True, dict(event.metrics)
        elif event.kind == "DDEATH":
            board.online = False
        else:
            board.metrics.update(event.metrics)
        return rebirth

    # -- commands ------------------------------------------------------------------

    def _command(self, board: Board, name: str, value: Any, timeout: float) -> str:
        payload = _Payload()
        payload.timestamp = int(time.time() * 1000)
        metric = payload.metrics.add()
        metric.name = name
        if isinstance(value, bool):
            metric.datatype, metric.boolean_value = _DATATYPE_BOOLEAN, value
        elif isinstance(value, int):
            metric.datatype, metric.int_value = _DATATYPE_UINT32, value
        else:
            metric.datatype, metric.string_value = _DATATYPE_STRING, str(value)
        answers: List[Event] = []
        answered = threading.Event()

        def on_event(event: Event) -> None:
            if (event.kind == "DDATA" and event.host == board.host and event.serial == board.serial
                    and event.metrics.get("Command/Name") == name):
                answers.append(event)
                answered.set()

        unsubscribe = self.subscribe(on_event)
        try:
            info = self._client.publish(
                f"{NAMESPACE}/{board.group}/DCMD/{board.host}/{board.serial}",
                payload.SerializeToString(), qos=1)
            if info.rc != mqtt.MQTT_ERR_SUCCESS:
                raise CommandFailed(name, "failed", 0, mqtt.error_string(info.rc))
            if not answered.wait(timeout):
                raise CommandFailed(name, "failed", 0,
                                    f"no answer within {timeout} s (the broker's ACL may "
                                    "have dropped the command)")
        finally:
            unsubscribe()
        metrics = answers[0].metrics
        result = metrics.get("Command/Result") or "failed"
        code = int(metrics.get("Command/Code") or 0)
        text = str(metrics.get("Command/Message") or "")
        if result == "refused":
            raise CommandRefused(name, result, code, text)
        if result != "done":
            raise CommandFailed(name, result, code, text)
        return text


def connect(url: str, user: Optional[str] = None, password: Optional[str] = None,
            group: str = "+", ca_file: Optional[str] = None, cert_file: Optional[str] = None,
            key_file: Optional[str] = None, wait: float = 2.0, keepalive: int = 10) -> Fleet:
    """Connects to the broker at ``url`` (``mqtt://HOST[:PORT]``, ``mqtts://...`` for TLS)
    and gives the :class:`Fleet` once the hosts have had ``wait`` seconds to send
    their births."""
    fleet = Fleet(url, user, password, group, ca_file, cert_file, key_file, keepalive)
    try:
        fleet.wait_connected(max(wait, 5.0))
    except FleetError:
        fleet.close()
        raise
    time.sleep(wait)
    return fleet
