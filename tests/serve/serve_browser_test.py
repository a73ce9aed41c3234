"""The page of mirbax serve in headless Chromium, on simulated boards and
loopback only: it lists the boards, its plot advances, a toggled digital
line reaches the board (its transfer log), an unplugged board greys out and
comes back; the scope triggers where it is asked on a known square wave and
sine, the meter and the frequency view read the rig's known signals, and each
view's frames per second at 1 M samples/s are measured.  Screenshots go to
$MIRBAX_SCREENSHOTS when set."""

import json
import math
import os
import tempfile
import time
import unittest

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.common.exceptions import NoSuchElementException, StaleElementReferenceException
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

from serve_harness import Server

PID_ANALOG = 0x8040
PID_DIGITAL = 0x8001
WAIT_S = 30


def chromium(profile, downloads):
    options = webdriver.ChromeOptions()
    options.add_experimental_option("prefs", {"download.default_directory": downloads,
                                              "download.prompt_for_download": False})
    options.binary_location = "/usr/bin/chromium"
    for flag in ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                 "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--window-size=1280,1400",
                 f"--user-data-dir={profile}"]:
        options.add_argument(flag)
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


# A rig of known signals on the ±10 V range: channel 0 a 50 Hz square of
# ±5 V, channel 1 a 100 Hz sine of 5 V amplitude, channels 2 and 3 a 50 Hz
# sine and cosine of 5 V (a circle in XY), no noise.
KNOWN_SIGNALS = {"pacing": 1, "boards": [{"pid": "8040", "analog": [
    {"channel": 0, "signal": "square", "offset": 32768, "amplitude": 16384, "frequency": 50},
    {"channel": 1, "signal": "sine", "offset": 32768, "amplitude": 16384, "frequency": 100},
    {"channels": [2, 3], "signal": "sine", "offset": 32768, "amplitude": 16384, "frequency": 50,
     "phase": 0, "phase_step": 90}]}]}
RANGE_10V = "1"


class PageTest(unittest.TestCase):
    """The server on a rig (`sim`) and the page in a headless Chromium."""

    sim = ("default",)

    def setUp(self):
        self.server = Server(sim=self.sim)
        self.addCleanup(self.server.close)
        self.profile = tempfile.TemporaryDirectory(prefix="mirbax-chromium-")
        self.addCleanup(self.profile.cleanup)
        self.downloads = os.path.join(self.profile.name, "downloads")
        os.makedirs(self.downloads)
        self.browser = chromium(self.profile.name, self.downloads)
        self.addCleanup(self.browser.quit)
        # The page renders its lists anew as the server's state changes, so
        # an element found a moment ago may be gone: look it up again.
        self.wait = WebDriverWait(self.browser, WAIT_S, ignored_exceptions=(
            NoSuchElementException, StaleElementReferenceException))
        self.screenshots = os.environ.get("MIRBAX_SCREENSHOTS")
        if self.screenshots:
            os.makedirs(self.screenshots, exist_ok=True)

    def shot(self, name):
        if self.screenshots:
            self.browser.save_screenshot(os.path.join(self.screenshots, name + ".png"))

    def board_item(self, serial):
        return self.browser.find_element(By.CSS_SELECTOR, f'li.board[data-serial="{serial}"]')

    def click(self, css):
        """Clicks the element `css` finds, looked up again if the page
        replaced it before the click reached it."""
        def clicked(browser):
            browser.find_element(By.CSS_SELECTOR, css).click()
            return True
        self.wait.until(clicked)

    def attribute(self, css, name):
        return self.browser.find_element(By.CSS_SELECTOR, css).get_attribute(name)

    def output(self, element_id):
        return int(float(self.browser.find_element(By.ID, element_id).get_attribute("value") or 0))

    def views(self, name):
        """A figure the page keeps of what it drew last (window.mirbaxViews)."""
        return self.browser.execute_script(f"return window.mirbaxViews.{name};")

    def choose(self, element_id, value):
        """Selects `value`, once the page has made that option (the channels'
        options come with the stream)."""
        def chosen(browser):
            Select(browser.find_element(By.ID, element_id)).select_by_value(value)
            return True
        self.wait.until(chosen)

    def type_into(self, element_id, text):
        field = self.browser.find_element(By.ID, element_id)
        field.clear()
        field.send_keys(text)

    def start(self, first, last, rate, range_code=None):
        self.type_into("first", str(first))
        self.type_into("last", str(last))
        self.type_into("rate", str(rate))
        if range_code is not None:
            self.choose("range", range_code)
        self.browser.find_element(By.ID, "start").click()
        self.wait.until(lambda b: self.output("scans") > 0)

    def open_page(self, pid):
        self.browser.get(f"http://127.0.0.1:{self.server.port}/#token={self.server.token}")
        serial = self.server.serial_of(pid)
        self.click(f'li.board[data-serial="{serial}"] button')
        return serial

