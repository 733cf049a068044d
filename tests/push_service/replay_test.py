#!/usr/bin/python3
"""A session recorded by push-service replays as it went live.

curl sends a start, updates, a push that is not JSON, one with a key
written twice, pushes while the phone is offline (stored and delivered when
it is back), with pushes reordered in transit and the activity's token
rotated on the way (its new one read from GET /tokens). The findings the
live terminal printed must be the ones `timeline --json` gives for the
recording, and what the live page draws at an instant the frame `timeline`
draws there.

    replay_test.py BINARY
"""
import base64
import json
import os
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from service import PushService  # noqa: E402

REFERENCE = 978307200
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL: " + what, file=sys.stderr)


def b64(value):
    return base64.urlsafe_b64encode(json.dumps(value).encode()).rstrip(b"=").decode()


def main():
    binary = sys.argv[1]
    now = int(time.time())
    token = b64({"alg": "ES256", "kid": "K"}) + "." + b64({"iss": "T", "iat": now}) + "." + \
        base64.urlsafe_b64encode(b"\1" * 64).rstrip(b"=").decode()
    headers = ["-H", "authorization: bearer " + token, "-H", "apns-push-type: liveactivity",
               "-H", "apns-topic: com.example.offers.push-type.liveactivity"]
    state = lambda percent: {"startedAt": now - REFERENCE - 60, "endsAt": now - REFERENCE + 3600,
                             "perWeekText": "$4.99/week", "percentOffText": percent}
    with tempfile.TemporaryDirectory() as folder:
        session = os.path.join(folder, "session.json")
        with PushService(binary, "--plaintext", "--record", session, "--preview-port", "0", "--reorder", "300ms",
                         "--offline", "+4s/2s", "--rotate-token", "after=3") as service:
            started = time.time()
            def send(to, body, extra=()):
                data = body if isinstance(body, str) else json.dumps(body)
                done = subprocess.run(["curl", "-s", "--http2-prior-knowledge", "-o", "/dev/null", "-w",
                                       "%{http_code}", *headers, *extra, "--data-binary", data,
                                       service.url("/3/device/" + to)], capture_output=True, text=True, timeout=30)
                return int(done.stdout or 0)

            def current():
                time.sleep(0.4)  # what is held for reordering reaches the phone
                body = subprocess.run(["curl", "-s", "--http2-prior-knowledge", service.url("/tokens")],
                                      capture_output=True, text=True, timeout=30).stdout
                return json.loads(body)["activities"][0]["token"]

            start = {"aps": {"event": "start", "timestamp": now, "content-state": state("50% OFF"),
                             "attributes-type": "OfferActivityAttributes", "attributes": {}, "input-push-token": 1,
                             "alert": {"title": "t", "body": "b"}}}
            check(send(service.push_to_start, start) == 200, "the start")
            update = lambda i, percent: {"aps": {"event": "update", "timestamp": now + i,
                                                 "content-state": state(percent)}}
            statuses = [send(current(), update(1, "40% OFF")),
                        # Not JSON, and a key written twice: answered 200, as the service does not judge content.
                        send(current(), '{"aps": {"event": "update"'),
                        send(current(), '{"aps": {"event": "update", "timestamp": %d, "timestamp": %d, '
                                        '"content-state": %s}}' % (now + 2, now + 3, json.dumps(state("35% OFF"))))]
            # Sent close together: the phone may take them in another order.
            token_now = current()
            statuses += [send(token_now, update(4 + i / 10, f"{30 - i}% OFF")) for i in range(3)]
            # Offline from 4 s after the start for 2 s: stored, the latest kept.
            while time.time() < started + 4.2:
                time.sleep(0.05)
            token_now = current()
            statuses += [send(token_now, update(6, "20% OFF"), ["-H", "apns-expiration: 0"]),
                         send(token_now, update(7, "15% OFF"), ["-H", f"apns-expiration: {now + 3600}"])]
            while time.time() < started + 6.5:
                time.sleep(0.05)
            statuses.append(send(current(), update(8, "10% OFF")))
            check(set(statuses) == {200}, f"every push answered 200: {statuses}")
            time.sleep(0.5)
            # What the live page draws, at an instant after the last push.
            page = re.search(r"preview of the phone: (http://127\.0\.0\.1:\d+/)", "".join(service.out)).group(1)
            live = json.loads(subprocess.run(["curl", "-s", page + "api/document"], capture_output=True, text=True,
                                             timeout=30).stdout)
            at = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(time.time() + 60))
            request = json.dumps({"document": live["text"], "at": at, "format": "json"})
            drawn = json.loads(subprocess.run(["curl", "-s", "-H", "content-type: application/json", "--data-binary",
                                               request, page + "api/render"], capture_output=True, text=True,
                                              timeout=60).stdout)
            live_lines = "".join(service.err)
            check("frame" in drawn, f"the page draws: {str(drawn)[:600]}")
        live_codes = set(re.findall(r"\[([a-z0-9]+\.[A-Za-z0-9]+)\]", live_lines))
        replay = subprocess.run([binary, "timeline", session, "--json", "--at", at], capture_output=True, text=True,
                                timeout=120)
        replayed = json.loads(replay.stdout)
        # What time brings after the session (the system's end hours on, how
        # long the card lingers then) the live phone says when it happens.
        # And the pictures' own findings come from drawing, which the live terminal does not do.
        drawing = ("a11y.", "text.", "island.", "layout.", "image.")
        replay_codes = {d["code"] for d in replayed["diagnostics"]
                        if not d["code"].startswith(drawing)} - {"lifecycle.lingers"}
        live_codes.discard("lifecycle.lingers")
        check(live_codes == replay_codes, f"the live findings {sorted(live_codes)} are the replay's "
                                          f"{sorted(replay_codes)}")
        for code in ["payload.invalidJSON", "payload.duplicateKey"]:
            check(code in live_codes, f"{code} said live and replayed")
        pushes = [e for e in replayed["events"] if e["event"] == "push"]
        # The start and the 8 pushes the phone received, but for the one it could not read.
        check(len(pushes) == 8, f"the pushes the phone applied or ignored: {[(p['what'], p['at']) for p in pushes]} {live_lines[-3000:]}")
        frame = replayed["frames"][0]["presentations"]["lockScreen"]
        drawn.setdefault("frame", {"presentations": {}})
        check(frame == drawn["frame"]["presentations"]["lockScreen"],
              f"the page and the replay draw the same lock screen: {frame} / {drawn['frame']['presentations']}")
    print(f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
