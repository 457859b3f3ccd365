#!/usr/bin/env python3
"""The page's figures in headless chromium: the time from opening the page to its first result, the
66 kDa protein's Regular scan through window.marvolen.calculate (median of repeated runs, as the
page sees it and inside the worker), a small ion's for comparison, the native program's for the
same scan, and the size of the site's files. Build the site first (scripts/web.sh).

usage: /usr/bin/python3 bench/bench_web.py [SITE_DIR] [MARVOLEN_CLI]
"""
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.support.ui import WebDriverWait

ROOT = Path(__file__).resolve().parent.parent
PROTEIN = "C2934H4615N781O897S39"
RUNS = 15


def main():
    site = sys.argv[1] if len(sys.argv) > 1 else str(ROOT / "build-web" / "site")
    cli = sys.argv[2] if len(sys.argv) > 2 else str(ROOT / "build" / "cli" / "marvolen-cli")
    files = sorted(Path(site).iterdir())
    print("site: %d files, %d bytes (%s)" % (len(files), sum(f.stat().st_size for f in files),
                                             ", ".join("%s %d" % (f.name, f.stat().st_size) for f in files)))
    server = subprocess.Popen([sys.executable, str(ROOT / "web" / "serve.py"), site, "0"], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True)
    profile = tempfile.mkdtemp(prefix="marvolen-bench-")
    driver = None
    try:
        url = server.stdout.readline().split(" on ")[1].split()[0]
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for a in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
                  "--disable-component-update", "--no-first-run", "--disable-sync", "--user-data-dir=" + profile):
            options.add_argument(a)
        driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        driver.set_script_timeout(300)

        first = []
        for _ in range(5):
            driver.get(url + "?formula=C6H12O6")
            WebDriverWait(driver, 60).until(lambda d: d.execute_script("return window.marvolen && window.marvolen.firstResultAt"))
            first.append(driver.execute_script("return window.marvolen.firstResultAt"))
        print("opening the page to its first result: median %.0f ms (%s)" % (statistics.median(first),
                                                                             ", ".join("%.0f" % v for v in first)))

        def timed(formula, fmt):
            page, worker = [], []
            for _ in range(RUNS):
                t = driver.execute_async_script(
                    "const done = arguments[2];"
                    "const call = arguments[1] === 'json' ? window.marvolen.calculate({formula: arguments[0]})"
                    " : window.marvolen.run({formula: arguments[0]}, arguments[1]);"
                    "call.then(() => done(window.marvolen.lastTiming));", formula, fmt)
                page.append(t["page"])
                worker.append(t["worker"])
            return statistics.median(page), statistics.median(worker)

        # JSON carries the peaks' centroids, whose passes the data-set file does without.
        for formula in ("C6H12O6", PROTEIN):
            for fmt, what in (("json", "calculate, JSON"), ("data", "run, data-set file")):
                page, worker = timed(formula, fmt)
                print("%s Regular (%s, %d runs): median %.1f ms in the page, %.1f ms in the worker" % (
                    formula, what, RUNS, page, worker))
        if Path(cli).exists():
            native = []
            for _ in range(RUNS):
                t0 = time.perf_counter()
                subprocess.run([cli, "regular", PROTEIN, "--format", "json"], capture_output=True, check=True)
                native.append((time.perf_counter() - t0) * 1000)
            print("%s Regular (JSON) by the native marvolen-cli, process included: median %.1f ms" % (
                PROTEIN, statistics.median(native)))
    finally:
        if driver:
            driver.quit()
        server.terminate()
        server.wait()
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    main()
