"""mirbax serve: the JSON API, the stream and the access rules, on simulated
boards and loopback only.  Run: MIRBAX_TOOL=path/to/mirbax python3 serve_api_test.py"""

import http.client
import json
import os
import re
import signal
import socket
import stat
import subprocess
import tempfile
import time
import unittest

from serve_harness import TOOL, Server, WebSocket, block, envelope

PID_ANALOG = 0x8040   # analog inputs and digital lines (the default rig's first board)
PID_DIGITAL = 0x8001  # digital lines and counters
PID_DAC = 0x4001      # 8 waveform DACs of 12 bits


class ServeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = Server()
        cls.analog = cls.server.serial_of(PID_ANALOG)
        cls.digital = cls.server.serial_of(PID_DIGITAL)

    @classmethod
    def tearDownClass(cls):
        cls.server.request("DELETE", f"/api/boards/{cls.analog}/acquisition")
        cls.server.close()

    def start_acquisition(self, rate=2000, channels=(0, 3)):
        status, body, _ = self.server.request(
            "POST", f"/api/boards/{self.analog}/acquisition",
            {"channels": list(channels), "scan_rate": rate, "range": 1})
        self.assertEqual(status, 201, body)
        self.addCleanup(self.server.request, "DELETE", f"/api/boards/{self.analog}/acquisition")
        return body

    # ---- The API -----------------------------------------------------------------

    def test_boards_are_listed_by_serial_with_their_description(self):
        boards = self.server.boards()
        self.assertEqual(sorted(b["product_id"] for b in boards), [0x4001, 0x8001, 0x8040])
        for board in boards:
            self.assertRegex(board["serial"], r"^[0-9A-F]{16}$")
            self.assertTrue(board["model"])
            self.assertTrue(board["present"])
        analog = next(b for b in boards if b["product_id"] == PID_ANALOG)
        self.assertEqual(analog["description"]["analog_inputs"]["count"], 16)
        self.assertTrue(analog["description"]["analog_inputs"]["streamed"])
        self.assertGreater(analog["description"]["digital"]["lines"], 0)

    def test_each_board_is_described_as_mirbax_info_describes_it(self):
        # The same rig in another process: the same serial numbers and entries.
        for board in self.server.boards():
            info = subprocess.run([TOOL, "--sim", "default", "-d", str(board["entry"]), "info", "--json"],
                                  capture_output=True, text=True, timeout=30, check=True)
            expected = json.loads(info.stdout)
            served = board["description"]
            # What the ADC is set to now is the one fact an acquisition of another test changes.
            for description in (expected, served):
                description["analog_inputs"].pop("scan", None)
                description["raw"].pop("adc_config")
            self.assertEqual(served, expected, board["serial"])
            self.assertEqual(board["model"], expected["name"])
            self.assertEqual(board["product_id_hex"], expected["pid"])
            self.assertEqual(board["serial"], expected["serial"])

    def test_a_written_digital_line_reaches_the_board_and_reads_back(self):
        path = f"/api/boards/{self.digital}/digital"
        status, body, _ = self.server.request(
            "POST", path + "/direction", {"outputs": [True, False, False, False],
                                          "bytes": [0, 0, 0, 0]})
        self.assertEqual(status, 200, body)
        _, before, _ = self.server.request("GET", f"/api/sim/{self.digital}/log")
        status, body, _ = self.server.request("POST", path, {"line": 3, "value": 1})
        self.assertEqual(status, 200, body)
        self.assertEqual(body["bytes"][0] & 0x08, 0x08)
        _, after, _ = self.server.request("GET", f"/api/sim/{self.digital}/log")
        added = after["log"][len(before["log"]):].splitlines()
        self.assertTrue(any(line.startswith("C 40") for line in added), added)

    def test_counters_and_one_scan(self):
        status, body, _ = self.server.request("GET", f"/api/boards/{self.digital}/counters")
        self.assertEqual(status, 200, body)
        board = next(b for b in self.server.boards() if b["serial"] == self.digital)
        self.assertEqual(len(body["counts"]), board["description"]["counters"]["count"])
        self.assertGreater(len(body["counts"]), 0)
        status, body, _ = self.server.request(
            "POST", f"/api/boards/{self.digital}/counters",
            {"block": 0, "counter": 0, "mode": 2, "count": 1000})
        self.assertEqual(status, 200, body)
        status, body, _ = self.server.request("GET", f"/api/boards/{self.analog}/scan")
        self.assertEqual(status, 200, body)
        self.assertTrue(body["channels"])
        for channel in body["channels"]:
            self.assertLessEqual(abs(channel["volts"]), 10.0)

    def test_library_errors_carry_the_code_and_its_text(self):
        status, body, _ = self.server.request("GET", "/api/boards/00000000DEADBEEF/digital")
        self.assertEqual(status, 404)
        self.assertEqual(body["error"]["code"], 2)
        self.assertEqual(body["error"]["name"], "FILE_NOT_FOUND")
        self.assertIn("no board", body["error"]["text"])

    def test_bad_requests_are_told_why(self):
        cases = [  # (method, action, body, status)
            ("POST", "digital", {"line": 9999, "value": 1}, 400),
            ("POST", "digital", {"bytes": [1]}, 400),
            ("POST", "acquisition", {"scan_rate": -5}, 400),
            ("POST", "acquisition", {"channels": [3, 99]}, 400),
            ("POST", "acquisition", {"scan_rate": "fast"}, 400),
            ("POST", "recording", {"file": "x.csv"}, 409),  # no acquisition
            ("PUT", "digital", {}, 405),
            ("GET", "nonsense", None, 404),
        ]
        for method, action, body, wanted in cases:
            with self.subTest(method=method, action=action, body=body):
                status, answer, _ = self.server.request(
                    method, f"/api/boards/{self.analog}/{action}", body)
                self.assertEqual(status, wanted, answer)
                self.assertTrue(answer["error"]["message"])
        status, answer, _ = self.server.request(
            "POST", f"/api/boards/{self.analog}/digital", raw_body=b"{not json",
            headers={"Content-Type": "application/json"})
        self.assertEqual(status, 400, answer)

    # ---- Outputs with read-back ----------------------------------------------------

    def wait_for_waveform(self, serial, state):
        return self.server.wait_for(lambda: (lambda b: b if b["waveform"]["state"] == state else None)(
            self.server.request("GET", f"/api/boards/{serial}/analog-outputs")[1]),
            what=f"the waveform to be {state}")

    def test_analog_outputs_read_back_what_the_board_holds(self):
        serial = self.server.serial_of(PID_DAC)
        path = f"/api/boards/{serial}/analog-outputs"
        status, body, _ = self.server.request("POST", path, {"span": [-5, 5]})
        self.assertEqual(status, 200, body)
        self.addCleanup(self.server.request, "POST", path, {"span": [0, 5]})
        for channel in (0, 1):
            self.assertEqual(self.server.request("POST", path, {"channel": channel, "volts": 0})[0], 200)
        for channel, asked, counts in [(3, {"volts": -5}, 0), (4, {"volts": 0}, 2048),
                                       (5, {"counts": 4095}, 4095)]:
            with self.subTest(channel=channel, asked=asked):
                status, body, _ = self.server.request("POST", path, {"channel": channel, **asked})
                self.assertEqual(status, 200, body)
                self.assertEqual(body["levels"][channel]["counts"], counts)
                self.assertAlmostEqual(body["levels"][channel]["volts"], -5 + 10 * counts / 4095)
                dac = self.server.request("GET", f"/api/sim/{serial}/outputs")[1]["dac"]
                self.assertEqual(dac[channel], counts)
        status, body, _ = self.server.request("POST", path, {"waveform": {
            "shape": "square", "channel": 2, "rate": 2000, "frequency_hz": 100, "amplitude_v": 4,
            "offset_v": 0, "cycles": 2}})
        self.assertEqual(status, 202, body)
        played = self.wait_for_waveform(serial, "played")
        self.assertEqual(played["waveform"]["points"], 40)
        self.assertEqual(played["waveform"]["rate_made"], 2000)
        self.assertEqual(played["waveform"]["frequency_made_hz"], 100)
        self.assertNotIn("warning", played["waveform"])
        dac = self.server.request("GET", f"/api/sim/{serial}/outputs")[1]["dac"]
        # A square ends low; the channels below it keep their level (none set: 0 V).
        self.assertEqual([level["counts"] for level in played["levels"][:3]], dac[:3])
        self.assertEqual(dac[2], round(1 / 10 * 4095))
        self.assertEqual(dac[:2], [2048, 2048])

    def test_a_library_refusal_is_told_in_words_and_a_waveform_can_be_stopped(self):
        serial = self.server.serial_of(PID_DAC)
        path = f"/api/boards/{serial}/analog-outputs"
        # 40000 points: the library streams them for a while before the board holds the rest.
        status, body, _ = self.server.request("POST", path, {"waveform": {
            "shape": "triangle", "channel": 0, "rate": 5000, "frequency_hz": 5, "amplitude_v": 1,
            "offset_v": 2, "cycles": 40}})
        self.assertEqual(status, 202, body)
        self.addCleanup(lambda: self.server.request("DELETE", path) and
                        self.server.wait_for(lambda: self.server.request("GET", path)[1]
                                             ["waveform"]["state"] != "playing"))
        self.server.wait_for(lambda: "rate_made" in self.server.request("GET", path)[1]["waveform"],
                             what="the output to open")
        status, body, _ = self.server.request("POST", path, {"channel": 5, "counts": 1})
        self.assertEqual(status, 409, body)  # the library refuses while the output streams
        self.assertEqual((body["error"]["code"], body["error"]["name"]), (4, "TOO_MANY_OPEN_FILES"))
        self.assertIn("DACDirect failed: ", body["error"]["message"])
        self.assertTrue(body["error"]["text"])
        status, body, _ = self.server.request("POST", path, {"channel": 0, "counts": 1})
        self.assertEqual(status, 409, body)
        self.assertIn("channel 0: the waveform playing drives channels 0 to 0", body["error"]["message"])
        status, body, _ = self.server.request("POST", path, {"waveform": {
            "shape": "sine", "channel": 0, "rate": 1000, "frequency_hz": 10, "amplitude_v": 1,
            "offset_v": 2}})
        self.assertEqual(status, 409, body)
        self.assertIn("a waveform plays on this board already", body["error"]["message"])
        status, body, _ = self.server.request("DELETE", path)
        self.assertEqual(status, 200, body)
        stopped = self.wait_for_waveform(serial, "stopped")
        self.assertIsNone(stopped["levels"][0]["counts"])  # where it stopped is not known
        status, body, _ = self.server.request("DELETE", path)
        self.assertEqual(status, 404, body)

    def test_a_waveform_the_board_holds_stops_when_asked(self):
        serial = self.server.serial_of(PID_DAC)
        path = f"/api/boards/{serial}/analog-outputs"
        # 4000 points: the board takes them all at once and plays them for 4 s.
        status, body, _ = self.server.request("POST", path, {"waveform": {
            "shape": "triangle", "channel": 0, "rate": 1000, "frequency_hz": 1, "amplitude_v": 2,
            "offset_v": 2.5, "cycles": 4}})
        self.assertEqual(status, 202, body)
        self.server.wait_for(lambda: "rate_made" in self.server.request("GET", path)[1]["waveform"],
                             what="the output to open")
        time.sleep(0.3)
        self.assertEqual(self.server.request("GET", path)[1]["waveform"]["state"], "playing")
        status, body, _ = self.server.request("DELETE", path)
        self.assertEqual(status, 200, body)
        self.wait_for_waveform(serial, "stopped")
        held = self.server.request("GET", f"/api/sim/{serial}/outputs")[1]["dac"][0]
        time.sleep(0.3)  # 300 more points, were it still playing
        self.assertEqual(self.server.request("GET", f"/api/sim/{serial}/outputs")[1]["dac"][0], held)

    def test_a_repeated_waveform_plays_until_stopped(self):
        serial = self.server.serial_of(PID_DAC)
        path = f"/api/boards/{serial}/analog-outputs"
        # A square of 100 points a cycle (0.1 s), low 0.5 V and high 4.5 V in the span 0 to 5 V.
        low, high = round(0.1 * 4095), round(0.9 * 4095)
        status, body, _ = self.server.request("POST", path, {"waveform": {
            "shape": "square", "channel": 0, "rate": 1000, "frequency_hz": 10, "amplitude_v": 2,
            "offset_v": 2.5, "repeat": True}})
        self.assertEqual(status, 202, body)
        self.addCleanup(lambda: self.server.request("DELETE", path) and
                        self.server.wait_for(lambda: self.server.request("GET", path)[1]
                                             ["waveform"]["state"] != "playing"))
        self.assertEqual((body["waveform"]["repeat"], body["waveform"]["points_per_cycle"]), (True, 100))
        self.assertNotIn("cycles", body["waveform"])
        # The output goes on changing from level to level, cycle after cycle, and only
        # through the cycle's two levels.
        changes, last = [0], [None]

        def watch():
            held = self.server.request("GET", f"/api/sim/{serial}/outputs")[1]["dac"][0]
            if last[0] in (low, high) and held != last[0]:
                changes[0] += 1
            if held in (low, high):
                last[0] = held
            return changes[0] >= 6
        self.server.wait_for(watch, what="three cycles of the square")
        self.assertEqual(self.server.request("GET", path)[1]["waveform"]["state"], "playing")
        status, body, _ = self.server.request("DELETE", path)
        self.assertEqual(status, 200, body)
        self.assertEqual(self.wait_for_waveform(serial, "stopped")["waveform"]["repeat"], True)
        held = self.server.request("GET", f"/api/sim/{serial}/outputs")[1]["dac"][0]
        time.sleep(0.3)  # three cycles more, were it still playing
        self.assertEqual(self.server.request("GET", f"/api/sim/{serial}/outputs")[1]["dac"][0], held)
        # The 10 s of a waveform do not bound one that repeats: one cycle of 20 s plays.
        status, body, _ = self.server.request("POST", path, {"waveform": {
            "shape": "sine", "channel": 0, "rate": 1000, "frequency_hz": 0.05, "amplitude_v": 1,
            "offset_v": 2, "repeat": True}})
        self.assertEqual(status, 202, body)
        self.assertEqual(self.server.request("DELETE", path)[0], 200)
        self.wait_for_waveform(serial, "stopped")

    def test_counters_read_back_their_mode_count_and_frequency_output(self):
        path = f"/api/boards/{self.digital}/counters"
        status, body, _ = self.server.request("POST", path,
                                              {"block": 2, "counter": 1, "mode": 0, "count": 40000})
        self.assertEqual(status, 200, body)
        counter = body["counters"][7]
        self.assertEqual((counter["block"], counter["counter"], counter["mode"], counter["load"]),
                         (2, 1, 0, 40000))
        self.assertLessEqual(counter["count"], 40000)
        status, body, _ = self.server.request("POST", path, {"block": 2, "counter": 1, "mode": 3})
        self.assertEqual(status, 200, body)
        self.assertEqual((body["counters"][7]["mode"], body["counters"][7]["load"]), (3, None))
        # The 8254 drives OUT high once a control word for mode 3 is written.
        self.assertEqual(body["counters"][7]["output"], 1)
        status, body, _ = self.server.request("POST", path, {"block": 0, "frequency_hz": 7})
        self.assertEqual(status, 200, body)
        made = body["frequency_outputs"][0]
        self.assertEqual(made["asked_hz"], 7)
        self.assertAlmostEqual(made["made_hz"], 7, delta=0.007)
        self.assertEqual([c["mode"] for c in body["counters"][1:3]], [2, 3])
        status, body, _ = self.server.request("POST", path, {"block": 0, "frequency_hz": 0})
        self.assertEqual(status, 200, body)
        self.assertIsNone(body["frequency_outputs"][0])

    def test_each_digital_line_shows_its_ports_direction(self):
        path = f"/api/boards/{self.digital}/digital"
        status, body, _ = self.server.request("POST", path + "/direction",
                                              {"outputs": [False, False, True, False],
                                               "bytes": [0, 0, 0x81, 0]})
        self.assertEqual(status, 200, body)
        self.assertEqual(body["direction"], {"per": "port", "outputs": [False, False, True, False],
                                             "read_from": "board"})
        self.assertEqual(body["line_outputs"], [False] * 16 + [True] * 8 + [False] * 8)
        self.assertEqual(body["bytes"][2], 0x81)
        status, body, _ = self.server.request("POST", path, {"line": 17, "value": 1})
        self.assertEqual(status, 200, body)
        self.assertEqual(body["bytes"][2], 0x83)
        # A change of direction without "bytes" keeps the levels the lines have.
        status, body, _ = self.server.request("POST", path + "/direction",
                                              {"outputs": [False, True, True, False]})
        self.assertEqual(status, 200, body)
        self.assertEqual(body["direction"]["outputs"], [False, True, True, False])
        self.assertEqual(body["bytes"][2], 0x83)

    def test_bad_output_requests_name_the_field(self):
        dac, digital = self.server.serial_of(PID_DAC), self.digital
        sine = {"shape": "sine", "channel": 0, "rate": 1000, "frequency_hz": 10, "amplitude_v": 1,
                "offset_v": 2}
        cases = [  # (board, method, action, body, wanted status, words of the message)
            (dac, "POST", "analog-outputs", {"channel": 8, "counts": 0}, 400, "channel: want 0 to 7"),
            (dac, "POST", "analog-outputs", {"channel": 0, "counts": 4096}, 400, "counts: want 0 to 4095"),
            (dac, "POST", "analog-outputs", {"channel": 0, "volts": 5.5}, 400,
             "volts: want a number within the span 0 to 5 V"),
            (dac, "POST", "analog-outputs", {"channel": 0, "volts": "high"}, 400, "volts"),
            (dac, "POST", "analog-outputs", {"span": [5, 0]}, 400, "span: want [low, high]"),
            (dac, "POST", "analog-outputs", {"span": [0, 20]}, 400, "span"),
            (dac, "POST", "analog-outputs", {"range_code": 1}, 400,
             "range_code: this board has no board-wide output range"),
            (dac, "POST", "analog-outputs", {"waveform": 3}, 400, "waveform: want an object"),
            (dac, "POST", "analog-outputs", {"waveform": {**sine, "shape": "saw"}}, 400, "shape"),
            (dac, "POST", "analog-outputs", {"waveform": {**sine, "channel": 8}}, 400,
             "channel: want 0 to 7"),
            # The tool's own words for a rate the output clock cannot make.
            (dac, "POST", "analog-outputs", {"waveform": {**sine, "rate": 1e8}}, 400,
             "rate 1e+08 points/s is beyond what the output clock makes: 183.108 to 6e+06 points/s"),
            (dac, "POST", "analog-outputs", {"waveform": {**sine, "rate": -1}}, 400, "rate"),
            (dac, "POST", "analog-outputs", {"waveform": {**sine, "frequency_hz": 0}}, 400,
             "frequency_hz: want a frequency above 0 Hz"),
            (dac, "POST", "analog-outputs", {"waveform": {**sine, "frequency_hz": 600}}, 400,
             "frequency_hz: at most half the rate, 500 Hz"),
            (dac, "POST", "analog-outputs", {"waveform": {**sine, "amplitude_v": 3}}, 400,
             "amplitude_v: offset_v +/- amplitude_v is -1 to 5 V, beyond the span 0 to 5 V"),
            (dac, "POST", "analog-outputs", {"waveform": {**sine, "cycles": 0}}, 400, "cycles"),
            (dac, "POST", "analog-outputs", {"waveform": {**sine, "cycles": 101}}, 400,
             "cycles: 10100 points at 1000 points/s play for 10.1 s; a waveform plays for at most 10 s"),
            (dac, "POST", "analog-outputs", {"waveform": {**sine, "repeat": "yes"}}, 400,
             "repeat: want true or false"),
            (dac, "POST", "analog-outputs", {"waveform": {**sine, "repeat": 1}}, 400,
             "repeat: want true or false"),
            (dac, "POST", "analog-outputs", {"waveform": {**sine, "repeat": True, "cycles": 2}}, 400,
             "cycles: not with \"repeat\": true"),
            # Repeated, one cycle must still fit the counts a waveform holds.
            (dac, "POST", "analog-outputs",
             {"waveform": {**sine, "channel": 7, "repeat": True, "frequency_hz": 0.005}}, 400,
             "repeat: one cycle of 200000 points of 8 channels is more than the 1048576 counts"),
            (dac, "POST", "analog-outputs",
             {"waveform": {"shape": "samples", "channel": 0, "volts": [1, "x"]}}, 400,
             "volts: value 1 is not a number within the span"),
            (dac, "POST", "analog-outputs", {"waveform": {"shape": "samples", "channel": 0,
                                                          "volts": []}}, 400, "volts"),
            (dac, "DELETE", "analog-outputs", None, 404, "no waveform plays"),
            (dac, "GET", "counters", None, 404, "no counters"),
            (self.analog, "GET", "analog-outputs", None, 404, "no analog outputs"),
            (digital, "POST", "counters", {"block": 3, "counter": 0, "mode": 2}, 400,
             "block: want 0 to 2"),
            (digital, "POST", "counters", {"block": 0, "counter": 3, "mode": 2}, 400,
             "counter: want 0 to 2"),
            (digital, "POST", "counters", {"block": 0, "counter": 0, "mode": 6}, 400,
             "mode: want an 8254 mode, 0 to 5"),
            (digital, "POST", "counters", {"block": 0, "counter": 0, "count": 70000}, 400,
             "count: want 0 to 65535"),
            (digital, "POST", "counters", {"block": 0, "counter": 0}, 400, "mode: want"),
            # The tool's own words for a frequency the counters cannot make.
            (digital, "POST", "counters", {"block": 0, "frequency_hz": 1e6}, 400,
             "frequency_hz: 1e+06 Hz is beyond what block 0's counters make from its 3e+06 Hz "
             "clock: 0.000698513 to 750000 Hz"),
            (digital, "POST", "counters", {"block": 0, "frequency_hz": -1}, 400, "frequency_hz"),
            (digital, "POST", "counters", {"gate": 1}, 400,
             "gate: this board cannot select the gate it watches"),
            (digital, "POST", "counters", [1, 2], 400, "want a JSON object"),
            (digital, "POST", "digital/direction", {"outputs": [True] * 5}, 400,
             "outputs: want up to 4 true/false, one per port"),
            (digital, "POST", "digital", {"line": 32, "value": 1}, 400, "line"),
            (digital, "POST", "digital", {"line": 0, "value": 2}, 400, "value"),
        ]
        before = self.server.request("GET", f"/api/sim/{dac}/outputs")[1]["dac"]
        for serial, method, action, body, wanted, words in cases:
            with self.subTest(action=action, body=body):
                status, answer, _ = self.server.request(method, f"/api/boards/{serial}/{action}", body)
                self.assertEqual(status, wanted, answer)
                self.assertIn(words, answer["error"]["message"])
        self.assertEqual(self.server.request("GET", f"/api/sim/{dac}/outputs")[1]["dac"], before)

    # ---- Acquisition, stream and recording -------------------------------------

    def test_the_stream_sends_envelopes_that_advance_and_blocks_on_request(self):
        before = time.time()
        started = self.start_acquisition(rate=2000)
        # Scan times count from the start the status tells, on this machine's clock.
        self.assertLessEqual(before, started["started_unix_s"])
        self.assertLessEqual(started["started_unix_s"], time.time())
        # A reader of whole blocks learns how many scans one of the board's buffers brings.
        self.assertGreaterEqual(started["buffer_scans"], 1)
        socket = WebSocket(self.server.port,
                           f"/api/boards/{self.analog}/stream?width=100&fps=30&blocks=1",
                           token=self.server.token)
        self.addCleanup(socket.close)
        self.assertEqual(socket.status, 101)
        first = envelope(socket.receive_binary(1))
        self.assertEqual(first["channels"], 4)
        self.assertLessEqual(first["columns"], 100)
        for values in first["values"]:
            for value in values:
                self.assertLessEqual(abs(value), 10.0)
        later = first
        deadline = time.monotonic() + 10
        while later["scans"] <= first["scans"] and time.monotonic() < deadline:
            later = envelope(socket.receive_binary(1))
        self.assertGreater(later["scans"], first["scans"])
        one = block(socket.receive_binary(2))
        two = block(socket.receive_binary(2))
        self.assertEqual(one["channels"], 4)
        self.assertEqual(len(one["volts"]), one["channels"] * one["scans"])
        self.assertAlmostEqual(one["rate"], 2000, delta=20)
        if two["dropped"] == one["dropped"]:
            self.assertEqual(two["first"], one["first"] + one["scans"])
        socket.send(json.dumps({"width": 5000}))  # out of range: told, stream goes on
        status = None
        for _ in range(200):
            opcode, payload = socket.receive()
            if opcode == 1 and json.loads(payload).get("type") == "error":
                status = json.loads(payload)
                break
        self.assertIsNotNone(status)
        self.assertIn("width", status["message"])

    def test_the_stream_sends_the_runs_history_over_the_span_asked(self):
        status, body, _ = self.server.request(
            "POST", f"/api/boards/{self.analog}/acquisition",
            {"channels": [0, 1], "scan_rate": 20000, "range": 1, "window_s": 0.5})
        self.assertEqual(status, 201, body)
        self.addCleanup(self.server.request, "DELETE", f"/api/boards/{self.analog}/acquisition")
        self.server.wait_for(lambda: self.server.request(
            "GET", f"/api/boards/{self.analog}/acquisition")[1]["scans"] >= 50000, what="2.5 s of scans")

        def first_envelope(query):
            socket = WebSocket(self.server.port, f"/api/boards/{self.analog}/stream?{query}",
                               token=self.server.token)
            self.addCleanup(socket.close)
            self.assertEqual(socket.status, 101)
            return envelope(socket.receive_binary(1))

        # The display window: 8192 buckets of 2 scans, the newest 0.82 s.
        window = first_envelope("width=100")
        self.assertAlmostEqual(window["end"] - window["start"], 8192 * 2 / 20000, delta=1e-6)
        # A span longer than the run: all of it from its start, longer than the window.
        whole = first_envelope("width=100&span=60")
        self.assertEqual(whole["start"], 0.0)
        self.assertGreaterEqual(whole["end"], 2.5)
        self.assertLessEqual(round(whole["end"] * 20000), whole["scans"])
        self.assertEqual(whole["columns"], 100)
        # A shorter span: its newest second.
        second = first_envelope("width=100&span=1")
        self.assertAlmostEqual(second["end"] - second["start"], 1.0, delta=0.01)
        self.assertGreater(second["start"], 1.0)
        socket = WebSocket(self.server.port, f"/api/boards/{self.analog}/stream?span=604801",
                           token=self.server.token)
        self.addCleanup(socket.close)
        self.assertEqual(socket.status, 400)

    def test_a_client_that_joins_a_running_acquisition_gets_exact_scan_numbers(self):
        # A client may join in the middle of a buffer of the library: its
        # first block is numbered from its own first scan, so the next one
        # follows without a gap.  Blocks of 16 channels are several frames.
        self.start_acquisition(rate=20000, channels=(0, 15))
        for join in range(8):
            with self.subTest(join=join):
                socket = WebSocket(self.server.port,
                                   f"/api/boards/{self.analog}/stream?width=1&fps=60&blocks=1",
                                   token=self.server.token)
                one = block(socket.receive_binary(2))
                two = block(socket.receive_binary(2))
                socket.close()
                self.assertEqual(one["channels"], 16)
                if two["dropped"] == one["dropped"]:
                    self.assertEqual(two["first"], one["first"] + one["scans"])

    def test_an_acquisition_stopped_while_its_board_is_away_stays_stopped(self):
        # A server of its own: the board comes back in another entry, which
        # the other tests, comparing entries with a fresh rig, must not see.
        server = Server(sim=("8040",))
        self.addCleanup(server.close)
        serial = server.serial_of(PID_ANALOG)
        acquisition = f"/api/boards/{serial}/acquisition"
        status, body, _ = server.request("POST", acquisition,
                                         {"channels": [0, 1], "scan_rate": 1000})
        self.assertEqual(status, 201, body)
        status, body, _ = server.request("POST", f"/api/sim/{serial}/unplug")
        self.assertEqual(status, 200, body)
        status, body, _ = server.request("DELETE", acquisition)
        self.assertEqual(status, 200, body)
        self.assertFalse(body["running"])
        status, body, _ = server.request("DELETE", acquisition)
        self.assertEqual(status, 404, body)  # nothing left to stop, board still away
        status, body, _ = server.request("POST", f"/api/sim/{serial}/replug")
        self.assertEqual(status, 200, body)
        status, body, _ = server.request("GET", acquisition)
        self.assertEqual(body, {"running": False})

    def test_a_recording_writes_the_tools_format_into_the_data_folder(self):
        self.start_acquisition(rate=2000)
        path = f"/api/boards/{self.analog}/recording"
        for name in ("run.csv", "run.npy", "run.h5"):
            with self.subTest(name=name):
                status, body, _ = self.server.request("POST", path, {"file": name})
                self.assertEqual(status, 201, body)
                self.server.wait_for(
                    lambda: self.server.request("GET", path)[1].get("scans", 0) >= 200,
                    what="200 recorded scans")
                status, body, _ = self.server.request("DELETE", path)
                self.assertEqual(status, 200, body)
                self.assertFalse(body["write_failed"])
                self.assertGreaterEqual(body["scans"], 200)
                written = os.path.join(self.server.data, name)
                self.assertTrue(os.path.exists(written))
                if name.endswith(".h5"):  # it holds its description
                    import h5py  # python3-h5py
                    self.assertFalse(os.path.exists(written + ".json"))
                    with h5py.File(written, "r") as file:
                        self.assertEqual(file["volts"].shape, (body["scans"], 4))
                        self.assertEqual(list(file["volts"].attrs["channels"]), [0, 1, 2, 3])
                        description = json.loads(file.attrs["description"])
                        self.assertEqual(description["format"], "h5")
                        self.assertEqual(description["scan_rate_hz"], 2000)
                        self.assertEqual(list(file.attrs["channel_offsets_s"]),
                                         [0, 4e-7, 8e-7, 1.2e-6])
                    continue
                with open(written + ".json") as file:  # every other format's description
                    sidecar = json.load(file)
                self.assertEqual(sidecar["scans"], body["scans"])
                self.assertEqual(sidecar["shape"], [body["scans"], 4])
                self.assertEqual(sidecar["channel_offsets_s"], [0, 4e-7, 8e-7, 1.2e-6])
                if name.endswith(".csv"):
                    with open(written) as file:
                        lines = file.read().splitlines()
                    self.assertEqual(lines[0], "scan,time_s,ch0,ch1,ch2,ch3")
                    self.assertEqual(len(lines) - 1, body["scans"])
                else:
                    self.assertEqual(os.path.getsize(written), 128 + body["scans"] * 4 * 8)

    def test_recording_names_stay_in_the_data_folder(self):
        self.start_acquisition(rate=1000)
        path = f"/api/boards/{self.analog}/recording"
        refused = ["../escape.csv", "/tmp/absolute.csv", "a/b.csv", ".hidden.csv", "noext",
                   "x.exe", "..", "", "a" * 200 + ".csv", "back\\slash.csv"]
        for name in refused:
            with self.subTest(name=name):
                status, body, _ = self.server.request("POST", path, {"file": name})
                self.assertEqual(status, 400, body)
        self.assertFalse(os.path.exists(os.path.join(self.server.home, "escape.csv")))
        existing = os.path.join(self.server.data, "kept.csv")
        with open(existing, "w") as file:
            file.write("precious\n")
        status, body, _ = self.server.request("POST", path, {"file": "kept.csv"})
        self.assertEqual(status, 409, body)
        with open(existing) as file:
            self.assertEqual(file.read(), "precious\n")
        status, body, _ = self.server.request("POST", path, {"file": "kept.csv", "overwrite": True})
        self.assertEqual(status, 201, body)
        self.server.request("DELETE", path)
        with open(existing) as file:
            self.assertTrue(file.read().startswith("scan,time_s,"))

    def test_only_regular_files_are_recorded_into_and_nothing_blocks(self):
        self.start_acquisition(rate=1000)
        path = f"/api/boards/{self.analog}/recording"
        outside = os.path.join(self.server.home, "outside.csv")
        with open(outside, "w") as file:
            file.write("kept\n")
        planted = {"fifo.csv": lambda p: os.mkfifo(p),
                   "link.csv": lambda p: os.symlink(outside, p),
                   "folder.csv": lambda p: os.mkdir(p)}
        if os.geteuid() == 0:  # making a device node needs root
            planted["device.csv"] = lambda p: os.mknod(p, 0o600 | stat.S_IFCHR, os.makedev(1, 3))
        for name, make in planted.items():
            with self.subTest(name=name):
                make(os.path.join(self.server.data, name))
                began = time.monotonic()
                status, body, _ = self.server.request("POST", path, {"file": name, "overwrite": True})
                self.assertEqual(status, 409, body)
                self.assertIn("not a regular file", body["error"]["message"])
                self.assertLess(time.monotonic() - began, 5)
                status, body, _ = self.server.request("GET", f"/api/boards/{self.analog}/acquisition")
                self.assertEqual(status, 200, body)
                self.assertTrue(body["running"])
        with open(outside) as file:
            self.assertEqual(file.read(), "kept\n")
        self.assertEqual(self.server.process.poll(), None)

    def test_a_refused_recording_leaves_no_file_behind(self):
        self.start_acquisition(rate=1000)
        path = f"/api/boards/{self.analog}/recording"
        sidecar = os.path.join(self.server.data, "side.npy.json")
        with open(sidecar, "w") as file:
            file.write("{}\n")
        status, body, _ = self.server.request("POST", path, {"file": "side.npy"})
        self.assertEqual(status, 409, body)
        self.assertFalse(os.path.exists(os.path.join(self.server.data, "side.npy")))
        os.remove(sidecar)
        status, body, _ = self.server.request("POST", path, {"file": "side.npy"})
        self.assertEqual(status, 201, body)  # the retry is not refused for a file it left
        status, body, _ = self.server.request("DELETE", path)
        self.assertEqual(status, 200, body)
        with open(sidecar) as file:
            self.assertTrue(json.load(file)["software"].startswith("mirbax serve "))

    def test_small_faults_of_requests(self):
        dac_board = self.server.serial_of(0x4001)
        cases = [  # (board, method, action, body, wanted status, word in the message)
            (self.digital, "POST", "digital/direction",
             {"outputs": [True, False, False, False], "tristate": "yes"}, 400, "tristate"),
            (dac_board, "POST", "analog-outputs", {"channel": 99, "counts": 0}, 400, ""),
        ]
        for serial, method, action, body, wanted, word in cases:
            with self.subTest(action=action, body=body):
                status, answer, _ = self.server.request(method, f"/api/boards/{serial}/{action}",
                                                        body)
                self.assertEqual(status, wanted, answer)
                self.assertIn(word, answer["error"]["message"])
        # An acquisition without "channels" takes channel 0.
        status, body, _ = self.server.request("POST", f"/api/boards/{self.analog}/acquisition",
                                              {"scan_rate": 1000})
        self.addCleanup(self.server.request, "DELETE", f"/api/boards/{self.analog}/acquisition")
        self.assertEqual(status, 201, body)
        self.assertEqual(body["channels"], [0])

    def test_recordings_are_listed_downloaded_whole_and_removed(self):
        self.start_acquisition(rate=2000)
        path = f"/api/boards/{self.analog}/recording"
        for name in ("listed.csv", "listed.npy"):
            status, body, _ = self.server.request("POST", path, {"file": name, "overwrite": True})
            self.assertEqual(status, 201, body)
            if name == "listed.csv":  # a file being written is not removed
                status, body, _ = self.server.request("DELETE", f"/api/recordings/{name}")
                self.assertEqual(status, 409, body)
            self.server.wait_for(lambda: self.server.request("GET", path)[1].get("scans", 0) >= 100,
                                 what="100 recorded scans")
            status, final, _ = self.server.request("DELETE", path)
            self.assertEqual(status, 200, final)
            status, listed, _ = self.server.request("GET", "/api/recordings")
            self.assertEqual(status, 200, listed)
            item = next(one for one in listed if one["file"] == name)
            written = os.path.join(self.server.data, name)
            self.assertEqual(item["bytes"], os.path.getsize(written))
            self.assertEqual(item["scans"], final["scans"])
            self.assertAlmostEqual(item["seconds"], final["scans"] / 2000, delta=0.01)
            self.assertEqual(item["channels"], [0, 1, 2, 3])
            self.assertTrue(item["software"].startswith("mirbax serve "))
            status, data, headers = self.server.request("GET", f"/api/recordings/{name}")
            self.assertEqual(status, 200)
            with open(written, "rb") as file:
                self.assertEqual(data, file.read())  # byte for byte
            self.assertIn("attachment", headers["Content-Disposition"])
        self.assertNotIn("listed.npy.json", [one["file"] for one in listed])
        status, body, _ = self.server.request("DELETE", "/api/recordings/listed.npy")
        self.assertEqual(status, 200, body)
        self.assertFalse(os.path.exists(os.path.join(self.server.data, "listed.npy")))
        self.assertFalse(os.path.exists(os.path.join(self.server.data, "listed.npy.json")))
        os.mkfifo(os.path.join(self.server.data, "pipe.csv"))
        os.symlink("/etc/passwd", os.path.join(self.server.data, "passwd.csv"))
        cases = [("GET", "pipe.csv", 404), ("GET", "passwd.csv", 404), ("DELETE", "passwd.csv", 404),
                 ("GET", "gone.csv", 404), ("GET", "..", 400), ("GET", ".hidden.csv", 400),
                 ("GET", "x.exe", 400), ("PUT", "listed.csv", 405)]
        for method, name, wanted in cases:
            with self.subTest(method=method, name=name):
                began = time.monotonic()
                status, body, _ = self.server.request(method, f"/api/recordings/{name}")
                self.assertEqual(status, wanted, body)
                self.assertLess(time.monotonic() - began, 5)
        self.assertTrue(os.path.exists("/etc/passwd"))
        status, _, _ = self.server.request("GET", "/api/recordings", token=False)
        self.assertEqual(status, 401)

    # ---- Access rules --------------------------------------------------------------

    def test_changes_need_the_token_and_this_servers_host_and_origin(self):
        path = f"/api/boards/{self.digital}/digital"
        here = f"http://127.0.0.1:{self.server.port}"
        cases = [  # (token, extra headers, wanted status)
            (False, {}, 401),
            ("0" * 64, {}, 401),
            (self.server.token[:-1], {}, 401),
            (True, {"Origin": "http://evil.example"}, 403),
            (True, {"Origin": "null"}, 403),
            (True, {"Origin": f"http://127.0.0.1:{self.server.port + 1}"}, 403),
            (True, {"Host": "evil.example"}, 421),
            (True, {"Host": f"rebound.example:{self.server.port}"}, 421),
            (True, {"Origin": here}, 200),
            (True, {"Host": f"localhost:{self.server.port}"}, 200),
        ]
        for token, headers, wanted in cases:
            with self.subTest(token=token if token in (True, False) else "wrong", headers=headers):
                status, body, _ = self.server.request("POST", path, {"line": 0, "value": 0},
                                                      token=token, headers=headers)
                self.assertEqual(status, wanted, body)

    def test_every_route_that_changes_a_board_or_a_file_is_guarded(self):
        dac = self.server.serial_of(PID_DAC)
        wave = {"waveform": {"shape": "sine", "channel": 0, "rate": 1000, "frequency_hz": 10,
                             "amplitude_v": 1, "offset_v": 2}}
        routes = [  # (method, path, body)
            ("POST", f"/api/boards/{self.digital}/digital", {"line": 0, "value": 1}),
            ("POST", f"/api/boards/{self.digital}/digital/direction", {"outputs": [True]}),
            ("POST", f"/api/boards/{self.digital}/counters",
             {"block": 0, "counter": 0, "mode": 2, "count": 9}),
            ("POST", f"/api/boards/{self.digital}/counters", {"block": 0, "frequency_hz": 10}),
            ("POST", f"/api/boards/{dac}/analog-outputs", {"channel": 0, "counts": 7}),
            ("POST", f"/api/boards/{dac}/analog-outputs", {"span": [0, 10]}),
            ("POST", f"/api/boards/{dac}/analog-outputs", wave),
            ("DELETE", f"/api/boards/{dac}/analog-outputs", None),
            ("POST", f"/api/boards/{self.analog}/acquisition", {"channels": [0, 1]}),
            ("DELETE", f"/api/boards/{self.analog}/acquisition", None),
            ("POST", f"/api/boards/{self.analog}/recording", {"file": "guarded.csv"}),
            ("DELETE", f"/api/boards/{self.analog}/recording", None),
            ("DELETE", "/api/recordings/guarded.csv", None),
            ("POST", f"/api/sim/{self.digital}/unplug", None),
            ("POST", f"/api/sim/{self.digital}/replug", None),
        ]
        conditions = [  # (token, extra headers, wanted status)
            (False, {}, 401),
            ("0" * 64, {}, 401),
            (True, {"Origin": "http://evil.example"}, 403),
            (True, {"Origin": "null"}, 403),
            (True, {"Host": f"rebound.example:{self.server.port}"}, 421),
        ]
        before = self.server.request("GET", f"/api/sim/{dac}/outputs")[1]["dac"]
        counters = self.server.request("GET", f"/api/boards/{self.digital}/counters")[1]
        for method, path, body in routes:
            for token, headers, wanted in conditions:
                with self.subTest(method=method, path=path, headers=headers,
                                  token=token if token in (True, False) else "wrong"):
                    status, answer, _ = self.server.request(method, path, body, token=token,
                                                            headers=headers)
                    self.assertEqual(status, wanted, answer)
        self.assertEqual(self.server.request("GET", f"/api/sim/{dac}/outputs")[1]["dac"], before)
        after = self.server.request("GET", f"/api/boards/{self.digital}/counters")[1]
        self.assertEqual([c["mode"] for c in after["counters"]],
                         [c["mode"] for c in counters["counters"]])
        self.assertEqual(after["frequency_outputs"], counters["frequency_outputs"])
        self.assertFalse(os.path.exists(os.path.join(self.server.data, "guarded.csv")))
        self.assertTrue(all(board["present"] for board in self.server.boards()))
        for path in [f"/api/boards/{dac}/analog-outputs", f"/api/boards/{self.digital}/counters",
                     f"/api/boards/{self.digital}/digital", f"/api/sim/{dac}/outputs"]:
            with self.subTest(read=path):
                status, _, _ = self.server.request("GET", path, token=False)
                self.assertEqual(status, 401)

    def test_reads_and_streams_need_the_token_also_on_loopback(self):
        stream = f"/api/boards/{self.analog}/stream?width=10"
        cases = [  # (method, path, token, wanted status)
            ("GET", "/api/boards", False, 401),
            ("GET", "/api/server", "0" * 64, 401),
            ("GET", f"/api/boards/{self.analog}/acquisition", False, 401),
            ("GET", f"/api/sim/{self.analog}/log", False, 401),
            ("GET", "/api/boards", True, 200),
            ("GET", "/", False, 200),  # the page itself: it takes the token from its address
        ]
        for method, path, token, wanted in cases:
            with self.subTest(path=path, token=token if token in (True, False) else "wrong"):
                status, body, headers = self.server.request(method, path, token=token)
                self.assertEqual(status, wanted, body)
                if wanted == 401:
                    self.assertEqual(headers.get("WWW-Authenticate"), "Bearer")
        for token, wanted in [(None, 401), ("0" * 64, 401), (self.server.token, 101)]:
            with self.subTest(stream_token=bool(token)):
                socket = WebSocket(self.server.port, stream, token=token)
                self.assertEqual(socket.status, wanted)
                socket.close()
        status, _, _ = self.server.request("GET", "/api/boards",
                                           headers={"Origin": "http://evil.example"})
        self.assertEqual(status, 403)

    def test_open_reads_lets_reads_go_without_the_token_on_loopback_only(self):
        server = Server("--open-reads", sim=("8001",))
        self.addCleanup(server.close)
        serial = server.serial_of(PID_DIGITAL)
        status, _, _ = server.request("GET", f"/api/boards/{serial}/digital", token=False)
        self.assertEqual(status, 200)
        socket = WebSocket(server.port, f"/api/boards/{serial}/stream")
        self.assertEqual(socket.status, 101)
        socket.close()
        status, body, _ = server.request("POST", f"/api/boards/{serial}/digital",
                                         {"line": 0, "value": 1}, token=False)
        self.assertEqual(status, 401, body)
        with tempfile.TemporaryDirectory() as scratch:
            run = subprocess.run([TOOL, "--sim", "8001", "serve", "--listen", "0.0.0.0:0",
                                  "--open-reads", "--token-file", os.path.join(scratch, "t")],
                                 capture_output=True, text=True, timeout=30)
            self.assertEqual(run.returncode, 2, run.stderr)
            self.assertIn("--open-reads is for a loopback address only", run.stderr)
            self.assertNotIn("listening", run.stdout)

    def test_the_stream_refuses_a_foreign_origin_or_host(self):
        path = f"/api/boards/{self.analog}/stream"
        for host, origin, wanted in [(None, "http://evil.example", 403),
                                     (f"evil.example:{self.server.port}", None, 421),
                                     (None, f"http://127.0.0.1:{self.server.port}", 101)]:
            with self.subTest(host=host, origin=origin):
                socket = WebSocket(self.server.port, path, host=host, origin=origin,
                                   token=self.server.token)
                self.assertEqual(socket.status, wanted)
                socket.close()

    def test_bodies_headers_and_paths_are_bounded(self):
        status, _, _ = self.server.request("POST", f"/api/boards/{self.digital}/digital",
                                           raw_body=b"x" * (65 * 1024),
                                           headers={"Content-Type": "application/json"})
        self.assertEqual(status, 413)
        status, _, _ = self.server.request("GET", "/api/boards",
                                           headers={"X-Padding": "y" * (9 * 1024)})
        self.assertEqual(status, 431)
        for path in ["/../../etc/passwd", "/%2e%2e/%2e%2e/etc/passwd", "/.hidden",
                     "/app.js/../../x", "/api/../index.html"]:
            with self.subTest(path=path):
                status, _, _ = self.server.request("GET", path)
                self.assertEqual(status, 404)
        status, page, headers = self.server.request("GET", "/", token=False)
        self.assertEqual(status, 200)
        self.assertIn(b"MIRBAX boards", page)
        self.assertIn("default-src 'self'", headers["Content-Security-Policy"])

    def test_the_token_file_is_private_and_the_token_is_printed_once(self):
        mode = stat.S_IMODE(os.stat(self.server.token_file).st_mode)
        self.assertEqual(mode, 0o600)
        self.assertEqual(len(self.server.token), 64)
        self.assertIn(self.server.token, self.server.output)
        again = Server(token_file=self.server.token_file, sim=("8001",))
        try:
            self.assertEqual(again.token, self.server.token)
            self.assertNotIn(self.server.token, again.output)
        finally:
            again.close()


