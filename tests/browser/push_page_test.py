"""The push service's phone page in a real, headless Chromium.

Starts `offer-activity push-service --plaintext --preview-port 0`, opens the
phone's page, and sends with curl: a start by push-to-start, then a push
whose topic is not a Live Activity topic. The page draws the activity, and
its "Pushes" log lists both answers as they come, the newest first: the
refusal with its status and reason, marked as refused, and the headers it
came with. The page, opened before any push, follows the phone to its
latest instant rather than staying where the example was. A screenshot is kept as an artifact. The service is ended by its
process id whatever happens.
"""
import argparse
import base64
import json
import os
import re
import subprocess
import sys
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.support.ui import WebDriverWait

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "push_service"))
from service import PushService  # noqa: E402


def b64(value):
    return base64.urlsafe_b64encode(json.dumps(value).encode()).rstrip(b"=").decode()


def send(service, path, body, topic):
    now = int(time.time())
    token = (b64({"alg": "ES256", "kid": "ABC123DEFG"}) + "." + b64({"iss": "DEF123GHIJ", "iat": now}) + "." +
             base64.urlsafe_b64encode(b"\1" * 64).rstrip(b"=").decode())
    done = subprocess.run(["curl", "-s", "--http2-prior-knowledge", "-o", "/dev/null", "-w", "%{http_code}",
                           "-H", "authorization: bearer " + token, "-H", "apns-push-type: liveactivity",
                           "-H", "apns-topic: " + topic, "--data-binary", json.dumps(body), service.url(path)],
                          capture_output=True, text=True, timeout=30)
    return int(done.stdout or 0)


# Each read is one script: the page replaces the log with every event.
def log(driver):
    return driver.execute_script(
        "return [...document.querySelectorAll('#pushes li')].map((li) => ({"
        "  refused: li.className === 'refused',"
        "  summary: li.querySelector('summary').textContent,"
        "  headers: li.querySelector('pre').textContent}));")


def run(args):
    now = int(time.time())
    state = {"startedAt": now - 978307200 - 60, "endsAt": now - 978307200 + 7200, "perWeekText": "$4.99/week",
             "percentOffText": "50% OFF"}
    start = {"aps": {"event": "start", "timestamp": now - 30, "content-state": state,
                     "attributes-type": "OfferActivityAttributes", "attributes": {}, "input-push-token": 1,
                     "alert": {"title": "Your offer", "body": "50% off"}}}
    with PushService(args.binary, "--plaintext", "--preview-port", "0") as service:
        page = re.search(r"preview of the phone: (http://127\.0\.0\.1:\d+/)", "".join(service.out)).group(1)
        options = webdriver.ChromeOptions()
        options.binary_location = args.chromium
        for flag in ["--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--disable-gpu",
                     "--window-size=1600,1400"]:
            options.add_argument(flag)
        driver = webdriver.Chrome(service=Service(args.chromedriver), options=options)
        try:
            driver.set_page_load_timeout(30)
            driver.get(page)
            wait = WebDriverWait(driver, 20, poll_frequency=0.1)
            # Before any push the page shows the widget's example, and no log.
            wait.until(lambda d: d.execute_script("return document.getElementById('pushes-log').hidden"))

            status = send(service, "/3/device/" + service.push_to_start, start, "com.example.offers.push-type.liveactivity")
            assert status == 200, f"the start was answered {status}"
            wait.until(lambda d: len(log(d)) == 1)
            [accepted] = log(driver)
            assert not accepted["refused"] and ": 200 (apns-id" in accepted["summary"], accepted
            assert "apns-topic: com.example.offers.push-type.liveactivity" in accepted["headers"], accepted
            wait.until(lambda d: "started by push" in d.execute_script(
                "return document.getElementById('events').textContent"))
            # Opened before the push came, the page follows the phone to its latest instant.
            wait.until(lambda d: d.execute_script(
                "const img = document.querySelector('figure[data-presentation=\"lock-screen\"] img');"
                "return img && img.alt.includes('50% OFF');"))

            status = send(service, "/3/device/" + service.push_to_start, start, "com.example.offers")
            assert status == 400, f"a topic of no Live Activity was answered {status}"
            wait.until(lambda d: len(log(d)) == 2)
            newest, oldest = log(driver)
            assert newest["refused"] and ": 400 BadTopic (apns-id" in newest["summary"], newest
            assert "apns-topic: com.example.offers\n" in newest["headers"] + "\n", newest
            assert oldest == accepted, (oldest, accepted)
            os.makedirs(args.artifacts, exist_ok=True)
            driver.save_screenshot(os.path.join(args.artifacts, "push-page.png"))
        finally:
            driver.quit()
        assert service.stop() == 0, "".join(service.err)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--chromium", default="/usr/bin/chromium")
    parser.add_argument("--chromedriver", default="/usr/bin/chromedriver")
    run(parser.parse_args())
    print("push page: the activity drawn, an accepted and a refused push listed with their answers and headers")


if __name__ == "__main__":
    sys.exit(main())
