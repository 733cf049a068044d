#!/usr/bin/python3
"""The push service answered under load by h2load, nghttp2's own HTTP/2 load
client (Debian's nghttp2-client): a client in C++ with no garbage collector,
so the time from request to answer is the service's and the machine's, not
the client's pauses (Node's client, in push_load.mjs, stops for 4 to 26 ms
some forty times in ten seconds, which alone makes its p99).

Usage: push_h2load.py OFFER_ACTIVITY_BINARY [SECONDS] [CONNECTIONS] [STREAMS] [RATE]

With PUSH_RECORD=FILE in the environment the service records the session
there, to replay it with `timeline` after.

CONNECTIONS connections (default 8) of at most STREAMS requests in flight
(default 16), sending RATE pushes a second in all (default 2000; 0: as fast
as answered), over TLS, to one activity a push-to-start made. h2load sends
one body over and over, so after the first each update is one the phone
ignores as not newer: it is still read, checked and answered as any other.
Prints the pushes answered a second and p50 / p99 / max from request to
answer, from h2load's log of every request.
"""
import base64
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import time


def b64(value):
    return base64.urlsafe_b64encode(json.dumps(value).encode()).rstrip(b"=").decode()


def main():
    binary = sys.argv[1]
    seconds, connections, streams, rate = (int(a) for a in (sys.argv[2:] + ["10", "8", "16", "2000"][len(sys.argv) - 2:]))
    folder = tempfile.mkdtemp(prefix="push-h2load-")
    record = ["--record", os.environ["PUSH_RECORD"]] if os.environ.get("PUSH_RECORD") else []
    service = subprocess.Popen([binary, "push-service", "--port", "0", "--tls-dir", os.path.join(folder, "tls"), *record],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        printed = ""
        while "press Ctrl-C" not in printed:
            line = service.stdout.readline()
            if not line:
                raise RuntimeError("push-service did not start:\n" + printed)
            printed += line
        # What it says of each push from now on is not read: the terminal is
        # drained on a thread of its own so the service never waits for it.
        subprocess.Popen(["cat"], stdin=service.stdout, stdout=subprocess.DEVNULL)
        base = re.search(r"push service at (https://127\.0\.0\.1:\d+)/", printed).group(1)
        push_to_start = re.search(r"push-to-start token[^:]*: ([0-9a-f]+)", printed).group(1)
        ca = re.search(r"curl --cacert (\S+);", printed).group(1)
        now = int(time.time())
        token = (b64({"alg": "ES256", "kid": "ABC123DEFG"}) + "." + b64({"iss": "DEF123GHIJ", "iat": now}) + "." +
                 base64.urlsafe_b64encode(b"\1" * 64).rstrip(b"=").decode())
        state = {"startedAt": now - 978307200, "endsAt": now - 978307200 + 7200, "perWeekText": "$4.99/week",
                 "percentOffText": "50% OFF"}
        headers = ["authorization: bearer " + token, "apns-push-type: liveactivity",
                   "apns-topic: com.example.load.push-type.liveactivity", "apns-priority: 10"]
        start = {"aps": {"event": "start", "timestamp": now - 100, "content-state": state,
                         "attributes-type": "OfferActivityAttributes", "attributes": {}, "input-push-token": 1,
                         "alert": {"title": "load", "body": "load"}}}
        curl = ["curl", "-s", "--http2", "--cacert", ca]
        for h in headers:
            curl += ["-H", h]
        subprocess.run(curl + ["-d", json.dumps(start), f"{base}/3/device/{push_to_start}"], check=True,
                       capture_output=True)
        tokens = json.loads(subprocess.run(["curl", "-s", "--http2", "--cacert", ca, f"{base}/tokens"], check=True,
                                           capture_output=True, text=True).stdout)
        update_token = tokens["activities"][0]["token"]
        body = os.path.join(folder, "update.json")
        with open(body, "w") as f:
            json.dump({"aps": {"event": "update", "timestamp": now - 50,
                               "content-state": dict(state, percentOffText="60% OFF")}}, f)
        log = os.path.join(folder, "requests.log")
        load = ["h2load", "-c", str(connections), "-m", str(streams), "-D", str(seconds), "-d", body,
                "--log-file", log, "-t", "1"]
        if rate > 0:
            load += ["--rps", str(rate / connections)]
        for h in headers:
            load += ["-H", h]
        done = subprocess.run(load + [f"{base}/3/device/{update_token}"], capture_output=True, text=True)
        if done.returncode != 0:
            raise RuntimeError(done.stdout + done.stderr)
        rows = [line.split("\t") for line in open(log) if line.strip()]
        answered = sorted(int(r[2]) / 1000 for r in rows)
        refused = sum(1 for r in rows if r[1] != "200")
        at = lambda q: answered[min(len(answered) - 1, int(q * len(answered)))]
        print(f"{connections} connections x {streams} streams"
              f"{f', sent at {rate} a second' if rate else ''}, {seconds} s: {len(answered)} pushes "
              f"({refused} refused), {len(answered) / seconds:.0f} per second")
        print(f"request to answer: p50 {at(0.5):.2f} ms, p99 {at(0.99):.2f} ms, max {answered[-1]:.2f} ms")
    finally:
        os.kill(service.pid, signal.SIGTERM)
        service.wait(10)
        subprocess.run(["rm", "-rf", folder])


if __name__ == "__main__":
    main()
