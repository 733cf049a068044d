"""Another site cannot show the preview's page, or the phone's page of the
push service, inside a frame of its own: a real, headless Chromium loads a
page from another origin that frames each, and finds every frame refused,
while a frame of that site's own page beside them loads (so a refusal is
the page's doing, not the test's). Both servers are ended by their process
ids whatever happens.
"""
import argparse
import http.server
import os
import re
import signal
import subprocess
import sys
import threading

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "push_service"))
from service import PushService  # noqa: E402


def framing_site(targets):
    """A site on another origin (localhost rather than 127.0.0.1, another
    port) whose page frames each target, and a page of its own."""
    frames = "".join(f'<iframe id="f{i}" src="{url}"></iframe>' for i, url in enumerate(targets))
    page = f'<!doctype html><title>elsewhere</title>{frames}<iframe id="own" src="/own"></iframe>'.encode()

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            body = b"<!doctype html><title>own</title><p id='own'>its own page</p>" if self.path == "/own" else page
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    site = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=site.serve_forever, daemon=True).start()
    return site


def shown(driver, frame_id):
    """What a frame ended up showing: its document's title, or where it was
    sent instead when the browser refused to show it."""
    driver.switch_to.default_content()
    driver.switch_to.frame(driver.find_element(By.ID, frame_id))
    try:
        return driver.execute_script("return location.href.startsWith('chrome-error:') ? 'refused' : document.title")
    finally:
        driver.switch_to.default_content()


def run(args):
    preview = subprocess.Popen([args.binary, "serve", os.path.join(args.examples, "offer-state.json"), "--port", "0"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        preview_url = re.search(r"(http://127\.0\.0\.1:\d+/)", preview.stdout.readline()).group(1)
        with PushService(args.binary, "--plaintext", "--preview-port", "0") as service:
            phone_url = re.search(r"preview of the phone: (http://127\.0\.0\.1:\d+/)", "".join(service.out)).group(1)
            site = framing_site([preview_url, phone_url])
            try:
                options = webdriver.ChromeOptions()
                options.binary_location = args.chromium
                for flag in ["--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--disable-gpu"]:
                    options.add_argument(flag)
                driver = webdriver.Chrome(service=Service(args.chromedriver), options=options)
                try:
                    driver.set_page_load_timeout(30)
                    driver.get(f"http://localhost:{site.server_address[1]}/")
                    wait = WebDriverWait(driver, 20, poll_frequency=0.1)
                    wait.until(lambda d: shown(d, "own") == "own")
                    for frame_id, what in (("f0", "the preview's page"), ("f1", "the phone's page")):
                        wait.until(lambda d: shown(d, frame_id) == "refused",
                                   f"{what} was shown inside another site's frame")
                finally:
                    driver.quit()
            finally:
                site.shutdown()
    finally:
        preview.send_signal(signal.SIGTERM)
        try:
            preview.wait(10)
        except subprocess.TimeoutExpired:
            preview.kill()
            preview.wait()
    print("ok: neither page is shown inside another site's frame")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--examples", required=True)
    parser.add_argument("--chromium", required=True)
    parser.add_argument("--chromedriver", required=True)
    run(parser.parse_args())
