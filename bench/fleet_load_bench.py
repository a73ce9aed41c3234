#!/usr/bin/env python3
"""The fleet under load: many `mirbax serve --broker` hosts, each with simulated
16-channel boards acquiring, publishing their statistics every period through
one mosquitto on loopback, and one Sparkplug consumer that receives everything.

Measured: publish-to-receive latency (the payload's send time to its arrival,
one clock), messages lost (by each host's seq), message and metric rates, the
CPU and memory of the broker and of the hosts (from /proc), and the broker's
CPU share, from which the message rate at which its one thread would be busy
all the time (its saturation) is estimated.

    fleet_load_bench.py --tool build/tools/mirbax --hosts 50 --boards 4 --seconds 30
"""

import argparse
import json
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "fleet"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "serve"))
import broker_harness as bh  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    try:
        with open(f"/proc/{pid}/stat") as file:
            fields = file.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / TICKS
    except OSError:
        return 0.0


def rss_mib(pid):
    try:
        with open(f"/proc/{pid}/status") as file:
            for line in file:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) / 1024
    except OSError:
        pass
    return 0.0


class Consumer:
    """Receives every DDATA (statistics, and the counters and lines that change);
    keeps latencies and each host's seq gaps."""

    def __init__(self, broker):
        import paho.mqtt.client as mqtt
        self.latencies_ms = []
        self.messages = 0
        self.windows = 0
        self.metrics = 0
        self.lost = 0
        self.last_seq = {}
        self.recording = False
        self.lock = threading.Lock()
        self.client = mqtt.Client(client_id=f"bench-consumer-{os.getpid()}",
                                  protocol=mqtt.MQTTv311)
        self.client.username_pw_set("viewer", bh.ACCOUNTS["viewer"])
        self.client.on_connect = lambda client, *_: client.subscribe("spBv1.0/#", qos=0)
        self.client.on_message = self.on_message
        self.client.connect("127.0.0.1", broker.port, keepalive=30)
        self.client.loop_start()

    def on_message(self, client, userdata, message):
        arrived = time.time() * 1000
        parts = message.topic.split("/")
        if len(parts) < 4 or parts[1] == "STATE":
            return
        timestamp, seq, metrics = top_level(message.payload)
        node = parts[3]
        with self.lock:
            if parts[2] == "NBIRTH":
                self.last_seq[node] = seq
                return
            if parts[2] == "NDEATH" or seq is None:
                return
            if node in self.last_seq:
                expected = (self.last_seq[node] + 1) % 256
                if self.recording:
                    self.lost += (seq - expected) % 256
            self.last_seq[node] = seq
            if self.recording and parts[2] == "DDATA":
                self.messages += 1
                self.metrics += metrics
                if b"Analog/Window Scans" in message.payload:
                    self.windows += 1
                self.latencies_ms.append(arrived - timestamp)

    def close(self):
        self.client.loop_stop()
        self.client.disconnect()


def varint(data, at):
    value = shift = 0
    while True:
        byte = data[at]
        at += 1
        value |= (byte & 0x7F) << shift
        if byte < 0x80:
            return value, at
        shift += 7


def top_level(data):
    """The payload's timestamp, seq and number of metrics, reading only its
    top-level fields (a whole decode in Python would make the consumer, not
    the broker, the bottleneck)."""
    timestamp, seq, metrics, at = 0, None, 0, 0
    while at < len(data):
        key, at = varint(data, at)
        field, kind = key >> 3, key & 7
        if kind == 0:
            value, at = varint(data, at)
            if field == 1:
                timestamp = value
            elif field == 3:
                seq = value
        elif kind == 2:
            length, at = varint(data, at)
            at += length
            metrics += field == 2
        else:
            raise ValueError("not a Sparkplug B payload")
    return timestamp, seq, metrics


