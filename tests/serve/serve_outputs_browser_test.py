"""The output panels of mirbax serve's page in headless Chromium, on the
default simulated rig and loopback only: each form's change reaches the
board (its simulated DACs, its counters' status, its digital lines) and the
page shows what the server reads back.  Screenshots of the panels go to
$MIRBAX_SCREENSHOTS when set."""

import os
import tempfile
import unittest

from selenium.webdriver.common.by import By

from serve_browser_test import PageTest

PID_DAC = 0x4001      # 8 waveform DACs, 12-bit, 0-5 V as the page starts
PID_DIGITAL = 0x8001  # 4 ports with a direction each, 3 counter blocks


def counts_of(volts, low=0.0, high=5.0, limit=4096):
    return round((volts - low) / (high - low) * (limit - 1))


class OutputsTest(PageTest):
    def shot_of(self, name, element_id):
        if self.screenshots:
            self.browser.find_element(By.ID, element_id).screenshot(
                os.path.join(self.screenshots, name + ".png"))

    def text(self, css):
        return self.browser.find_element(By.CSS_SELECTOR, css).text

    def dac(self, serial):
        """What the simulated board's DACs output now (its control API)."""
        status, body, _ = self.server.request("GET", f"/api/sim/{serial}/outputs")
        self.assertEqual(status, 200, body)
        return body["dac"]

    def test_analog_levels_and_waveforms_read_back_what_the_board_holds(self):
        serial = self.open_page(PID_DAC)
        self.wait.until(lambda b: b.find_elements(By.ID, "dac-volts-2"))
        self.type_into("dac-volts-2", "1.25")
        self.click('#dac-rows .dac-set[data-channel="2"]')
        row = '#dac-rows tr[data-channel="2"]'
        self.wait.until(lambda b: self.text(row + " .counts") == str(counts_of(1.25)))
        self.assertEqual(self.dac(serial)[2], counts_of(1.25))
        self.assertEqual(self.text(row + " .holds"), "1.2503 V")

        # A sine on channel 1; channel 0 below it holds its level (none set: 0 V).
        self.choose("wave-shape", "sine")
        for field, value in [("wave-channel", 1), ("wave-hz", 100), ("wave-amplitude", 2),
                             ("wave-offset", 2.5), ("wave-rate", 10000), ("wave-cycles", 3)]:
            self.type_into(field, str(value))
        self.browser.find_element(By.CSS_SELECTOR, '#wave-form button[type="submit"]').click()
        self.wait.until(lambda b: b.find_element(By.ID, "wave-state").text.endswith("- played"))
        state = self.browser.find_element(By.ID, "wave-state").text
        self.assertIn("sine, 100 Hz, 2 V amplitude, 2.5 V offset on channel 1", state)
        self.assertIn("300 points (3 cycles) at 10000 points/s asked, 10000 made", state)
        # The last point of a whole number of cycles of a sine is the one before its start.
        row1 = '#dac-rows tr[data-channel="1"]'
        self.wait.until(lambda b: self.text(row1 + " .counts") != "-")
        held = int(self.text(row1 + " .counts"))
        self.assertEqual(self.dac(serial)[1], held)
        self.assertAlmostEqual(held, counts_of(2.5 - 2 * 0.0628), delta=2)
        self.shot_of("serve-outputs-analog", "outputs")

        # A file of samples in volts, played once on channel 0.
        with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as file:
            file.write("0\n1.5, 3\n4.5\n")
        self.addCleanup(os.remove, file.name)
        self.choose("wave-shape", "samples")
        self.browser.find_element(By.ID, "wave-file").send_keys(file.name)
        self.type_into("wave-channel", "0")
        self.type_into("wave-cycles", "1")
        self.browser.find_element(By.CSS_SELECTOR, '#wave-form button[type="submit"]').click()
        self.wait.until(lambda b: "samples from a file on channel 0: 4 points" in
                        b.find_element(By.ID, "wave-state").text)
        row0 = '#dac-rows tr[data-channel="0"]'
        self.wait.until(lambda b: self.text(row0 + " .counts") == str(counts_of(4.5)))
        self.assertEqual(self.dac(serial)[0], counts_of(4.5))

        # The same samples repeated until Stop: the cycles do not apply meanwhile.
        self.click("#wave-repeat")
        self.assertFalse(self.browser.find_element(By.ID, "wave-cycles").is_enabled())
        self.browser.find_element(By.CSS_SELECTOR, '#wave-form button[type="submit"]').click()
        self.wait.until(lambda b: b.find_element(By.ID, "wave-state").text.endswith("- playing"))
        self.assertIn("samples from a file on channel 0: 4 points a cycle, repeated until stopped",
                      self.browser.find_element(By.ID, "wave-state").text)
        self.click("#wave-stop")
        self.wait.until(lambda b: b.find_element(By.ID, "wave-state").text.endswith("- stopped"))
        self.click("#wave-repeat")
        self.assertTrue(self.browser.find_element(By.ID, "wave-cycles").is_enabled())

        # A level beyond the span is refused in words, and nothing changes.
        self.type_into("dac-volts-2", "7")
        self.click('#dac-rows .dac-set[data-channel="2"]')
        self.wait.until(lambda b: "within the span 0 to 5 V" in b.find_element(By.ID, "error").text)
        self.assertEqual(self.dac(serial)[2], counts_of(1.25))

    def test_digital_lines_show_their_direction_and_read_back(self):
        serial = self.open_page(PID_DIGITAL)
        line9 = '#ports .line[data-line="9"]'
        self.wait.until(lambda b: self.text(line9) == "9 in")
        self.click('#ports .direction[data-bit="1"]')  # port 1: lines 8-15 become outputs
        for line in range(8, 16):
            self.wait.until(lambda b: self.text(f'#ports .line[data-line="{line}"]') == f"{line} out")
        self.assertEqual(self.text('#ports .line[data-line="7"]'), "7 in")
        self.assertEqual(self.browser.find_element(By.ID, "direction-source").text,
                         "read from the board")
        was = self.attribute(line9, "aria-pressed")
        self.click(line9)
        self.wait.until(lambda b: self.attribute(line9, "aria-pressed") != was)
        status, body, _ = self.server.request("GET", f"/api/boards/{serial}/digital")
        self.assertEqual(status, 200, body)
        self.assertEqual(body["direction"]["outputs"], [False, True, False, False])
        self.assertEqual(bool(body["bytes"][1] & 0x02), was == "false")
        self.assertIn("output", self.attribute(line9, "aria-label"))
        self.shot_of("serve-outputs-digital", "digital")

    def test_counter_forms_read_back_what_the_board_holds(self):
        serial = self.open_page(PID_DIGITAL)
        self.wait.until(lambda b: len(b.find_elements(By.CSS_SELECTOR, "#counter-rows tr")) == 9)
        self.type_into("ctr-block", "2")
        self.choose("ctr-counter", "0")
        self.choose("ctr-mode", "4")
        self.type_into("ctr-load", "500")
        self.browser.find_element(By.CSS_SELECTOR, '#counter-form button[type="submit"]').click()
        row = '#counter-rows tr[data-counter="2-0"]'
        self.wait.until(lambda b: self.text(row + ' td[data-field="mode"]') == "4")
        self.assertEqual(self.text(row + ' td[data-field="load"]'), "500")
        self.type_into("freq-block", "1")
        self.type_into("freq-hz", "1000")
        self.browser.find_element(By.CSS_SELECTOR, '#frequency-form button[type="submit"]').click()
        self.wait.until(lambda b: "block 1: 1000 Hz made (1000 Hz asked)" in
                        b.find_element(By.ID, "frequencies").text)
        # The board's own counters tell their modes (the 8254's status).
        status, body, _ = self.server.request("GET", f"/api/boards/{serial}/counters")
        self.assertEqual(status, 200, body)
        modes = {(c["block"], c["counter"]): c["mode"] for c in body["counters"]}
        self.assertEqual((modes[(2, 0)], modes[(1, 1)], modes[(1, 2)]), (4, 2, 3))
        self.assertEqual(self.text('#counter-rows tr[data-counter="1-2"] td[data-field="mode"]'), "3")
        self.shot_of("serve-outputs-counters", "counters")


if __name__ == "__main__":
    unittest.main()