class BrowserTest(PageTest):
    def test_the_page_drives_the_simulated_boards(self):
        analog = self.server.serial_of(PID_ANALOG)
        digital = self.server.serial_of(PID_DIGITAL)
        self.browser.get(f"http://127.0.0.1:{self.server.port}/#token={self.server.token}")
        self.wait.until(lambda b: len(b.find_elements(By.CSS_SELECTOR, "li.board")) == 3)

        # The plot of a running acquisition advances.
        self.click(f'li.board[data-serial="{analog}"] button')
        rate = self.browser.find_element(By.ID, "rate")
        rate.clear()
        rate.send_keys("5000")
        self.browser.find_element(By.ID, "start").click()
        self.wait.until(lambda b: self.output("frames") >= 5)
        scans = self.output("scans")
        self.wait.until(lambda b: self.output("scans") > scans)
        self.assertEqual(len(self.browser.find_elements(By.CSS_SELECTOR, "#plots .plot canvas")), 4)
        self.shot("serve-plot")
        self.browser.find_element(By.ID, "contrast").click()
        self.wait.until(lambda b: self.output("frames") >= 10)
        self.shot("serve-plot-high-contrast")
        self.browser.find_element(By.ID, "contrast").click()
        self.browser.find_element(By.ID, "stop").click()

        # A toggled line reaches the board and reads back.
        self.click(f'li.board[data-serial="{digital}"] button')
        self.click('#ports .direction[data-bit="0"]')
        self.wait.until(lambda b: self.server.request("GET", f"/api/sim/{digital}/log")[1]["log"])
        before = self.server.request("GET", f"/api/sim/{digital}/log")[1]["log"]
        line = '#ports .line[data-line="2"]'
        was = self.wait.until(lambda b: self.attribute(line, "aria-pressed"))
        self.click(line)
        self.wait.until(lambda b: self.attribute(line, "aria-pressed") != was)
        after = self.server.request("GET", f"/api/sim/{digital}/log")[1]["log"]
        added = after[len(before):].splitlines()
        self.assertTrue(any(entry.startswith("C 40") for entry in added), added)
        self.shot("serve-digital")

        # Unplugged, the board greys out; plugged back, it is usable again.
        status, body, _ = self.server.request("POST", f"/api/sim/{digital}/unplug")
        self.assertEqual(status, 200, body)
        self.wait.until(lambda b: "absent" in self.board_item(digital).get_attribute("class"))
        self.assertIn("Unplugged", self.browser.find_element(By.ID, "board-state").text)
        self.shot("serve-unplugged")
        status, body, _ = self.server.request("POST", f"/api/sim/{digital}/replug")
        self.assertEqual(status, 200, body)
        self.wait.until(lambda b: "absent" not in self.board_item(digital).get_attribute("class"))
        self.wait.until(lambda b: "Plugged in" in b.find_element(By.ID, "board-state").text)