def rig(boards, scan_rate):
    board = {"pid": "8040", "analog": [{"channels": [0, 15], "signal": "sine",
                                        "offset": 32768, "amplitude": 30000, "frequency": 1,
                                        "phase_step": 22.5, "noise_rms": 100}]}
    return {"pacing": 1, "boards": [dict(board, serial=f"0x{i + 1:X}") for i in range(boards)]}


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tool", default=os.environ.get("MIRBAX_TOOL", "mirbax"))
    parser.add_argument("--hosts", type=int, default=50)
    parser.add_argument("--boards", type=int, default=4)
    parser.add_argument("--period", type=float, default=0.1)
    parser.add_argument("--scan-rate", type=float, default=100.0,
                        help="scans per second of each board's 16-channel acquisition")
    parser.add_argument("--seconds", type=float, default=30.0)
    parser.add_argument("--out", help="write the figures as JSON here")
    args = parser.parse_args()
    os.environ["MIRBAX_TOOL"] = args.tool
    from serve_harness import Server

    scratch = tempfile.TemporaryDirectory(prefix="mirbax-fleet-bench-")
    broker = bh.Broker(max_queued=10000)
    consumer = Consumer(broker)
    rig_file = os.path.join(scratch.name, "rig.json")
    with open(rig_file, "w") as file:
        json.dump(rig(args.boards, args.scan_rate), file)
    hosts = []
    try:
        for index in range(args.hosts):
            hosts.append(Server("--broker", broker.url(), "--broker-user", "host",
                                "--broker-password-file", broker.password_file("host"),
                                "--group", "bench", "--node-id", f"host{index:03d}",
                                "--metrics-period", str(args.period), sim=(rig_file,)))
        for host in hosts:
            for board in host.boards():
                status, body, _ = host.request(
                    "POST", f"/api/boards/{board['serial']}/acquisition",
                    {"channels": [0, 15], "scan_rate": args.scan_rate})
                if status != 201:
                    raise RuntimeError(f"cannot start an acquisition: {body}")
        time.sleep(3)  # births and the first windows
        pids = [host.process.pid for host in hosts]
        broker_cpu0 = cpu_seconds(broker.process.pid)
        hosts_cpu0 = sum(cpu_seconds(pid) for pid in pids)
        with consumer.lock:
            consumer.recording = True
        started = time.monotonic()
        time.sleep(args.seconds)
        with consumer.lock:
            consumer.recording = False
        elapsed = time.monotonic() - started
        broker_cpu = (cpu_seconds(broker.process.pid) - broker_cpu0) / elapsed
        hosts_cpu = (sum(cpu_seconds(pid) for pid in pids) - hosts_cpu0) / elapsed
        broker_rss = rss_mib(broker.process.pid)
        hosts_rss = sum(rss_mib(pid) for pid in pids)
    finally:
        for host in hosts:
            host.stop()
        consumer.close()
        broker.close()
        scratch.cleanup()

    expected = args.hosts * args.boards * args.seconds / args.period
    rate = consumer.messages / elapsed
    figures = {
        "hosts": args.hosts, "boards_per_host": args.boards, "channels": 16,
        "period_s": args.period, "scan_rate": args.scan_rate, "seconds": round(elapsed, 1),
        "ddata_received": consumer.messages,
        "statistics_received": consumer.windows, "statistics_expected": int(expected),
        "messages_per_s": round(rate, 1), "metrics_per_s": round(consumer.metrics / elapsed),
        "lost_by_seq": consumer.lost,
        "latency_ms_median": round(statistics.median(consumer.latencies_ms), 1)
        if consumer.latencies_ms else None,
        "latency_ms_p99": round(percentile(consumer.latencies_ms, 0.99), 1)
        if consumer.latencies_ms else None,
        "broker_cpu_share": round(broker_cpu, 3), "broker_rss_mib": round(broker_rss, 1),
        "hosts_cpu_share": round(hosts_cpu, 3), "hosts_rss_mib": round(hosts_rss, 1),
        "broker_saturation_messages_per_s_estimate":
            round(rate / broker_cpu) if broker_cpu > 0 else None,
    }
    print(json.dumps(figures, indent=2))
    if args.out:
        with open(args.out, "w") as file:
            json.dump(figures, file, indent=2)
    return 0 if consumer.lost == 0 else 3


if __name__ == "__main__":
    sys.exit(main())
