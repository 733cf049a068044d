"""The push service's phone page in a real, headless Chromium.

Starts `offer-activity push-service --plaintext --preview-port 0` and opens
the phone's page before anything is sent: it shows a phone with no activity,
not an example. Then, with curl: a start by push-to-start whose offer ends in
two minutes. The page's countdown moves between pushes, as the phone's clock
runs, with nothing more sent. A push whose topic is no Live Activity topic is
listed refused in the page's "Pushes" log beside the accepted one, the newest
first, with its status, reason and headers. Last an end whose dismissal date
is a few seconds on: the dismissal reaches the page when it happens, with no
push after it. A screenshot is kept as an artifact. The service is ended by
its process id whatever happens.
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


def lock_screen(driver):
    """The lock-screen figure: whether it is shown, and what it draws."""
    return driver.execute_script(
        "const f = document.querySelector('figure[data-presentation=\"lock-screen\"]');"
        "if (!f) return null;"
        "const img = f.querySelector('img');"
        "return { shown: f.dataset.shown, text: img ? img.alt : f.textContent };")


def run(args):
    now = int(time.time())
    topic = "com.example.offers.push-type.liveactivity"
    state = {"startedAt": now - 978307200 - 60, "endsAt": now - 978307200 + 120, "perWeekText": "$4.99/week",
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
            # Before any push: a phone with no activity, and nothing refused.
            wait.until(lambda d: (lock_screen(d) or {}).get("shown") == "false")
            shown = lock_screen(driver)
            assert "not started" in shown["text"], shown
            assert not driver.execute_script("return document.querySelector('#diagnostics li.error')"), \
                "a phone with no activity is nothing wrong"
            assert log(driver) == [], log(driver)

            status = send(service, "/3/device/" + service.push_to_start, start, topic)
            assert status == 200, f"the start was answered {status}"
            wait.until(lambda d: len(log(d)) == 1)
            [accepted] = log(driver)
            assert not accepted["refused"] and ": 200 (apns-id" in accepted["summary"], accepted
            assert f"apns-topic: {topic}" in accepted["headers"], accepted
            wait.until(lambda d: "50% OFF" in ((lock_screen(d) or {}).get("text") or ""))
            # With nothing more sent, the countdown moves: the page's clock is the phone's.
            first = lock_screen(driver)["text"]
            wait.until(lambda d: lock_screen(d)["text"] != first and "50% OFF" in lock_screen(d)["text"])

            status = send(service, "/3/device/" + service.push_to_start, start, "com.example.offers")
            assert status == 400, f"a topic of no Live Activity was answered {status}"
            wait.until(lambda d: len(log(d)) == 2)
            newest, oldest = log(driver)
            assert newest["refused"] and ": 400 BadTopic (apns-id" in newest["summary"], newest
            assert "apns-topic: com.example.offers\n" in newest["headers"] + "\n", newest
            assert oldest == accepted, (oldest, accepted)
            os.makedirs(args.artifacts, exist_ok=True)
            driver.save_screenshot(os.path.join(args.artifacts, "push-page.png"))

            # An end that leaves the lock screen three seconds on; nothing sent after it.
            token = json.loads(subprocess.run(["curl", "-s", "--http2-prior-knowledge", service.url("/tokens")],
                                              capture_output=True, text=True, timeout=30).stdout)
            update = token["activities"][0]["token"]
            end = {"aps": {"event": "end", "timestamp": int(time.time()), "dismissal-date": int(time.time()) + 3}}
            assert send(service, "/3/device/" + update, end, topic) == 200
            wait.until(lambda d: len(log(d)) == 3)
            assert lock_screen(driver)["shown"] == "true", "ended, it stays on the lock screen until its dismissal"
            sent_last = len(log(driver))
            WebDriverWait(driver, 15, poll_frequency=0.2).until(lambda d: lock_screen(d)["shown"] == "false")
            assert "dismissed" in lock_screen(driver)["text"], lock_screen(driver)
            assert len(log(driver)) == sent_last, "the dismissal came with no push"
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
    print("push page: no activity before the first push, the countdown moving between pushes, the log of answers, "
          "and a dismissal shown when it happens")


if __name__ == "__main__":
    sys.exit(main())