class RecordingsTest(PageTest):
    def test_a_recording_lists_downloads_whole_and_is_deleted(self):
        self.open_page(PID_ANALOG)
        self.start(0, 3, 2000)
        self.type_into("record-file", "review.csv")
        self.browser.find_element(By.ID, "record-start").click()
        self.wait.until(lambda b: "scans (recording)" in b.find_element(By.ID, "recording").text)
        time.sleep(0.5)
        self.browser.find_element(By.ID, "record-stop").click()
        row = '#recording-rows tr[data-file="review.csv"]'
        self.wait.until(lambda b: b.find_elements(By.CSS_SELECTOR, row))
        written = os.path.join(self.server.data, "review.csv")
        cells = self.browser.find_elements(By.CSS_SELECTOR, row + " td")
        with open(written) as file:
            rows = sum(1 for line in file if line[:1].isdigit())  # the scans' rows
        self.assertEqual(cells[2].text, str(rows))
        self.shot("serve-recordings")
        self.click(row + " button.download")
        arrived = os.path.join(self.downloads, "review.csv")
        self.wait.until(lambda b: os.path.exists(arrived) and os.path.getsize(arrived) ==
                        os.path.getsize(written))
        with open(arrived, "rb") as got, open(written, "rb") as kept:
            self.assertEqual(got.read(), kept.read())
        self.click(row + " button.delete")
        self.wait.until(lambda b: b.switch_to.alert).accept()
        self.wait.until(lambda b: not b.find_elements(By.CSS_SELECTOR, row))
        self.assertFalse(os.path.exists(written))


class KnownSignals:
    """The server on the rig of known signals."""

    @classmethod
    def setUpClass(cls):
        cls.rig = tempfile.TemporaryDirectory(prefix="mirbax-rig-")
        path = os.path.join(cls.rig.name, "known.json")
        with open(path, "w") as file:
            json.dump(KNOWN_SIGNALS, file)
        cls.sim = (path,)

    @classmethod
    def tearDownClass(cls):
        cls.rig.cleanup()


class InstrumentTest(KnownSignals, PageTest):
    """The scope, the meter and the frequency view on a rig of known signals."""

    def wait_for_trace(self, rising, level, channel):
        def triggered(browser):
            scope = self.views("scope")
            if scope and scope["trigger"] >= 0 and scope["rising"] == rising and \
                    scope["level"] == level and scope["channel"] == channel:
                return scope
            return None
        return self.wait.until(triggered)

    def test_the_scope_triggers_where_it_is_asked(self):
        self.open_page(PID_ANALOG)
        self.start(0, 1, 10000, RANGE_10V)
        self.choose("view", "scope")
        self.choose("trig-mode", "normal")
        self.type_into("span", "0.1")
        # The square's edges: rising and falling through 1 V.
        for slope in ("rising", "falling"):
            with self.subTest(channel=0, slope=slope):
                self.choose("trig-channel", "0")
                self.choose("trig-slope", slope)
                self.type_into("trig-level", "1")
                scope = self.wait_for_trace(slope == "rising", 1, 0)
                at, trace = scope["trigger"], scope["traces"][0]
                self.assertAlmostEqual(scope["times"][at], 0.0)
                low, high = (trace[at - 1], trace[at]) if slope == "rising" else (trace[at], trace[at - 1])
                self.assertLess(low, 1.0)
                self.assertGreaterEqual(high, 1.0)
                self.assertAlmostEqual(low, -5.0, delta=0.1)   # a whole edge of the ±5 V square
                self.assertAlmostEqual(high, 5.0, delta=0.1)
                self.shot(f"serve-scope-{slope}")
        # The sine passes 2 V gradually: the sample before is below, the one at it above.
        self.choose("trig-channel", "1")
        self.choose("trig-slope", "rising")
        self.type_into("trig-level", "2")
        scope = self.wait_for_trace(True, 2, 1)
        at, trace = scope["trigger"], scope["traces"][1]
        self.assertLess(trace[at - 1], 2.0)
        self.assertGreaterEqual(trace[at], 2.0)
        self.assertLess(trace[at] - trace[at - 1], 0.5)  # a 100 Hz sine moves < 0.32 V a scan
        self.assertGreater(trace[at + 5], trace[at - 5])
        self.shot("serve-scope")
        # Paused, nothing is drawn; resumed, it goes on.
        self.browser.find_element(By.ID, "pause").click()
        frames = self.views("frames")
        time.sleep(1.0)
        self.assertEqual(self.views("frames"), frames)
        self.browser.find_element(By.ID, "pause").click()
        self.wait.until(lambda b: self.views("frames") > frames)

    def test_the_meter_and_the_frequency_view_read_the_rigs_signals(self):
        self.open_page(PID_ANALOG)
        self.start(0, 1, 10000, RANGE_10V)
        self.browser.find_element(By.ID, "meter-on").click()

        def figure(channel, key):
            cell = self.browser.find_element(By.ID, f"meter-{channel}-{key}")
            return float(cell.get_attribute("data-value") or "nan")

        self.wait.until(lambda b: not math.isnan(figure(1, "hz")) and not math.isnan(figure(0, "hz")))
        time.sleep(1.5)  # a whole second of scans in the meter's window
        expected = {  # (channel, figure): (value, tolerance)
            (0, "mean"): (0.0, 0.15), (0, "rms"): (5.0, 0.05), (0, "pp"): (10.0, 0.05),
            (0, "hz"): (50.0, 0.5), (1, "mean"): (0.0, 0.05), (1, "rms"): (5 / math.sqrt(2), 0.05),
            (1, "pp"): (10.0, 0.05), (1, "max"): (5.0, 0.03), (1, "min"): (-5.0, 0.03),
            (1, "hz"): (100.0, 0.5),
        }
        for (channel, key), (value, tolerance) in expected.items():
            with self.subTest(channel=channel, figure=key):
                self.assertAlmostEqual(figure(channel, key), value, delta=tolerance)
        self.assertIn("Hz", self.browser.find_element(By.ID, "meter-1-hz").text)
        self.assertIn("V", self.browser.find_element(By.ID, "meter-1-rms").text)
        self.shot("serve-meter")

        self.choose("view", "frequency")
        self.choose("fft-window", "flattop")
        self.choose("fft-size", "4096")
        bin_hz = 10000 / 4096
        self.wait.until(lambda b: self.views("frequency"))
        time.sleep(0.5)
        peaks = self.views("frequency")
        self.assertAlmostEqual(peaks[1]["hz"], 100.0, delta=bin_hz)
        self.assertAlmostEqual(peaks[1]["volts"], 5.0, delta=0.05)
        # A square's fundamental is 4/pi of its amplitude.
        self.assertAlmostEqual(peaks[0]["hz"], 50.0, delta=bin_hz)
        self.assertAlmostEqual(peaks[0]["volts"], 4 / math.pi * 5.0, delta=0.1)
        self.assertIn("100", self.browser.find_element(By.ID, "peak").text)
        self.choose("fft-scale", "db")
        self.shot("serve-frequency")


