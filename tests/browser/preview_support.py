"""What the preview page's browser tests share: `offer-activity serve` on a
copy of a document in a folder of the test's own, ended by its process id;
a headless Chromium at a given size; waiting for the page to say it has
drawn; screenshots kept as artifacts; and the axe-core audit.
"""
import os
import re
import shutil
import signal
import subprocess
import tempfile

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.support.ui import WebDriverWait

PHONE = (390, 844)
DESKTOP = (1440, 900)


class Served:
    """The preview serving a copy of `document`, with `extra` arguments."""

    def __init__(self, args, document, extra=()):
        self.args = args
        self.workdir = tempfile.mkdtemp(prefix="offer-preview-")
        self.path = os.path.join(self.workdir, os.path.basename(document))
        shutil.copy(document, self.path)
        self.extra = list(extra)
        self.server = None
        self.url = None

    def __enter__(self):
        self.server = subprocess.Popen([self.args.binary, "serve", self.path, "--port", "0", *self.extra],
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = self.server.stdout.readline()
        match = re.search(r"http://127\.0\.0\.1:(\d+)/", line)
        if not match:
            self.server.kill()
            raise AssertionError(f"the server printed no address: {line!r} {self.server.stderr.read()!r}")
        self.url = match.group(0)
        return self

    def __exit__(self, kind, value, trace):
        try:
            if self.server.poll() is None:
                self.server.send_signal(signal.SIGTERM)
            try:
                status = self.server.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.server.kill()
                self.server.wait()
                raise AssertionError("the server did not stop on SIGTERM")
            self.stderr = self.server.stderr.read()
            if kind is None:
                assert status == 0, f"the server ended with {status}: {self.stderr}"
        finally:
            shutil.rmtree(self.workdir, ignore_errors=True)


def browser(args, size=DESKTOP, dark=False):
    options = webdriver.ChromeOptions()
    options.binary_location = args.chromium
    for flag in ["--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--disable-gpu",
                 f"--window-size={size[0]},{size[1]}", "--hide-scrollbars"]:
        options.add_argument(flag)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = webdriver.Chrome(service=Service(args.chromedriver), options=options)
    driver.set_page_load_timeout(30)
    # The window's inner size is the viewport a phone or a desktop gives.
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": size[0], "height": size[1], "deviceScaleFactor": 1, "mobile": False})
    if dark:
        driver.execute_cdp_cmd("Emulation.setEmulatedMedia",
                               {"features": [{"name": "prefers-color-scheme", "value": "dark"}]})
    return driver


def wait(driver, timeout=20):
    return WebDriverWait(driver, timeout, poll_frequency=0.05)


def ready(driver, timeout=20):
    """Waits until the page says every cell is drawn."""
    wait(driver, timeout).until(lambda d: d.execute_script("return document.documentElement.dataset.ready") == "true")


def after(driver, action, timeout=20):
    """Does `action` and waits for the page to have drawn what it changed."""
    driver.execute_script("document.documentElement.dataset.ready = 'pending';")
    action()
    ready(driver, timeout)


def click(driver, element):
    """Clicks an element brought to the middle of the window, clear of the sticky bar."""
    driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", element)
    element.click()


def open_page(driver, url, timeout=20):
    driver.get(url)
    ready(driver, timeout)


def no_horizontal_scroll(driver):
    inner, scroll = driver.execute_script(
        "return [window.innerWidth, document.documentElement.scrollWidth]")
    assert scroll <= inner, f"the page scrolls sideways: {scroll} px wide in a {inner} px window"


def screenshot(driver, args, name):
    os.makedirs(args.artifacts, exist_ok=True)
    path = os.path.join(args.artifacts, f"preview-{name}.png")
    driver.save_screenshot(path)
    return path


def severe_logs(driver, allowed=("status of 422",)):
    return [entry["message"] for entry in driver.get_log("browser")
            if entry["level"] == "SEVERE" and not any(a in entry["message"] for a in allowed)]


def axe(driver, args, context="document"):
    """The audit's violations of WCAG level A and AA, as (rule, nodes)."""
    script = os.path.join(args.tools, "node_modules", "axe-core", "axe.min.js")
    with open(script, encoding="utf-8") as source:
        driver.execute_script(source.read())
    result = driver.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "axe.run(" + context + ", {runOnly: {type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa']},"
        " resultTypes: ['violations']})"
        ".then((r) => done(r.violations.map((v) => [v.id, v.impact, v.nodes.slice(0, 3).map((n) => n.target.join(' ') + ': ' + n.failureSummary)])))"
        ".catch((e) => done([['axe failed', String(e), []]]));")
    return result


def add_arguments(parser):
    parser.add_argument("--binary", required=True)
    parser.add_argument("--examples", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--tools", required=True, help="tests/tools, where npm installed axe-core")
    parser.add_argument("--chromium", default="/usr/bin/chromium")
    parser.add_argument("--chromedriver", default="/usr/bin/chromedriver")