class ReviewTest(unittest.TestCase):
    """A recording of each format reviewed through the API: what it is, a
    window of its scans and its envelope, equal to what the file holds; and
    the refusals of names, files and windows that cannot be reviewed."""

    FORMATS = ("review.csv", "review.npy", "review.raw", "review.h5")

    @classmethod
    def setUpClass(cls):
        cls.server = Server()
        serial = cls.server.serial_of(PID_ANALOG)
        acquisition = f"/api/boards/{serial}/acquisition"
        status, body, _ = cls.server.request(
            "POST", acquisition, {"channels": [0, 2], "scan_rate": 2000, "range": 1})
        assert status == 201, body
        recording = f"/api/boards/{serial}/recording"
        for name in cls.FORMATS:
            status, body, _ = cls.server.request("POST", recording, {"file": name})
            assert status == 201, body
            cls.server.wait_for(lambda: cls.server.request("GET", recording)[1].get("scans", 0) >= 1500,
                                what="1500 recorded scans")
            status, body, _ = cls.server.request("DELETE", recording)
            assert status == 200 and not body["write_failed"], body
        cls.server.request("DELETE", acquisition)

    @classmethod
    def tearDownClass(cls):
        cls.server.close()

    def kept(self, name):
        """The volts the file holds, read by numpy and h5py: an array of scans x channels."""
        import numpy
        path = os.path.join(self.server.data, name)
        if name.endswith(".csv"):
            return numpy.loadtxt(path, delimiter=",", skiprows=1, ndmin=2)[:, 2:]
        if name.endswith(".npy"):
            return numpy.load(path)
        if name.endswith(".raw"):
            return numpy.fromfile(path, dtype="<f8").reshape(-1, 3)
        import h5py
        with h5py.File(path, "r") as file:
            return file["volts"][()]

    def get(self, path):
        status, body, _ = self.server.request("GET", path)
        return status, body

    def test_each_format_reviews_as_the_file_holds_it(self):
        for name in self.FORMATS:
            with self.subTest(name=name):
                volts = self.kept(name)
                status, info = self.get(f"/api/recordings/{name}/info")
                self.assertEqual(status, 200, info)
                self.assertEqual(info["scans"], volts.shape[0])
                self.assertEqual(info["values"], 3)
                self.assertEqual(info["columns"], ["ch0", "ch1", "ch2"])
                self.assertAlmostEqual(info["scan_rate_hz"], 2000, delta=1)
                self.assertEqual(info["unit"], "V")
                self.assertEqual(info["format"], name.split(".")[1])
                # A window of scans, exactly the file's rows.
                status, payload = self.get(f"/api/recordings/{name}/scans?first=700&count=300")
                self.assertEqual(status, 200, payload)
                window = block(payload)
                self.assertEqual((window["first"], window["scans"], window["channels"]), (700, 300, 3))
                self.assertEqual(window["rate"], info["scan_rate_hz"])
                self.assertEqual(list(window["volts"]), list(volts[700:1000].ravel()))
                # The envelope of all of it: each column the lowest and highest of its scans.
                status, payload = self.get(f"/api/recordings/{name}/envelope?columns=7")
                self.assertEqual(status, 200, payload)
                summary = envelope(payload)
                scans = volts.shape[0]
                self.assertEqual((summary["columns"], summary["start"], summary["scans"]), (7, 0.0, scans))
                self.assertAlmostEqual(summary["end"], scans / info["scan_rate_hz"])
                for c in range(3):
                    for column in range(7):
                        part = volts[column * scans // 7:(column + 1) * scans // 7, c]
                        self.assertAlmostEqual(summary["values"][c][2 * column], part.min(), places=5)
                        self.assertAlmostEqual(summary["values"][c][2 * column + 1], part.max(), places=5)
                # A part of it, from a first scan.
                status, payload = self.get(f"/api/recordings/{name}/envelope?first=1000&count=10&columns=10")
                part = envelope(payload)
                self.assertEqual(part["columns"], 10)
                self.assertAlmostEqual(part["start"], 1000 / info["scan_rate_hz"])
                self.assertAlmostEqual(part["values"][1][0], volts[1000, 1], places=5)

    def test_the_list_tells_an_h5_files_description(self):
        listed = {item["file"]: item for item in self.get("/api/recordings")[1]}
        h5, npy = listed["review.h5"], listed["review.npy"]
        self.assertEqual(h5["scans"], self.kept("review.h5").shape[0])
        for key in ("scan_rate_hz", "channels", "board"):
            self.assertEqual(h5[key], npy[key], key)
        self.assertRegex(h5["start_time"], r"^\d{4}-\d\d-\d\dT")
        self.assertAlmostEqual(h5["seconds"], h5["scans"] / h5["scan_rate_hz"])
        self.assertTrue(h5["software"].startswith("mirbax serve"))

    def test_the_list_tells_what_an_h5_file_says_now(self):
        """The list keeps what it read of an h5 file only while the file stays as it was:
        a description changed in place, and a file replaced under the same name, show."""
        import json
        import shutil
        import h5py  # python3-h5py
        data = self.server.data
        copy = os.path.join(data, "changing.h5")
        shutil.copyfile(os.path.join(data, "review.h5"), copy)

        def listed():
            return {item["file"]: item for item in self.get("/api/recordings")[1]}["changing.h5"]

        self.assertTrue(listed()["software"].startswith("mirbax serve"))
        with h5py.File(copy, "r+") as file:
            description = json.loads(file.attrs["description"])
            description["software"] = "changed in place"
            file.attrs["description"] = json.dumps(description)
        self.assertEqual(listed()["software"], "changed in place")
        with h5py.File(copy + ".new", "w") as file:
            file.create_dataset("volts", data=[[0.0, 1.0]] * 7)
            file.attrs["description"] = json.dumps(dict(description, software="replaced"))
        os.replace(copy + ".new", copy)
        self.assertEqual((listed()["software"], listed()["scans"]), ("replaced", 7))
        os.remove(copy)
        self.assertNotIn("changing.h5", {item["file"] for item in self.get("/api/recordings")[1]})

    def test_what_cannot_be_reviewed_is_refused_in_words_without_a_hang(self):
        data = self.server.data
        with open(os.path.join(data, "review.h5"), "rb") as file:
            h5_head = file.read(3000)
        contents = {"noise.h5": os.urandom(4096), "empty.h5": b"", "text.npy": b"not numpy\n",
                    "cut.h5": h5_head, "nameless.raw": bytes(64), "other.csv": b"a,b\n1,2\n"}
        for name, content in contents.items():
            with open(os.path.join(data, name), "wb") as file:
                file.write(content)
        for name in ("fifo.csv", "fifo.h5"):
            os.mkfifo(os.path.join(data, name))
        cases = [  # (path, status, words in the message)
            ("/api/recordings/..%2Fsecret.csv/info", 400, "letters, digits"),
            ("/api/recordings/.hidden.csv/info", 400, "may not start with '.'"),
            ("/api/recordings/review/info", 400, "extension"),
            ("/api/recordings/missing.csv/info", 404, "no recording"),
            ("/api/recordings/review.csv/other", 404, "no such API path"),
            ("/api/recordings/fifo.csv/scans?count=1", 404, "FIFO"),
            ("/api/recordings/fifo.h5/info", 404, "FIFO"),
            ("/api/recordings/noise.h5/info", 422, "not an HDF5 file"),
            ("/api/recordings/empty.h5/envelope", 422, "cannot be read"),
            ("/api/recordings/text.npy/info", 422, "not a numpy file"),
            ("/api/recordings/nameless.raw/info", 422, "NAME.json"),
            ("/api/recordings/other.csv/info", 422, "not a CSV of scans"),
            ("/api/recordings/review.csv/scans", 400, "count"),
            ("/api/recordings/review.csv/scans?count=1000000", 400, "count"),
            ("/api/recordings/review.csv/scans?first=x&count=1", 400, "first"),
            ("/api/recordings/review.npy/envelope?columns=0", 400, "columns"),
            ("/api/recordings/review.npy/scans?first=100000&count=1", 416, "scans"),
            ("/api/recordings/review.h5/envelope?first=10&count=100000", 416, "beyond"),
        ]
        for path, expected, words in cases:
            with self.subTest(path=path):
                began = time.monotonic()
                status, body = self.get(path)
                self.assertLess(time.monotonic() - began, 5)
                self.assertEqual(status, expected, body)
                self.assertIn(words, body["error"]["message"])
        # A file cut short opens or is refused, its window read or refused: never a crash.
        for view in ("info", "envelope", "scans?first=0&count=10"):
            status, body = self.get(f"/api/recordings/cut.h5/{view}")
            self.assertIn(status, (200, 422), body)
        status, body = self.get("/api/server")
        self.assertEqual(status, 200, body)
        self.assertIsNone(self.server.process.poll())

    def test_an_h5_file_being_recorded_waits_for_its_end(self):
        serial = self.server.serial_of(PID_ANALOG)
        status, body, _ = self.server.request(
            "POST", f"/api/boards/{serial}/acquisition", {"channels": [0, 0], "scan_rate": 1000})
        self.assertEqual(status, 201, body)
        self.addCleanup(self.server.request, "DELETE", f"/api/boards/{serial}/acquisition")
        recording = f"/api/boards/{serial}/recording"
        status, body, _ = self.server.request("POST", recording, {"file": "growing.h5"})
        self.assertEqual(status, 201, body)
        self.addCleanup(self.server.request, "DELETE", recording)
        status, body = self.get("/api/recordings/growing.h5/info")
        self.assertEqual(status, 409, body)
        listed = {item["file"]: item for item in self.get("/api/recordings")[1]}
        self.assertTrue(listed["growing.h5"]["recording"])
        self.server.request("DELETE", recording)
        status, body = self.get("/api/recordings/growing.h5/info")
        self.assertEqual(status, 200, body)


class StartRefusalTest(unittest.TestCase):
    def run_serve(self, listen, token_file):
        return subprocess.run([TOOL, "--sim", "8001", "serve", "--listen", listen,
                               "--token-file", token_file], capture_output=True, text=True,
                              timeout=30)

    def test_no_address_beyond_loopback_without_a_usable_token(self):
        with tempfile.TemporaryDirectory() as scratch:
            shared = os.path.join(scratch, "token")
            with open(shared, "w") as file:
                file.write("f" * 64 + "\n")
            os.chmod(shared, 0o644)  # others may read it: not a secret
            short = os.path.join(scratch, "short")
            with open(short, "w") as file:
                file.write("abc\n")
            os.chmod(short, 0o600)
            for token_file in (shared, short, os.path.join(scratch, "folder")):
                if token_file.endswith("folder"):
                    os.mkdir(token_file)
                with self.subTest(token_file=os.path.basename(token_file)):
                    # The refusal comes before the socket is opened: nothing listens.
                    run = self.run_serve("0.0.0.0:0", token_file)
                    self.assertEqual(run.returncode, 2, run.stderr)
                    self.assertIn("refusing to start without a token", run.stderr)
                    self.assertNotIn("listening", run.stdout)

    def test_a_bad_listen_address_is_refused(self):
        for listen in ["nonsense:port", "127.0.0.1:99999", ":8765", "[::1"]:
            with self.subTest(listen=listen):
                run = subprocess.run([TOOL, "--sim", "8001", "serve", "--listen", listen],
                                     capture_output=True, text=True, timeout=30)
                self.assertNotEqual(run.returncode, 0)


class ConnectionLimitTest(unittest.TestCase):
    """No crowd of connections, idle or stalled, keeps a client with the token out."""

    @classmethod
    def setUpClass(cls):
        cls.server = Server(sim=("8040",))
        cls.serial = cls.server.serial_of(PID_ANALOG)

    @classmethod
    def tearDownClass(cls):
        cls.server.close()

    def get_with_token(self, connection=None):
        own = connection is None
        if own:
            connection = http.client.HTTPConnection("127.0.0.1", self.server.port, timeout=5)
        connection.request("GET", "/api/server", headers={
            "Host": self.server.host, "Authorization": "Bearer " + self.server.token})
        response = connection.getresponse()
        response.read()
        if own:
            connection.close()
        return response.status

    def test_idle_connections_never_lock_out_a_client_with_the_token(self):
        kept = []  # clients with the token, their connections kept open
        for _ in range(8):
            connection = http.client.HTTPConnection("127.0.0.1", self.server.port, timeout=5)
            self.assertEqual(self.get_with_token(connection), 200)
            kept.append(connection)
        idle = []
        try:
            for _ in range(300):  # far more than the server's 64 slots, all from one address
                idle.append(socket.create_connection(("127.0.0.1", self.server.port), timeout=5))
            for _ in range(5):
                began = time.monotonic()
                self.assertEqual(self.get_with_token(), 200)
                self.assertLess(time.monotonic() - began, 3)
            for connection in kept:  # their slots were kept
                self.assertEqual(self.get_with_token(connection), 200)
        finally:
            for one in idle:
                one.close()
            for connection in kept:
                connection.close()

    def test_a_stream_reader_that_stops_reading_is_dropped(self):
        status, body, _ = self.server.request("POST", f"/api/boards/{self.serial}/acquisition",
                                              {"channels": [0, 3], "scan_rate": 10000})
        self.assertEqual(status, 201, body)
        self.addCleanup(self.server.request, "DELETE", f"/api/boards/{self.serial}/acquisition")
        def open_stream():
            try:
                return WebSocket(self.server.port,
                                 f"/api/boards/{self.serial}/stream?width=4096&fps=60&blocks=1",
                                 token=self.server.token)
            except OSError:  # past the slots: closed at once
                return None

        stalled = [open_stream() for _ in range(70)]
        try:
            self.assertTrue(all(one and one.status == 101 for one in stalled[:60]))
            # Within a few seconds of reading nothing each is closed by the server.
            deadline = time.monotonic() + 30
            for one in stalled:
                if not one or one.status != 101:
                    continue
                one.sock.settimeout(max(0.1, deadline - time.monotonic()))
                closed = False
                try:
                    while one.sock.recv(1 << 20):
                        pass
                    closed = True
                except ConnectionResetError:
                    closed = True
                except socket.timeout:
                    pass
                self.assertTrue(closed, "a stalled reader is still connected")
            self.assertEqual(self.get_with_token(), 200)
        finally:
            for one in stalled:
                if one:
                    one.close()


class RunEndTest(unittest.TestCase):
    def test_a_run_that_ends_by_itself_stays_ended_with_the_reason_until_a_replug(self):
        server = Server(sim=("8040",))
        self.addCleanup(server.close)
        serial = server.serial_of(PID_ANALOG)
        acquisition = f"/api/boards/{serial}/acquisition"
        status, body, _ = server.request("POST", acquisition,
                                         {"channels": [0, 3], "scan_rate": 250000})
        self.assertEqual(status, 201, body)
        server.wait_for(lambda: server.request("GET", acquisition)[1]["scans"] > 50000,
                        what="the run to go")
        # Half a second without the server: the board's FIFO overflows.
        server.process.send_signal(signal.SIGSTOP)
        time.sleep(0.5)
        server.process.send_signal(signal.SIGCONT)
        ended = server.wait_for(lambda: (lambda s: s if "end" in s else None)(
            server.request("GET", acquisition)[1]), what="the run's end")
        self.assertFalse(ended["running"])
        self.assertNotEqual(ended["end"]["code"], 0)
        self.assertEqual(ended["end"]["code"], ended["io_status"])
        self.assertTrue(ended["end"]["text"])
        self.assertIn("ended by itself", ended["end"]["message"])
        time.sleep(1.5)  # the watcher looks twice a second: it does not start it again
        later = server.request("GET", acquisition)[1]
        self.assertEqual(later["scans"], ended["scans"])
        self.assertFalse(later["running"])
        self.assertNotIn("restarts_after_replug", later)
        for action in ("unplug", "replug"):
            status, body, _ = server.request("POST", f"/api/sim/{serial}/{action}")
            self.assertEqual(status, 200, body)
        again = server.wait_for(lambda: (lambda s: s if s.get("running") else None)(
            server.request("GET", acquisition)[1]), what="the restart after the replug")
        self.assertEqual(again["restarts_after_replug"], 1)
        self.assertIn("message", again["previous_end"])


class ReplugTest(unittest.TestCase):
    """A simulated board replugged through the API comes back as the rig made it."""

    RIG = {"pacing": 1, "boards": [
        {"pid": "8040", "analog": [{"channels": [0, 15], "signal": "constant", "offset": 50000}],
         "digital": [{"port": 0, "level": 165}]},
        {"pid": "4001"}]}

    def test_a_replugged_board_keeps_the_rigs_signals_and_forgets_what_was_set(self):
        with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as file:
            json.dump(self.RIG, file)
        self.addCleanup(os.remove, file.name)
        server = Server(sim=(file.name,))
        self.addCleanup(server.close)
        analog, dac = server.serial_of(PID_ANALOG), server.serial_of(PID_DAC)

        def inputs():
            scan = server.request("GET", f"/api/boards/{analog}/scan")[1]["channels"]
            return [channel["volts"] for channel in scan], \
                server.request("GET", f"/api/boards/{analog}/digital")[1]["bytes"][0]

        before = inputs()
        self.assertEqual(before[1], 165)
        status, body, _ = server.request("POST", f"/api/boards/{dac}/analog-outputs",
                                         {"channel": 0, "counts": 1000})
        self.assertEqual(status, 200, body)
        for serial in (analog, dac):
            for action in ("unplug", "replug"):
                status, body, _ = server.request("POST", f"/api/sim/{serial}/{action}")
                self.assertEqual(status, 200, body)
        self.assertEqual(inputs(), before)
        self.assertTrue(before[0])
        # The board's firmware starts afresh: its DAC outputs 0, and the level set
        # before is no longer claimed.
        status, body, _ = server.request("GET", f"/api/boards/{dac}/analog-outputs")
        self.assertEqual(status, 200, body)
        self.assertIsNone(body["levels"][0]["counts"])
        self.assertEqual(server.request("GET", f"/api/sim/{dac}/outputs")[1]["dac"][0], 0)


class WildcardListenTest(unittest.TestCase):
    def test_every_address_of_the_machine_names_a_server_on_all_addresses(self):
        server = Server(listen="0.0.0.0:0", sim=("8001",))
        self.addCleanup(server.close)
        names = re.search(r"accepting the Host names (.*)", server.output)
        self.assertIsNotNone(names, server.output)
        accepted = names.group(1).split()
        self.assertIn(f"127.0.0.1:{server.port}", accepted)
        # Every request still goes to loopback; only the Host it names differs.
        for host in accepted:
            with self.subTest(host=host):
                status, body, _ = server.request("GET", "/api/server", headers={"Host": host})
                self.assertEqual(status, 200, body)
                status, body, _ = server.request("GET", "/api/server", token=False,
                                                 headers={"Host": host})
                self.assertEqual(status, 401, body)
        status, body, _ = server.request("GET", "/api/server",
                                         headers={"Host": f"elsewhere.example:{server.port}"})
        self.assertEqual(status, 421, body)


class ReadOnlyTest(unittest.TestCase):
    def test_read_only_refuses_every_change_even_with_the_token(self):
        server = Server("--read-only", sim=("8001",))
        try:
            serial = server.serial_of(PID_DIGITAL)
            status, body, _ = server.request("POST", f"/api/boards/{serial}/digital",
                                             {"line": 0, "value": 1})
            self.assertEqual(status, 403, body)
            self.assertIn("read-only", body["error"]["message"])
            status, _, _ = server.request("GET", f"/api/boards/{serial}/digital")
            self.assertEqual(status, 200)
            with open(os.path.join(server.data, "kept.csv"), "w") as file:
                file.write("scan,time_s,ch0\n")
            status, body, _ = server.request("DELETE", "/api/recordings/kept.csv")
            self.assertEqual(status, 403, body)
            self.assertTrue(os.path.exists(os.path.join(server.data, "kept.csv")))
        finally:
            server.close()


if __name__ == "__main__":
    unittest.main()
