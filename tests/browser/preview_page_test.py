"""The preview page in a real, headless Chromium.

Starts `offer-activity serve` on a free port with a copy of a scenario that
has a stale date, then: all four presentations are drawn; moving the clock
past endsAt turns the lock screen's text alternative to "Offer ended"; a
field of the wrong type in the editor is reported with its key path and code
while the pictures stay; rewriting the file makes the page follow at the
same instant. A screenshot is kept as an artifact. The server is ended by
its process id whatever happens.
"""
import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

SLUGS = ["lock-screen", "expanded", "compact", "minimal"]


def start_server(binary, document):
    server = subprocess.Popen([binary, "serve", document, "--port", "0"], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True)
    line = server.stdout.readline()
    match = re.search(r"http://127\.0\.0\.1:(\d+)/", line)
    if not match:
        server.kill()
        raise AssertionError(f"the server printed no address: {line!r} {server.stderr.read()!r}")
    return server, match.group(0)


# Each read is one script: the page replaces its pictures with every frame, so
# an element found in one call may be gone by the next.
def alt(driver, slug):
    return driver.execute_script(
        "const img = document.querySelector(`figure[data-presentation=\"${arguments[0]}\"] img`);"
        "return img ? img.alt : '';", slug)


def set_editor(driver, text):
    driver.execute_script(
        "const e = document.getElementById('editor'); e.value = arguments[0];"
        "e.dispatchEvent(new Event('input', {bubbles: true}));", text)


def move_slider(driver, unix):
    driver.execute_script(
        "const s = document.getElementById('slider'); s.value = arguments[0];"
        "s.dispatchEvent(new Event('input', {bubbles: true}));", unix)


def run(args, workdir):
    document = os.path.join(workdir, "scenario.json")
    shutil.copy(os.path.join(args.examples, "scenario-ends-cleanly.json"), document)
    original = open(document, encoding="utf-8").read()

    server, url = start_server(args.binary, document)
    driver = None
    try:
        options = webdriver.ChromeOptions()
        options.binary_location = args.chromium
        for flag in ["--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--disable-gpu",
                     "--window-size=1600,1200", f"--user-data-dir={os.path.join(workdir, 'profile')}"]:
            options.add_argument(flag)
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        driver = webdriver.Chrome(service=Service(args.chromedriver), options=options)
        driver.set_page_load_timeout(30)
        wait = WebDriverWait(driver, 15, poll_frequency=0.1)
        driver.get(url)

        # Every presentation drawn, each with the texts it draws as its alternative.
        def all_drawn(d):
            return d.execute_script(
                "return arguments[0].every((slug) => {"
                "  const img = document.querySelector(`figure[data-presentation=\"${slug}\"] img`);"
                "  return img && img.complete && img.naturalWidth > 0; });", SLUGS)
        wait.until(all_drawn)
        assert "Offer ended" not in alt(driver, "lock-screen"), alt(driver, "lock-screen")
        assert "%" in alt(driver, "minimal"), alt(driver, "minimal")

        # Past endsAt (2026-12-16T17:00:00Z, also the stale date) the lock screen reads "Offer ended".
        move_slider(driver, 1797440400 + 120)
        wait.until(lambda d: "Offer ended" in alt(d, "lock-screen"))
        assert driver.find_element(By.ID, "instant").text == "2026-12-16T17:02:00Z"

        # A field of the wrong type: its key path and code beside the editor; the pictures stay.
        set_editor(driver, original.replace('"endsAt": 819133200', '"endsAt": "soon"', 1))
        error = wait.until(lambda d: d.execute_script("return document.getElementById('editor-error').textContent") or None)
        assert "/start/content-state/endsAt" in error and "payload.typeMismatch" in error, error
        assert "Offer ended" in alt(driver, "lock-screen")

        # The file rewritten on disk while the editor holds typing: nothing is
        # replaced until the user chooses; loading the file follows it, at the same instant.
        with open(document + ".new", "w", encoding="utf-8") as out:
            out.write(original.replace("60% OFF", "75% OFF").replace("50% OFF", "75% OFF"))
        os.replace(document + ".new", document)
        wait.until(lambda d: d.find_element(By.ID, "file-changed").is_displayed())
        assert '"endsAt": "soon"' in driver.find_element(By.ID, "editor").get_attribute("value")
        driver.find_element(By.ID, "load-file").click()
        wait.until(lambda d: "75% OFF" in d.find_element(By.ID, "editor").get_attribute("value"))
        assert not driver.find_element(By.ID, "file-changed").is_displayed()
        wait.until(lambda d: d.find_element(By.ID, "editor-error").text == "")
        wait.until(lambda d: "75%" in alt(d, "lock-screen"))
        assert "Offer ended" in alt(driver, "lock-screen")
        assert driver.find_element(By.ID, "instant").text == "2026-12-16T17:02:00Z"

        # Back before the end, all four again.
        move_slider(driver, 1797438600)
        wait.until(lambda d: "Offer ended" not in alt(d, "lock-screen") and alt(d, "minimal"))
        wait.until(all_drawn)

        # Play runs the clock; pressed again, it stops.
        before = driver.find_element(By.ID, "instant").text
        driver.find_element(By.ID, "play").click()
        wait.until(lambda d: d.find_element(By.ID, "instant").text != before)
        driver.find_element(By.ID, "play").click()
        assert driver.find_element(By.ID, "play").get_attribute("aria-pressed") == "false"

        # Played near its end at speed, the clock stops by itself at the document's end.
        end = int(driver.find_element(By.ID, "slider").get_attribute("max"))
        move_slider(driver, end - 1800)
        driver.execute_script("document.getElementById('speed').value = '3600';")
        driver.find_element(By.ID, "play").click()
        wait.until(lambda d: d.find_element(By.ID, "play").get_attribute("aria-pressed") == "false")
        assert int(driver.find_element(By.ID, "slider").get_attribute("max")) == end

        # No script error, and nothing the page's policy had to block.
        # The broken document's 422 is expected; the browser logs it as a failed load.
        severe = [entry["message"] for entry in driver.get_log("browser") if entry["level"] == "SEVERE"
                  and "status of 422" not in entry["message"]]
        assert not severe, severe

        os.makedirs(args.artifacts, exist_ok=True)
        driver.save_screenshot(os.path.join(args.artifacts, "preview.png"))
    finally:
        if driver is not None:
            driver.quit()
        # Ctrl-C's signal ends the server cleanly; anything else is a failure.
        if server.poll() is None:
            server.send_signal(signal.SIGTERM)
        try:
            status = server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()
            raise AssertionError("the server did not stop on SIGTERM")
    stderr = server.stderr.read()
    assert status == 0, f"the server ended with {status}: {stderr}"
    assert "reloaded" in stderr, stderr


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--examples", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--chromium", default="/usr/bin/chromium")
    parser.add_argument("--chromedriver", default="/usr/bin/chromedriver")
    args = parser.parse_args()
    workdir = tempfile.mkdtemp(prefix="offer-preview-")
    try:
        run(args, workdir)
    finally:
        shutil.rmtree(workdir, ignore_errors=True)
    print("preview page: drawn, scrubbed past the end, error shown, file change offered and followed, play stopped at the end")


if __name__ == "__main__":
    sys.exit(main())
