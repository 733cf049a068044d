#!/usr/bin/python3
"""A grid of 24 variants opened in headless Chromium, timed as a designer
sees it: from the page's navigation to the page saying every cell is drawn
(its root's data-ready), through the page's own requests and the browser's
own decoding of every picture. 4 devices x 2 directions x 3 instants (live,
30 s left, ended), each cell the four presentations. Each run opens the grid
on a document never drawn before; the page's own Performance entries say
what its requests took.

Usage: preview_grid.py OFFER_ACTIVITY_BINARY EXAMPLES_DIR [RUNS] [PIXELS_A_POINT]

Prints the median and the slowest of RUNS (default 10) and, for the median
run, the longest of the cells' requests. PIXELS_A_POINT (default 1) is the
display's: 2 for a laptop's, which has the page ask for pictures at scale 2.
"""
import base64
import json
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.parse

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.support.ui import WebDriverWait

DEVICES = ["iPhone 15 Pro", "iPhone SE", "iPhone 16 Pro Max", "iPad Air 13-inch"]


def main():
    binary, examples = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 10
    density = int(sys.argv[4]) if len(sys.argv) > 4 else 1
    work = tempfile.mkdtemp(prefix="offer-grid-")
    document = os.path.join(work, "state.json")
    shutil.copy(os.path.join(examples, "offer-state.json"), document)
    server = subprocess.Popen([binary, "serve", document, "--port", "0"], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True)
    url = re.search(r"http://127\.0\.0\.1:\d+/", server.stdout.readline()).group(0)
    vary = ";".join(["device:" + "|".join(urllib.parse.quote(d) for d in DEVICES), "layoutDirection:ltr|rtl",
                     "instant:live|30s|ended"])
    options = webdriver.ChromeOptions()
    for flag in ["--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--disable-gpu", "--window-size=1440,900",
                 f"--force-device-scale-factor={density}"]:
        options.add_argument(flag)
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    times, slowest = [], []
    try:
        for run in range(runs + 1):
            # A copy the server has never drawn: the percent figure of this run.
            with open(os.path.join(examples, "offer-state.json"), encoding="utf-8") as source:
                state = json.load(source)
            state["percentOffText"] = f"{11 + run}% OFF"
            doc = json.dumps(state, indent=2)
            encoded = base64.urlsafe_b64encode(doc.encode()).decode().rstrip("=")
            target = f"{url}?vary={urllib.parse.quote(vary, safe=':|;%')}&rowsBy=device&at=2026-12-16T15:05:00Z&doc={encoded}"
            driver.get("about:blank")
            start = time.perf_counter()
            driver.get(target)
            WebDriverWait(driver, 30, poll_frequency=0.005).until(
                lambda d: d.execute_script("return document.documentElement.dataset.ready") == "true")
            elapsed = (time.perf_counter() - start) * 1000
            cells = driver.execute_script("return cells.length")
            assert cells == 24, cells
            longest = driver.execute_script(
                "return Math.max(...performance.getEntriesByType('resource').filter((e) => e.name.endsWith('/api/render'))"
                ".map((e) => e.duration))")
            if run > 0:  # the first opens the browser's caches and the server's fonts
                times.append(elapsed)
                slowest.append(longest)
    finally:
        driver.quit()
        server.send_signal(signal.SIGTERM)
        server.wait(timeout=10)
        shutil.rmtree(work, ignore_errors=True)
    order = sorted(range(len(times)), key=lambda i: times[i])
    median = order[len(order) // 2]
    print(f"24-cell grid at {density} px/pt, navigation to every cell drawn: median {statistics.median(times):.0f} ms, "
          f"slowest {max(times):.0f} ms over {len(times)} runs; the median run's longest cell request "
          f"{slowest[median]:.0f} ms")


if __name__ == "__main__":
    sys.exit(main())