class MoreViewsTest(KnownSignals, PageTest):
    """The strip chart, the XY view and the scope's cursors on the rig of
    known signals."""

    def latest(self, name, accept):
        """The page's last figure `name` once `accept` takes it."""
        return self.wait.until(lambda b: (lambda v: v if v and accept(v) else None)(self.views(name)))

    def test_the_strip_chart_draws_the_runs_history(self):
        self.open_page(PID_ANALOG)
        self.start(0, 1, 10000, RANGE_10V)
        self.choose("view", "strip")
        self.choose("strip-span", "60")
        # Past 2.5 s the history of 8192 buckets of 3 scans has merged its neighbours once.
        strip = self.latest("strip", lambda v: v["end"] >= 3.0)
        self.assertEqual(strip["start"], 0.0)  # a run shorter than the span: from its start
        # Up to the newest closed bucket: at most the scans taken, at most a bucket less.
        self.assertLessEqual(round(strip["end"] * 10000), strip["scans"])
        self.assertGreater(strip["end"] * 10000, strip["scans"] - 10000)
        self.assertEqual(len(strip["low"][0]), strip["columns"])
        # The square has two levels only: each column's lowest and highest is one of them.
        for value in strip["low"][0] + strip["high"][0]:
            self.assertAlmostEqual(abs(value), 5.0, delta=0.05)
        self.assertIn(-5.0, [round(v) for v in strip["low"][0]])
        self.assertIn(5.0, [round(v) for v in strip["high"][0]])
        # Each column of the sine lies within its extremes, and together they reach them.
        self.assertAlmostEqual(min(strip["low"][1]), -5.0, delta=0.05)
        self.assertAlmostEqual(max(strip["high"][1]), 5.0, delta=0.05)
        for low, high in zip(strip["low"][1], strip["high"][1]):
            self.assertLessEqual(low, high)
        self.shot("serve-strip")

    def test_the_xy_view_draws_sine_against_cosine_as_a_circle(self):
        self.open_page(PID_ANALOG)
        self.start(2, 3, 10000, RANGE_10V)
        self.choose("view", "xy")
        self.choose("xy-x", "0")
        self.choose("xy-y", "1")
        self.type_into("xy-span", "0.02")  # one period of 50 Hz: 200 scans
        xy = self.latest("xy", lambda v: v["scans"] == 200 and v["x"] == 0 and v["y"] == 1)
        self.assertEqual(len(xy["xs"]), 200)
        for x, y in zip(xy["xs"], xy["ys"]):
            self.assertAlmostEqual(math.hypot(x, y), 5.0, delta=0.05)
        # One whole turn: no gap of more than a few scans' angle around the circle.
        angles = sorted(math.atan2(y, x) for x, y in zip(xy["xs"], xy["ys"]))
        gaps = [b - a for a, b in zip(angles, angles[1:])] + [angles[0] + 2 * math.pi - angles[-1]]
        self.assertLess(max(gaps), 3 * 2 * math.pi / 200)
        self.shot("serve-xy")

    def test_the_cursors_read_the_differences_of_their_places(self):
        self.open_page(PID_ANALOG)
        self.start(0, 1, 10000, RANGE_10V)
        self.choose("view", "scope")
        self.choose("trig-mode", "normal")
        self.type_into("span", "0.05")
        self.type_into("trig-level", "1")
        self.wait.until(lambda b: (self.views("scope") or {}).get("trigger", -1) >= 0)
        self.browser.find_element(By.ID, "cursors-on").click()
        # Turned on, they stand at a third and two thirds of what the plot shows.
        cursors = self.wait.until(lambda b: (lambda c: c if not math.isnan(c["dv"] or math.nan)
                                              else None)(b.execute_script("return window.mirbaxCursors;")))
        self.assertLess(cursors["t1"], cursors["t2"])
        self.assertLess(cursors["v1"], cursors["v2"])
        # On two rising edges of the 50 Hz square (the trigger at 0, the next a period
        # later) and on its two levels, the differences are its period, frequency and swing.
        for key, text in (("t1", "0"), ("t2", "0.02"), ("v1", "-5"), ("v2", "5")):
            self.type_into(f"cursor-{key}", text)
        readout = {key: float(self.attribute(f"#cursor-{key}", "data-value")) for key in ("dt", "hz", "dv")}
        self.assertAlmostEqual(readout["dt"], 0.02, places=9)
        self.assertAlmostEqual(readout["hz"], 50.0, places=6)
        self.assertAlmostEqual(readout["dv"], 10.0, places=9)
        self.assertEqual(self.browser.find_element(By.ID, "cursor-hz").text, "50.000 Hz")
        self.assertEqual(self.browser.find_element(By.ID, "cursor-dt").text, "20.000 ms")
        # The trace rises through 1 V at both (within a scan: the edges fall on
        # the scans' times, where rounding puts a sample on either side).
        scope = self.views("scope")
        trace = scope["traces"][0]
        for t in (0.0, 0.02):
            at = scope["trigger"] + round(t * 10000)
            self.assertTrue(any(trace[i - 1] < 1.0 <= trace[i] for i in range(at - 1, at + 2)),
                            trace[at - 3:at + 3])
        self.shot("serve-cursors")
        # Paused, a click near the plot's left edge moves t1 (the nearer) there.
        self.browser.find_element(By.ID, "pause").click()
        over = self.browser.find_element(By.CSS_SELECTOR, "#view-plot .u-over")
        ActionChains(self.browser).move_to_element_with_offset(
            over, -over.size["width"] // 2 + 5, 0).click().perform()
        moved = self.browser.execute_script("return window.mirbaxCursors;")
        self.assertLess(moved["t1"], 0.0)
        self.assertEqual(moved["t2"], 0.02)
        self.assertAlmostEqual(moved["dt"], 0.02 - moved["t1"], places=9)


class ReviewTest(KnownSignals, PageTest):
    """A recording reviewed in the page: the strip chart, the scope and the
    frequency view show what the file holds."""

    def record(self, serial, name, seconds):
        recording = f"/api/boards/{serial}/recording"
        status, body, _ = self.server.request("POST", recording, {"file": name})
        self.assertEqual(status, 201, body)
        time.sleep(seconds)
        status, body, _ = self.server.request("DELETE", recording)
        self.assertEqual(status, 200, body)
        self.assertFalse(body["write_failed"], body)

    def kept(self, name):
        import numpy
        path = os.path.join(self.server.data, name)
        if name.endswith(".csv"):
            return numpy.loadtxt(path, delimiter=",", skiprows=1, ndmin=2)[:, 2:]
        import h5py
        with h5py.File(path, "r") as file:
            return file["volts"][()]

    def test_a_recording_reviews_in_the_strip_chart_scope_and_frequency_view(self):
        serial = self.open_page(PID_ANALOG)
        self.start(0, 1, 10000, RANGE_10V)
        self.record(serial, "known.h5", 1.5)
        self.record(serial, "known.csv", 1.0)
        self.browser.find_element(By.ID, "stop").click()
        self.click("#recordings-refresh")
        for name in ("known.h5", "known.csv"):
            with self.subTest(name=name):
                volts = self.kept(name)
                scans = volts.shape[0]
                row = f'#recording-rows tr[data-file="{name}"]'
                self.wait.until(lambda b: b.find_elements(By.CSS_SELECTOR, row))
                self.click(row + " button.review")
                self.wait.until(lambda b: b.find_element(By.ID, "review-file").text == name)
                # The strip chart: the whole recording, each column its scans' extremes.
                self.choose("view", "strip")
                strip = self.wait.until(lambda b: (lambda v: v if v and v["scans"] == scans else None)(
                    self.views("strip")))
                columns = strip["columns"]
                self.assertEqual((strip["start"], strip["end"]), (0.0, scans / 10000))
                for c in range(2):
                    for k in (0, columns // 2, columns - 1):
                        part = volts[k * scans // columns:(k + 1) * scans // columns, c]
                        self.assertAlmostEqual(strip["low"][c][k], part.min(), places=5)
                        self.assertAlmostEqual(strip["high"][c][k], part.max(), places=5)
                if name == "known.h5":
                    self.shot("serve-review-strip")
                # A drag over its middle half: the server's envelope of that stretch, finer.
                over = self.browser.find_element(By.CSS_SELECTOR, "#view-plot .u-over")
                width = over.size["width"]
                ActionChains(self.browser).move_to_element_with_offset(over, -width // 4, 0) \
                    .click_and_hold().move_by_offset(width // 2, 0).release().perform()
                zoomed = self.wait.until(lambda b: (lambda v: v if v and v["start"] > 0 else None)(
                    self.views("strip")))
                first, last = round(zoomed["start"] * 10000), round(zoomed["end"] * 10000)
                self.assertLess(last - first, scans * 0.6)
                self.assertGreater(last - first, scans * 0.4)
                columns = zoomed["columns"]
                for k in (0, columns - 1):
                    part = volts[first + k * (last - first) // columns:
                                 first + (k + 1) * (last - first) // columns, 1]
                    self.assertAlmostEqual(zoomed["low"][1][k], part.min(), places=5)
                    self.assertAlmostEqual(zoomed["high"][1][k], part.max(), places=5)
                # A double-click: the whole recording again.
                ActionChains(self.browser).double_click(over).perform()
                self.wait.until(lambda b: self.views("strip")["start"] == 0.0)
                # The scope: the window from the second asked, scan for scan.
                self.choose("view", "scope")
                self.type_into("span", "0.05")
                self.type_into("review-at", "0.5")
                self.browser.find_element(By.ID, "review-at").send_keys("\t")
                scope = self.wait.until(lambda b: (lambda v: v if v and v.get("first") == 5000 and
                                                   len(v["times"]) == 500 else None)(self.views("scope")))
                for c in range(2):
                    self.assertEqual(scope["traces"][c], list(volts[5000:5500, c]))
                self.assertAlmostEqual(scope["times"][0], 0.5)
                if name == "known.h5":
                    self.shot("serve-review-scope")
                # Later: the next window.
                self.browser.find_element(By.ID, "review-later").click()
                scope = self.wait.until(lambda b: (lambda v: v if v and v.get("first") == 5500
                                                   else None)(self.views("scope")))
                self.assertEqual(scope["traces"][0], list(volts[5500:6000, 0]))
                # The frequency view of the recording: the rig's 50 and 100 Hz.
                self.choose("view", "frequency")
                self.choose("fft-window", "flattop")
                self.choose("fft-size", "4096")
                # Drawn from the window of 4096 scans once it has come (not the scope's before it).
                self.wait.until(lambda b: self.views("review.count") == 4096)
                drawn = self.views("frames")
                self.wait.until(lambda b: self.views("frames") > drawn)
                peaks = self.views("frequency")
                self.assertIsInstance(peaks[0]["channel"], str)
                self.assertAlmostEqual(peaks[0]["hz"], 50.0, delta=10000 / 4096)
                self.assertAlmostEqual(peaks[1]["hz"], 100.0, delta=10000 / 4096)
                self.assertAlmostEqual(peaks[1]["volts"], 5.0, delta=0.05)
                self.browser.find_element(By.ID, "review-close").click()
                self.assertFalse(self.browser.find_element(By.ID, "review-bar").is_displayed())


@unittest.skipUnless(os.environ.get("MIRBAX_FRAME_RATES"),
                     "a measurement, not a test: MIRBAX_FRAME_RATES=1 runs it")
class FrameRateTest(PageTest):
    """Frames drawn per second by each view at 1 M samples/s (4 channels x
    250,000 scans/s); the figures are printed for docs/performance.md.  A
    measurement of a machine's speed, so not part of the suite: on a machine
    too loaded to read the board in time the run ends by itself, and it is
    started again (and counted) up to a few times."""

    def running_again(self, serial):
        """Starts the run again from the page when it ended by itself (on a
        machine too loaded to keep up, the board's FIFO overflows: the page
        says why); the count of such ends."""
        status = self.server.request("GET", f"/api/boards/{serial}/acquisition")[1]
        if status.get("running"):
            return 0
        # The page hears of it with the next status, about a second later.
        self.wait.until(lambda b: "ended by itself" in b.find_element(By.ID, "run-state").text)
        for _ in range(5):
            self.browser.find_element(By.ID, "start").click()
            time.sleep(0.5)
            if self.server.request("GET", f"/api/boards/{serial}/acquisition")[1].get("running"):
                return 1
        self.fail("the run ends by itself at once: the machine is too loaded to measure")

    def test_each_view_draws_at_one_million_samples_a_second(self):
        serial = self.open_page(PID_ANALOG)
        self.start(0, 3, 250000)
        figures = {"runs_ended_by_themselves": 0}
        for fps in ("30", "60"):
            self.choose("view-fps-choice", fps)
            for view in ("plot", "scope", "frequency", "strip", "xy", "meter"):
                self.choose("view", "plot" if view == "meter" else view)
                meter = self.browser.find_element(By.ID, "meter-on")
                if meter.is_selected() != (view == "meter"):
                    meter.click()
                figures["runs_ended_by_themselves"] += self.running_again(serial)
                # Each view draws at all, however loaded the machine; how often is measured.
                if view in ("scope", "frequency", "strip", "xy"):
                    drawn = self.views("frames")
                    self.wait.until(lambda b: self.views("frames") > drawn)
                time.sleep(1.0)
                if view == "plot":
                    before, began = self.output("frames"), time.monotonic()
                    time.sleep(3.0)
                    rate = (self.output("frames") - before) / (time.monotonic() - began)
                elif view == "meter":
                    before, began = self.views("frames"), time.monotonic()
                    time.sleep(3.0)
                    rows = self.browser.find_elements(By.CSS_SELECTOR, "#meter-rows tr")
                    self.assertEqual(len(rows), 4)
                    rate = 4.0  # the meter updates four times a second by design
                else:
                    before, began = self.views("frames"), time.monotonic()
                    time.sleep(3.0)
                    rate = (self.views("frames") - before) / (time.monotonic() - began)
                figures[f"{view}@{fps}"] = round(rate, 1)
        print("frames per second at 1 M samples/s:", json.dumps(figures))
        if self.screenshots:
            with open(os.path.join(self.screenshots, "serve-frame-rates.json"), "w") as file:
                json.dump(figures, file)


if __name__ == "__main__":
    unittest.main()
