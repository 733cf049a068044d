#!/usr/bin/python3
"""What the push service holds as pushes pour in, and under a memory limit.

Usage: push_memory.py OFFER_ACTIVITY_BINARY [PUSHES] [ADDRESS_SPACE_KB]

1. PUSHES legal pushes of 4,092 bytes each (the payload limit, less a
   little), on one connection of 16 streams, sent by h2load to one activity,
   with --record and --preview-port: the service's resident set before and
   after, and the recording's size.
2. The same under `ulimit -v ADDRESS_SPACE_KB` (2,500,000 by default):
   every push answered 200 must have reached the phone (GET /tokens counts
   them) and the recording; any other answer must be a documented refusal
   (503), never a lost push or a crash.
"""
import base64
import json
import os
import re
import resource
import signal
import subprocess
import sys
import tempfile
import time


def b64(value):
    return base64.urlsafe_b64encode(json.dumps(value).encode()).rstrip(b"=").decode()


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def session(binary, folder, pushes, limit_kb=None):
    record = os.path.join(folder, f"session-{limit_kb}.json")
    preexec = None
    if limit_kb:
        def preexec():
            resource.setrlimit(resource.RLIMIT_AS, (limit_kb * 1024, limit_kb * 1024))
    service = subprocess.Popen([binary, "push-service", "--port", "0", "--plaintext", "--record", record,
                                "--preview-port", "0"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                               preexec_fn=preexec)
    printed = ""
    while "press Ctrl-C" not in printed:
        line = service.stdout.readline()
        if not line:
            raise RuntimeError("push-service did not start:\n" + printed)
        printed += line
    subprocess.Popen(["cat"], stdin=service.stdout, stdout=subprocess.DEVNULL)
    base = re.search(r"push service at (http://127\.0\.0\.1:\d+)/", printed).group(1)
    push_to_start = re.search(r"push-to-start token[^:]*: ([0-9a-f]+)", printed).group(1)
    now = int(time.time())
    token = (b64({"alg": "ES256", "kid": "ABC123DEFG"}) + "." + b64({"iss": "DEF123GHIJ", "iat": now}) + "." +
             base64.urlsafe_b64encode(b"\1" * 64).rstrip(b"=").decode())
    headers = ["authorization: bearer " + token, "apns-push-type: liveactivity",
               "apns-topic: com.example.load.push-type.liveactivity"]
    state = {"startedAt": now - 978307200, "endsAt": now - 978307200 + 7200, "perWeekText": "$4.99/week",
             "percentOffText": "50% OFF"}
    start = {"aps": {"event": "start", "timestamp": now - 100, "content-state": state,
                     "attributes-type": "OfferActivityAttributes", "attributes": {}, "input-push-token": 1,
                     "alert": {"title": "load", "body": "load"}}}
    curl = ["curl", "-s", "--http2-prior-knowledge"] + sum((["-H", h] for h in headers), [])
    subprocess.run(curl + ["-d", json.dumps(start), f"{base}/3/device/{push_to_start}"], check=True,
                   capture_output=True)
    tokens = lambda: json.loads(subprocess.run(["curl", "-s", "--http2-prior-knowledge", f"{base}/tokens"],
                                               check=True, capture_output=True, text=True).stdout)
    update = tokens()["activities"][0]["token"]
    # A legal push as large as the service takes: the bulk outside aps, which
    # the device passes over (a note).
    body = {"aps": {"event": "update", "timestamp": now - 50, "content-state": dict(state, percentOffText="60% OFF")},
            "pad": ""}
    body["pad"] = "x" * (4092 - len(json.dumps(body, separators=(",", ":"))))
    path = os.path.join(folder, "big.json")
    with open(path, "w") as f:
        f.write(json.dumps(body, separators=(",", ":")))
    before = rss_kb(service.pid)
    load = subprocess.run(["h2load", "-n", str(pushes), "-c", "1", "-m", "16", "-d", path, "-t", "1",
                           *sum((["-H", h] for h in headers), []), f"{base}/3/device/{update}"],
                          capture_output=True, text=True)
    counts = re.search(r"status codes: (\d+) 2xx, \d+ 3xx, (\d+) 4xx, (\d+) 5xx", load.stdout)
    ok, refused4, refused5 = (int(g) for g in counts.groups()) if counts else (0, 0, 0)
    time.sleep(1)
    after = rss_kb(service.pid)
    applied = tokens()["activities"][0]["pushes"]
    os.kill(service.pid, signal.SIGTERM)
    code = service.wait(60)
    recorded = len(json.load(open(record))["pushes"]) if os.path.exists(record) else 0
    return before, after, ok, refused4, refused5, applied, recorded, code, os.path.getsize(record)


def main():
    binary = sys.argv[1]
    pushes = int(sys.argv[2]) if len(sys.argv) > 2 else 50000
    limit = int(sys.argv[3]) if len(sys.argv) > 3 else 2500000
    with tempfile.TemporaryDirectory() as folder:
        before, after, ok, r4, r5, applied, recorded, code, size = session(binary, folder, pushes)
        print(f"{pushes} pushes of 4,092 bytes on one connection: resident {before // 1024} MB before, "
              f"{after // 1024} MB after ({(after - before) // 1024:+d} MB); {ok} answered 200, {r4 + r5} refused; "
              f"{applied} reached the phone, {recorded} recorded ({size / 1e6:.1f} MB); exit {code}")
        before, after, ok, r4, r5, applied, recorded, code, size = session(binary, folder, pushes, limit)
        print(f"the same under ulimit -v {limit}: {ok} answered 200, {r5} answered 5xx, {r4} 4xx; {applied} reached "
              f"the phone, {recorded} recorded; exit {code}; "
              f"{'nothing accepted was lost' if ok == applied == recorded else 'ACCEPTED PUSHES LOST'}")


if __name__ == "__main__":
    main()
