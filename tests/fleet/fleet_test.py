"""The fleet on a real broker: Debian's mosquitto on a free loopback port with
accounts and an ACL, three `mirbax serve --broker` hosts over simulated
board sets, and the Sparkplug B messages they publish, checked as a
Sparkplug host application sees them."""

import json
import math
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "serve"))
import broker_harness as bh  # noqa: E402
from serve_harness import Server  # noqa: E402

TOOL = os.environ.get("MIRBAX_TOOL", "mirbax")
GROUP = "test"
KEEPALIVE_S = 5  # libmosquitto's shortest
PERIOD_S = 0.1
SCAN_RATE = 1000

# Host A: an analog board with known signals (ch0 a constant, ch1 a 10 Hz
# sine, one whole cycle per period) and a digital board; commands allowed.
# Host B: the same analog board, commands not allowed.  Host C: a digital
# board, the one killed.
VOLTS_PER_COUNT = 10.0 / 65536  # range code 0: 0 to 10 V
CONSTANT_COUNTS = 16384
SINE_OFFSET, SINE_AMPLITUDE, SINE_HZ = 32768, 30000, 10


def analog_board(serial):
    return {"pid": "8040", "serial": serial,
            "analog": [{"channel": 0, "signal": "constant", "offset": CONSTANT_COUNTS},
                       {"channel": 1, "signal": "sine", "offset": SINE_OFFSET,
                        "amplitude": SINE_AMPLITUDE, "frequency": SINE_HZ},
                       {"channels": [2, 15], "signal": "constant", "offset": 49152}],
            "digital": [{"ports": [0, 1], "count_hz": 10}]}


RIGS = {
    "hostA": [analog_board("0xA001"), {"pid": "8001", "serial": "0xA002",
                                       "digital": [{"port": 0, "count_hz": 10}]}],
    "hostB": [analog_board("0xB001")],
    "hostC": [{"pid": "8001", "serial": "0xC001", "digital": [{"port": 0, "count_hz": 1}]}],
}
A_ANALOG, A_DIGITAL, B_ANALOG, C_DIGITAL = ("000000000000A001", "000000000000A002",
                                           "000000000000B001", "000000000000C001")


def topic(kind, node, device=None):
    return f"spBv1.0/{GROUP}/{kind}/{node}" + (f"/{device}" if device else "")


def is_topic(kind, node, device=None):
    wanted = topic(kind, node, device)
    return lambda t, p: t == wanted


def command(name, value):
    payload = bh.sparkplug.Payload()
    payload.timestamp = int(time.time() * 1000)
    metric = payload.metrics.add()
    metric.name = name
    if isinstance(value, bool):
        metric.datatype = 11
        metric.boolean_value = value
    elif isinstance(value, int):
        metric.datatype = 7
        metric.int_value = value
    else:
        metric.datatype = 12
        metric.string_value = value
    return payload.SerializeToString()


class FleetTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="mirbax-fleet-test-")
        cls.broker = bh.Broker()
        cls.listener = bh.Listener(cls.broker)
        cls.hosts = {}
        for node, boards in RIGS.items():
            rig = os.path.join(cls.scratch.name, node + ".json")
            with open(rig, "w") as file:
                json.dump({"pacing": 1, "boards": boards}, file)
            args = ["--broker", cls.broker.url(), "--broker-user", "host",
                    "--broker-password-file", cls.broker.password_file("host"),
                    "--broker-keepalive", str(KEEPALIVE_S), "--group", GROUP, "--node-id", node,
                    "--metrics-period", str(PERIOD_S)]
            if node == "hostA":
                args.append("--allow-commands")
            cls.hosts[node] = Server(*args, sim=(rig,))
        # Port 2 of host A's digital board drives its lines (the rig counts on port 0).
        status, body, _ = cls.hosts["hostA"].request(
            "POST", f"/api/boards/{A_DIGITAL}/digital/direction",
            {"outputs": [False, False, True, False], "bytes": [0, 0, 0, 0]})
        assert status == 200, body

    @classmethod
    def tearDownClass(cls):
        for host in cls.hosts.values():
            host.stop()
        cls.listener.close()
        cls.broker.close()
        cls.scratch.cleanup()

    def birth(self, kind, node, device=None, start=0, timeout=15):
        found = self.listener.wait_for(is_topic(kind, node, device), timeout, start)
        self.assertIsNotNone(found, f"no {kind} of {node}/{device or ''}")
        return found

    def check_sequence(self, node, since=0):
        """Every message of a node's session after its NBIRTH carries the next seq."""
        previous = None
        for _, t, payload in self.listener.snapshot()[since:]:
            parts = t.split("/")
            if parts[3] != node or parts[2] == "NDEATH":
                continue
            if parts[2] == "NBIRTH":
                self.assertEqual(payload.seq, 0)
                previous = 0
                continue
            if previous is not None:
                self.assertEqual(payload.seq, (previous + 1) % 256, f"{t} after seq {previous}")
                previous = payload.seq

    def test_0_bad_command_lines_are_refused_with_a_reason(self):
        url = self.broker.url()
        cases = [
            (["serve", "--allow-commands"], "--allow-commands needs --broker"),
            (["serve", "--broker", "http://127.0.0.1:1883"], "mqtt:// or mqtts://"),
            (["serve", "--broker", "mqtt://127.0.0.1:0"], "port must be 1-65535"),
            (["serve", "--broker", url, "--broker-keepalive", "1"], "5-65535"),
            (["serve", "--broker", url, "--metrics-period", "0.001"], "0.01-60"),
            (["serve", "--broker", url, "--metrics-period", "61"], "0.01-60"),
            (["serve", "--broker", url, "--node-id", "a/b"], "without '/'"),
            (["serve", "--broker", url, "--broker-password-file", "/nonexistent"], "password file"),
            (["serve", "--broker", url, "--broker-user", "u", "--broker-cert", __file__],
             "go together"),
            (["serve", "--broker", "mqtts://127.0.0.1"], "--broker-ca"),
            (["fleet"], "--broker URL is needed"),
            (["record", "--broker", url], "name one board"),
            (["record", "--broker", url, "--duration", "0", "X"], "--duration"),
        ]
        for args, reason in cases:
            with self.subTest(args=args):
                result = subprocess.run([TOOL, "--sim", *args], capture_output=True, text=True,
                                        timeout=30)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(reason, result.stderr)

    def test_1_births_describe_every_board(self):
        for node in RIGS:
            _, _, _, nbirth = self.birth("NBIRTH", node)
            metrics = bh.metrics_of(nbirth)
            self.assertEqual(nbirth.seq, 0)
            self.assertEqual(metrics["bdSeq"], 0)
            self.assertIn("Node Control/Rebirth", metrics)
            self.assertEqual(metrics["Properties/Commands Allowed"], node == "hostA")
            self.assertTrue(metrics["Properties/HTTP API"].startswith("http://127.0.0.1:"))
        _, _, _, dbirth = self.birth("DBIRTH", "hostA", A_ANALOG)
        metrics = bh.metrics_of(dbirth)
        self.assertEqual(metrics["Properties/Product ID"], "8040")
        self.assertEqual(metrics["Properties/Serial"], A_ANALOG)
        self.assertEqual(metrics["Properties/Analog Inputs"], 16)
        self.assertEqual(metrics["Properties/Units"], "V")
        self.assertIn("±10 V", metrics["Properties/Ranges"])
        for stat in ("Mean", "Min", "Max", "RMS"):
            self.assertIn(f"Analog/CH15/{stat}", metrics)
            self.assertIsNone(metrics[f"Analog/CH15/{stat}"])  # no acquisition yet
        mean = next(m for m in dbirth.metrics if m.name == "Analog/CH00/Mean")
        self.assertEqual(dict(zip(mean.properties.keys,
                                  (v.string_value for v in mean.properties.values)))["engUnit"], "V")
        self.assertEqual(metrics["Acquisition/State"], "idle")
        _, _, _, digital = self.birth("DBIRTH", "hostA", A_DIGITAL)
        self.assertIn("Digital/Line 31", bh.metrics_of(digital))
        self.assertIn("Counters/Counter 0", bh.metrics_of(digital))
        self.birth("DBIRTH", "hostB", B_ANALOG)
        self.birth("DBIRTH", "hostC", C_DIGITAL)

    def test_2_metrics_follow_the_known_signals(self):
        host = self.hosts["hostA"]
        start = self.listener.count()
        status, body, _ = host.request("POST", f"/api/boards/{A_ANALOG}/acquisition",
                                    {"channels": [0, 3], "scan_rate": SCAN_RATE})
        self.assertEqual(status, 201, body)
        started_ms = body["started_unix_s"] * 1000
        windows = []
        deadline = time.monotonic() + 15
        index = start
        while len(windows) < 8 and time.monotonic() < deadline:
            found = self.listener.wait_for(
                lambda t, p: t == topic("DDATA", "hostA", A_ANALOG) and
                any(m.name == "Analog/CH01/RMS" for m in p.metrics), 5, index)
            self.assertIsNotNone(found, "no statistics published")
            index = found[0] + 1
            windows.append(found[3])
        host.request("DELETE", f"/api/boards/{A_ANALOG}/acquisition")
        # The first window may hold the stream's first scans only; the rest are whole.
        for payload in windows[1:-1]:
            metrics = bh.metrics_of(payload)
            self.assertEqual(metrics["Analog/Window Scans"], SCAN_RATE * PERIOD_S)
            constant = CONSTANT_COUNTS * VOLTS_PER_COUNT
            for stat in ("Mean", "Min", "Max", "RMS"):
                self.assertAlmostEqual(metrics[f"Analog/CH00/{stat}"], constant, delta=0.01)
            amplitude = SINE_AMPLITUDE * VOLTS_PER_COUNT
            offset = SINE_OFFSET * VOLTS_PER_COUNT
            self.assertAlmostEqual(metrics["Analog/CH01/Mean"], offset, delta=0.05)
            self.assertAlmostEqual(metrics["Analog/CH01/RMS"],
                                   math.sqrt(offset ** 2 + amplitude ** 2 / 2), delta=0.05)
            self.assertAlmostEqual(metrics["Analog/CH01/Max"], offset + amplitude, delta=0.1)
            self.assertAlmostEqual(metrics["Analog/CH01/Min"], offset - amplitude, delta=0.1)
        # Timed by the scans: each window's time is its last scan's, one period apart.
        times = [next(m.timestamp for m in p.metrics if m.name == "Analog/CH01/RMS")
                 for p in windows]
        for earlier, later in zip(times[1:], times[2:]):
            self.assertAlmostEqual(later - earlier, PERIOD_S * 1000, delta=1.5)
        for stamp in times[1:]:
            scans_in = (stamp - started_ms) / 1000 * SCAN_RATE
            off = (scans_in + 1) % (SCAN_RATE * PERIOD_S)
            self.assertLessEqual(min(off, SCAN_RATE * PERIOD_S - off), 1.5)
        state = self.listener.wait_for(
            lambda t, p: t == topic("DDATA", "hostA", A_ANALOG) and
            bh.metrics_of(p).get("Acquisition/State") == "idle", 5, start)
        self.assertIsNotNone(state, "the acquisition's end was not told")
        self.check_sequence("hostA")

    def test_3_unplug_and_replug(self):
        host = self.hosts["hostB"]
        start = self.listener.count()
        self.assertEqual(host.request("POST", f"/api/sim/{B_ANALOG}/unplug")[0], 200)
        self.birth("DDEATH", "hostB", B_ANALOG, start, timeout=10)
        self.assertEqual(host.request("POST", f"/api/sim/{B_ANALOG}/replug")[0], 200)
        _, _, _, dbirth = self.birth("DBIRTH", "hostB", B_ANALOG, start, timeout=10)
        self.assertEqual(bh.metrics_of(dbirth)["Properties/Serial"], B_ANALOG)
        self.check_sequence("hostB")

    def commands_answer(self, node, device, name, value, user="operator", timeout=10):
        start = self.listener.count()
        publisher = bh.Listener(self.broker, user=user, topic="nothing/at/all")
        try:
            time.sleep(0.3)
            publisher.publish(topic("DCMD", node, device), command(name, value)).wait_for_publish(5)
            found = self.listener.wait_for(
                lambda t, p: t == topic("DDATA", node, device) and
                bh.metrics_of(p).get("Command/Name") == name, timeout, start)
        finally:
            publisher.close()
        return bh.metrics_of(found[3]) if found else None

    def test_4_commands(self):
        refused = self.commands_answer("hostB", B_ANALOG, "Digital/Line 0", True)
        self.assertIsNotNone(refused)
        self.assertEqual(refused["Command/Result"], "refused")
        done = self.commands_answer("hostA", A_DIGITAL, "Digital/Line 19", True)
        self.assertEqual(done["Command/Result"], "done", done)
        status, body, _ = self.hosts["hostA"].request("GET", f"/api/boards/{A_DIGITAL}/digital")
        self.assertEqual(status, 200)
        self.assertEqual(body["bytes"][2] & 0x08, 0x08)
        started = self.commands_answer("hostA", A_ANALOG, "Acquisition/Start",
                                       json.dumps({"channels": [0, 1], "scan_rate": 500}))
        self.assertEqual(started["Command/Result"], "done", started)
        bad = self.commands_answer("hostA", A_ANALOG, "Acquisition/Start",
                                   json.dumps({"channels": [0, 99]}))
        self.assertEqual(bad["Command/Result"], "failed")
        start = self.listener.count()
        recording = self.commands_answer("hostA", A_ANALOG, "Recording/Start", "fleet-run.csv")
        self.assertEqual(recording["Command/Result"], "done", recording)
        time.sleep(0.5)
        ended = self.commands_answer("hostA", A_ANALOG, "Recording/Stop", True)
        self.assertEqual(ended["Command/Result"], "done", ended)
        found = self.listener.wait_for(
            lambda t, p: t == topic("DDATA", "hostA", A_ANALOG) and
            bh.metrics_of(p).get("Recording/Name") == "fleet-run.csv", 10, start)
        self.assertIsNotNone(found, "the recording was not announced")
        announced = bh.metrics_of(found[3])
        self.assertGreater(announced["Recording/Size"], 0)
        self.assertGreater(announced["Recording/Scans"], 0)
        self.assertAlmostEqual(announced["Recording/Duration"], announced["Recording/Scans"] / 500,
                               places=6)
        self.assertIn('"scan_rate_hz"', announced["Recording/Description"])
        host = self.hosts["hostA"]
        self.assertTrue(announced["Recording/URL"].endswith("/api/recordings/fleet-run.csv"))
        path = announced["Recording/URL"].split(f"127.0.0.1:{host.port}", 1)[1]
        status, body, _ = host.request("GET", path)
        self.assertEqual(status, 200)
        self.assertEqual(len(body), announced["Recording/Size"])
        stopped = self.commands_answer("hostA", A_ANALOG, "Acquisition/Stop", True)
        self.assertEqual(stopped["Command/Result"], "done", stopped)
        # The viewer may not publish commands: the broker drops them.
        self.assertIsNone(self.commands_answer("hostA", A_DIGITAL, "Digital/Line 20", True,
                                               user="viewer", timeout=2))

    def test_5_fleet_tool_lists_every_host(self):
        result = subprocess.run(
            [TOOL, "fleet", "--broker", self.broker.url(), "--broker-user", "viewer",
             "--broker-password-file", self.broker.password_file("viewer"), "--json",
             "--wait", "2"], capture_output=True, text=True, timeout=30)
        self.assertEqual(result.returncode, 0, result.stderr)
        hosts = {h["node"]: h for h in json.loads(result.stdout)["hosts"]}
        self.assertEqual(set(hosts), {"hostA", "hostB", "hostC"})
        self.assertTrue(all(h["online"] for h in hosts.values()))
        serials = {b["serial"] for b in hosts["hostA"]["boards"]}
        self.assertEqual(serials, {A_ANALOG, A_DIGITAL})
        board = next(b for b in hosts["hostA"]["boards"] if b["serial"] == A_ANALOG)
        self.assertEqual(board["metrics"]["Properties/Model"], "SIM-8040")

    def test_5_python_sees_and_drives_the_fleet(self):
        import mirbax.fleet
        url = self.broker.url()
        with mirbax.fleet.connect(url, user="viewer", password=bh.ACCOUNTS["viewer"],
                                  wait=2) as viewer:
            boards = {(b.host, b.serial): b for b in viewer.boards()}
            self.assertEqual(set(boards), {("hostA", A_ANALOG), ("hostA", A_DIGITAL),
                                           ("hostB", B_ANALOG), ("hostC", C_DIGITAL)})
            self.assertEqual(viewer.board(A_ANALOG).model, "SIM-8040")
            self.assertEqual(viewer.board(A_ANALOG).product_id, "8040")
            events = []
            unsubscribe = viewer.subscribe(events.append)
            deadline = time.monotonic() + 5
            while not any(e.kind == "DDATA" and e.serial == A_DIGITAL for e in events) and \
                    time.monotonic() < deadline:
                time.sleep(0.05)
            unsubscribe()
            self.assertTrue(any(e.kind == "DDATA" and e.serial == A_DIGITAL for e in events),
                            "no digital change seen through the subscription")
            with self.assertRaises(mirbax.fleet.CommandFailed):
                viewer.board(A_DIGITAL).write_line(22, True)  # dropped by the ACL: no answer
        with mirbax.fleet.connect(url, user="operator", password=bh.ACCOUNTS["operator"],
                                  wait=2) as operator:
            board = operator.board(A_DIGITAL)
            board.write_line(21, True)
            deadline = time.monotonic() + 5
            while operator.board(A_DIGITAL).metrics.get("Digital/Line 21") is not True and \
                    time.monotonic() < deadline:
                time.sleep(0.05)
            self.assertTrue(operator.board(A_DIGITAL).metrics.get("Digital/Line 21"),
                            "the written line was not published as changed")
            with self.assertRaises(mirbax.fleet.CommandRefused):
                operator.board(B_ANALOG).write_line(0, True)
            with self.assertRaises(mirbax.fleet.CommandFailed) as failed:
                operator.board(A_ANALOG).start_acquisition(channels=(0, 99))
            self.assertIn("channels", failed.exception.message)

    def test_6_record_a_board_centrally(self):
        output = os.path.join(self.scratch.name, "central.csv")
        host = self.hosts["hostA"]
        recorder = subprocess.Popen(
            [TOOL, "record", "--broker", self.broker.url(), "--broker-user", "viewer",
             "--broker-password-file", self.broker.password_file("viewer"), "--duration", "3",
             "--output", output, "hostA/" + A_ANALOG], stderr=subprocess.PIPE, text=True)
        time.sleep(0.5)
        status, body, _ = host.request("POST", f"/api/boards/{A_ANALOG}/acquisition",
                                    {"channels": [0, 1], "scan_rate": SCAN_RATE})
        self.assertEqual(status, 201, body)
        _, stderr = recorder.communicate(timeout=30)
        host.request("DELETE", f"/api/boards/{A_ANALOG}/acquisition")
        self.assertEqual(recorder.returncode, 0, stderr)
        with open(output) as file:
            lines = file.read().splitlines()
        self.assertTrue(lines[0].startswith("# {"))
        self.assertEqual(json.loads(lines[0][2:])["board"], A_ANALOG)
        self.assertEqual(lines[1], "time_unix_ms,metric,value")
        means = [float(line.split(",")[2]) for line in lines[2:]
                 if line.split(",")[1] == "Analog/CH00/Mean"]
        self.assertGreater(len(means), 5)
        for mean in means:
            self.assertAlmostEqual(mean, CONSTANT_COUNTS * VOLTS_PER_COUNT, delta=0.01)

    def test_7_killed_host_is_dead_within_its_keepalive(self):
        start = self.listener.count()
        _, _, _, nbirth = self.birth("NBIRTH", "hostC")
        bd_seq = bh.metrics_of(nbirth)["bdSeq"]
        server = self.hosts["hostC"]
        killed = time.time()
        server.process.send_signal(signal.SIGKILL)
        found = self.listener.wait_for(is_topic("NDEATH", "hostC"), KEEPALIVE_S * 1.5 + 3, start)
        self.assertIsNotNone(found, "no NDEATH after the host was killed")
        self.assertLessEqual(found[1] - killed, KEEPALIVE_S * 1.5 + 1.0)
        self.assertEqual(bh.metrics_of(found[3])["bdSeq"], bd_seq)

    def test_8_broker_restart_rebirths_with_the_next_bdseq(self):
        before = {}
        for node in ("hostA", "hostB"):
            births = [p for _, t, p in self.listener.snapshot() if t == topic("NBIRTH", node)]
            before[node] = bh.metrics_of(births[-1])["bdSeq"]
        self.listener.close()
        self.broker.restart()
        type(self).listener = bh.Listener(self.broker)
        for node in ("hostA", "hostB"):
            _, _, _, nbirth = self.birth("NBIRTH", node, timeout=20)
            self.assertEqual(nbirth.seq, 0)
            self.assertEqual(bh.metrics_of(nbirth)["bdSeq"], (before[node] + 1) % 256)
        self.birth("DBIRTH", "hostA", A_ANALOG, timeout=10)
        self.birth("DBIRTH", "hostB", B_ANALOG, timeout=10)
        time.sleep(1)
        self.check_sequence("hostA")


if __name__ == "__main__":
    unittest.main(verbosity=2)
