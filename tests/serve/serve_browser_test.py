"""The page of mirbax serve in headless Chromium, on simulated boards and
loopback only: it lists the boards, its plot advances, a toggled digital
line reaches the board (its transfer log), an unplugged board greys out and
comes back.  Screenshots go to $MIRBAX_SCREENSHOTS when set."""

import os
import tempfile
import time
import unittest

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.common.exceptions import NoSuchElementException, StaleElementReferenceException
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

from serve_harness import Server

PID_ANALOG = 0x8040
PID_DIGITAL = 0x8001
WAIT_S = 30


def chromium(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                 "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--window-size=1280,1400",
                 f"--user-data-dir={profile}"]:
        options.add_argument(flag)
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


class BrowserTest(unittest.TestCase):
    def setUp(self):
        self.server = Server()
        self.addCleanup(self.server.close)
        self.profile = tempfile.TemporaryDirectory(prefix="mirbax-chromium-")
        self.addCleanup(self.profile.cleanup)
        self.browser = chromium(self.profile.name)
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
        self.click('#ports .direction[data-port="0"]')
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


if __name__ == "__main__":
    unittest.main()
