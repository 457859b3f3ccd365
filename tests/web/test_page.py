#!/usr/bin/env python3
"""The page in a real browser (Debian's chromium, headless, driven by Selenium): calculate() and the
downloads give marvolen-cli's bytes for requests of every scan, refusals show the program's own
messages by their fields, Cancel keeps the data set reached, the address reproduces a calculation,
the page works from the keyboard alone, and screenshots at desktop and phone widths.

usage: test_page.py MARVOLEN_CLI SITE_DIR [SCREENSHOT_DIR]
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

CLI = SITE = SHOTS = None
HERE = Path(__file__).resolve().parent

# Requests of every scan, with the command line each stands for.
REQUESTS = [
    {"scan": "regular", "formula": "C6H12O6", "charge": 1, "components": "0:3"},
    {"scan": "regular", "formula": "C6H12O6", "ion": "[M+Na]+", "stop-fa": "0.99999"},
    {"scan": "regular", "peptide": "LCmPEPTCK", "mods": "carbamidomethyl", "ion": "[M+2H]2+", "components": "0:1"},
    {"scan": "regular", "formula": "[13C:0.99]6H12O6", "notation": "extended", "components": "0:2"},
    {"scan": "regular", "formula": "C10Jx2", "user-element": "Jx=34.5,2:0.25"},
    {"scan": "regular", "formula": "C254H377N65O75S6", "stop-fa": "0.99999"},
    {"scan": "precursor", "formula": "C6H12O6", "product": "C6H10O5"},
    {"scan": "neutral-loss", "formula": "C6H12O6", "product": "C6H10O5", "components": "0:2", "charge": -1,
     "product-charge": -1},
    {"scan": "product", "formula": "Cl2", "product": "Cl", "max-precursor-peak": 4},
    {"scan": "msn", "formula": "C6H12O6", "steps": 3, "precursor-peak": 2, "product": "C5H10O5",
     "product1-peak": 1, "product2": "C4H8O4", "components": "0:1"},
]


def command_line(request, *output):
    args = [request.get("scan", "regular")]
    for k, v in request.items():
        if k not in ("scan", "formula"):
            args += ["--" + k, str(v)]
    args += ["--no-progress", *output]
    if "formula" in request:
        args += ["--", request["formula"]]
    return args


def cli(request, *output):
    return subprocess.run([CLI] + command_line(request, *output), capture_output=True)


class Page(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = subprocess.Popen([sys.executable, str(HERE.parent.parent / "web" / "serve.py"), SITE, "0"],
                                      stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        cls.addClassCleanup(cls.server.wait)
        cls.addClassCleanup(cls.server.terminate)
        line = cls.server.stdout.readline()
        cls.url = line.split(" on ")[1].split()[0]
        cls.profile = tempfile.mkdtemp(prefix="marvolen-chromium-")
        cls.downloads = tempfile.mkdtemp(prefix="marvolen-downloads-")
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for a in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
                  "--disable-component-update", "--no-first-run", "--disable-sync", "--disable-dev-shm-usage",
                  "--user-data-dir=" + cls.profile, "--window-size=1280,800", "--lang=en-US"):
            options.add_argument(a)
        options.add_experimental_option("prefs", {"download.default_directory": cls.downloads,
                                                  "download.prompt_for_download": False,
                                                  "profile.default_content_setting_values.automatic_downloads": 1})
        cls.driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        cls.driver.set_script_timeout(120)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        shutil.rmtree(cls.profile, ignore_errors=True)
        shutil.rmtree(cls.downloads, ignore_errors=True)

    # --- helpers ---

    def open(self, query=""):
        self.driver.get(self.url + query)
        WebDriverWait(self.driver, 30).until(lambda d: d.execute_script("return !!window.marvolen"))

    def api(self, call, *args):
        """Runs window.marvolen.<call>(...) and answers {ok, value} or {ok: false, message}."""
        return self.driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "window.marvolen[arguments[0]](...arguments[1]).then(v => done({ok: true, value: v}),"
            " e => done({ok: false, message: e.message, option: e.option}));", call, list(args))

    def wait_idle(self):
        WebDriverWait(self.driver, 120).until(
            lambda d: d.execute_script("return !document.getElementById('calculate').disabled"))

    def text(self, element_id):
        return self.driver.find_element(By.ID, element_id).text

    def fill(self, request):
        d = self.driver
        d.execute_script("document.getElementById('f-scan').value = arguments[0];"
                         "document.getElementById('f-scan').dispatchEvent(new Event('change'));",
                         request.get("scan", "regular"))
        d.execute_script("for (const e of document.querySelectorAll('#request input, #request select:not(#f-scan)'))"
                         " e.value = '';")
        for k, v in request.items():
            if k == "scan":
                continue
            el = d.find_element(By.NAME, k)
            if el.tag_name == "select":
                d.execute_script("arguments[0].value = arguments[1]", el, str(v))
            else:
                el.send_keys(str(v))

    def submit(self):
        self.driver.find_element(By.NAME, "formula").send_keys(Keys.ENTER)
        self.wait_idle()

    def download(self, kind, name):
        for f in Path(self.downloads).iterdir():
            f.unlink()
        self.driver.find_element(By.CSS_SELECTOR, '[data-download="%s"]' % kind).click()
        path = Path(self.downloads) / name
        # The file is whole once chromium has renamed its partial download away.
        WebDriverWait(self.driver, 30).until(
            lambda d: path.exists() and path.stat().st_size > 0 and not any(Path(self.downloads).glob("*.crdownload")))
        return path.read_bytes()

    # --- tests ---

    def test_calculate_and_downloads_give_the_command_lines_bytes(self):
        self.open()
        for request in REQUESTS:
            with self.subTest(request=request):
                want = cli(request, "--format", "json")
                self.assertEqual(want.returncode, 0, want.stderr)
                got = self.api("calculate", request)
                self.assertTrue(got["ok"], got)
                self.assertEqual(got["value"], json.loads(want.stdout))
                for fmt, output in (("json", ("--format", "json")), ("tsv", ("--format", "tsv")), ("data", ()),
                                    ("listing", ("--format", "listing"))):
                    text = self.api("run", request, fmt)
                    self.assertEqual(text["value"].encode(), cli(request, *output).stdout, fmt)
                # The page's own downloads of the same request.
                self.fill(request)
                self.submit()
                self.assertEqual(self.text("e-other"), "")
                self.assertEqual(self.download("data", "MVSet1.txt"), cli(request).stdout)
                self.assertEqual(self.download("tsv", "MVSet1.tsv"), cli(request, "--format", "tsv").stdout)
                self.assertEqual(self.download("json", "MVSet1.json"), cli(request, "--format", "json").stdout)
                if "components" in request:
                    self.assertEqual(self.download("spectrum", "MVSet1-spectrum.txt"),
                                     cli(request, "--spectrum", "unit").stdout)

    def test_plot_downloads_are_pictures_of_the_profile(self):
        self.open("?formula=C6H12O6&components=0:3&resolution=5000")
        self.wait_idle()
        svg = self.download("svg", "MVSet1.svg").decode()
        self.assertIn("<svg", svg)
        self.assertIn("resolution 5000", svg)
        self.assertIn("<path d=\"M", svg)
        png = self.download("png", "MVSet1.png")
        self.assertEqual(png[:8], b"\x89PNG\r\n\x1a\n")

    def test_refusals_show_the_programs_message_by_the_field(self):
        self.open()
        cases = [
            ({"formula": "Xx"}, "e-formula"),
            ({"formula": "C6H12O6", "stop-fa": "2"}, "e-stop-fa"),
            ({"formula": "C6H12O6", "charge": "0"}, "e-charge"),
            ({"formula": "(CH2", "notation": "extended"}, "e-formula"),
            ({"scan": "product", "formula": "C6H12O6", "product": "C7H12O6"}, "e-product"),
            ({"formula": "C6H12O6", "components": "3"}, "e-components"),
        ]
        for request, box in cases:
            with self.subTest(request=request):
                want = cli(request)
                self.assertEqual(want.returncode, 2)
                message = want.stderr.decode().rstrip("\n")
                got = self.api("calculate", request)
                self.assertFalse(got["ok"])
                self.assertEqual(got["message"], message)
                self.fill(request)
                self.submit()
                shown = [e.get_attribute("id") for e in self.driver.find_elements(By.CSS_SELECTOR, ".error")
                         if e.get_attribute("textContent")]
                self.assertEqual(len(shown), 1, shown)
                if box:
                    self.assertEqual(shown[0], box)
                self.assertEqual(self.driver.find_element(By.ID, shown[0]).get_attribute("textContent"), message)
        # A member that asks for another output is refused by calculate itself.
        got = self.api("calculate", {"formula": "C6H12O6", "format": "tsv"})
        self.assertFalse(got["ok"])
        self.assertIn("'format' is not a member", got["message"])

    def test_cancel_keeps_the_data_set_reached(self):
        self.open()
        self.assertTrue(self.driver.execute_script("return self.crossOriginIsolated"))
        self.fill({"formula": "C254H377N65O75S6", "stop-fa": "0.99999"})
        self.assertTrue(self.driver.execute_script("return window.marvolen.park()"))
        self.driver.find_element(By.NAME, "formula").send_keys(Keys.ENTER)
        # Parked at the first cancel poll, before the first level is added up.
        WebDriverWait(self.driver, 30).until(lambda d: "(parked)" in d.find_element(By.ID, "progress").text)
        self.driver.find_element(By.ID, "cancel").click()
        self.driver.execute_script("window.marvolen.release()")
        self.wait_idle()
        self.assertIn("cancelled", self.text("summary"))
        data = json.loads(self.download("json", "MVSet1.json"))
        self.assertTrue(data["cancelled"])
        self.assertLess(data["totals"]["ion"], 0.99999)
        # The file and the TSV hold the same partial data set as the JSON.
        tsv = self.download("tsv", "MVSet1.tsv").decode().splitlines()
        self.assertEqual(len(tsv) - 1, len(data["tables"][0]["peaks"]))
        # The next calculation runs to its end.
        self.fill({"formula": "C6H12O6"})
        self.submit()
        self.assertNotIn("cancelled", self.text("summary"))

    def test_address_reproduces_the_calculation(self):
        self.open()
        request = {"scan": "neutral-loss", "formula": "C6H12O6", "product": "C6H10O5", "components": "0:2",
                   "stop-fa": "0.999"}
        self.fill(request)
        self.submit()
        self.driver.find_element(By.ID, "resolution").send_keys("3000" + Keys.ENTER)
        WebDriverWait(self.driver, 30).until(lambda d: "resolution=3000" in d.current_url)
        self.driver.find_element(By.ID, "zoom-in").click()
        address = self.driver.current_url
        tables = self.text("tables")
        self.open("")  # a fresh page, then the copied address
        self.driver.get(address)
        self.wait_idle()
        WebDriverWait(self.driver, 30).until(lambda d: d.find_element(By.ID, "tables").text)
        self.assertEqual(self.text("tables"), tables)
        self.assertEqual(self.driver.current_url, address)
        for k, v in request.items():
            self.assertEqual(self.driver.find_element(By.NAME, k).get_attribute("value"), v)
        self.assertEqual(self.driver.find_element(By.ID, "resolution").get_attribute("value"), "3000")

    def test_keyboard_alone(self):
        self.open()
        active = lambda: self.driver.switch_to.active_element
        self.assertEqual(active().get_attribute("name"), "formula")  # focused on opening
        active().send_keys("C6H12O6")
        # Tab to the charge field through the notation, adduct, peptide and modification fields.
        while active().get_attribute("name") != "charge":
            active().send_keys(Keys.TAB)
        active().send_keys("2")
        while active().get_attribute("name") != "components":
            active().send_keys(Keys.TAB)
        active().send_keys("0:2" + Keys.ENTER)
        self.wait_idle()
        want = json.loads(cli({"formula": "C6H12O6", "charge": "2", "components": "0:2"}, "--format", "json").stdout)
        first_mz = "%.2f" % want["tables"][0]["peaks"][0]["mz"]
        self.assertIn(first_mz, self.text("tables"))
        # The plot zooms and pans from the keyboard; the view goes into the address.
        plot = self.driver.find_element(By.ID, "plot")
        self.driver.execute_script("arguments[0].focus()", plot)
        active().send_keys("+")
        self.assertIn("view=", self.driver.current_url)
        before = self.driver.current_url
        active().send_keys(Keys.ARROW_RIGHT)
        self.assertNotEqual(self.driver.current_url, before)
        active().send_keys("0")
        self.assertNotIn("view=", self.driver.current_url)

    def test_screenshots_at_desktop_and_phone_width(self):
        for width, height in ((1280, 800), (390, 844)):
            self.driver.set_window_size(width, height)
            self.open("?formula=C6H12O6&components=0:2&resolution=5000")
            self.wait_idle()
            inner = self.driver.execute_script("return window.innerWidth")
            scroll = self.driver.execute_script("return document.documentElement.scrollWidth")
            self.assertLessEqual(scroll, inner, "the page is wider than the screen at %d px" % width)
            if SHOTS:
                Path(SHOTS).mkdir(parents=True, exist_ok=True)
                self.driver.save_screenshot(str(Path(SHOTS) / ("page-%dx%d.png" % (width, height))))
                self.driver.execute_script("document.getElementById('summary').scrollIntoView()")
                self.driver.save_screenshot(str(Path(SHOTS) / ("results-%dx%d.png" % (width, height))))
                self.driver.execute_script("document.getElementById('plot-section').scrollIntoView()")
                self.driver.save_screenshot(str(Path(SHOTS) / ("plot-%dx%d.png" % (width, height))))
        self.driver.set_window_size(1280, 800)


if __name__ == "__main__":
    CLI, SITE = sys.argv[1], sys.argv[2]
    SHOTS = sys.argv[3] if len(sys.argv) > 3 else None
    unittest.main(argv=[sys.argv[0], "-v"])
