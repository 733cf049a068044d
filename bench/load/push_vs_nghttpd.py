#!/usr/bin/python3
"""The push service beside nghttp2's own server, under the same h2load run.

Usage: push_vs_nghttpd.py OFFER_ACTIVITY_BINARY [SECONDS] [CONNECTIONS] [STREAMS]

Starts `push-service` over TLS and, beside it, `nghttpd --echo-upload`
(Debian's nghttp2-server) with the service's own certificate, then drives
each with the same h2load command (one thread, CONNECTIONS connections of
STREAMS requests in flight, the same update body and headers, as fast as they
answer) one after the other, and prints the answers a second of each and the
ratio. nghttpd reads each body and sends it back: it is the cost of TLS,
HTTP/2 and a body in and out on this machine, with no service behind it. The
push service does that, checks the request as the service does, hands it to
the session, whose phone reads and applies it, and answers. Then the service
alone at 2,000 pushes a second, for its p99 from request to answer.
"""
import base64
import json
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import time


def b64(value):
    return base64.urlsafe_b64encode(json.dumps(value).encode()).rstrip(b"=").decode()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def h2load(url, body, headers, seconds, connections, streams, rate=0, log=None):
    argv = ["h2load", "-c", str(connections), "-m", str(streams), "-D", str(seconds), "-d", body, "-t", "1"]
    if rate:
        argv += ["--rps", str(rate / connections)]
    if log:
        argv += ["--log-file", log]
    for h in headers:
        argv += ["-H", h]
    done = subprocess.run(argv + [url], capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError(done.stdout + done.stderr)
    found = re.search(r"requests: (\d+) total, \d+ started, (\d+) done, (\d+) succeeded", done.stdout)
    return int(found.group(3)) / seconds, done.stdout


def main():
    binary = sys.argv[1]
    seconds, connections, streams = (int(a) for a in (sys.argv[2:] + ["10", "8", "16"][len(sys.argv) - 2:]))
    folder = tempfile.mkdtemp(prefix="push-vs-nghttpd-")
    tls = os.path.join(folder, "tls")
    service = subprocess.Popen([binary, "push-service", "--port", "0", "--tls-dir", tls], stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True)
    peer = None
    try:
        printed = ""
        while "press Ctrl-C" not in printed:
            line = service.stdout.readline()
            if not line:
                raise RuntimeError("push-service did not start:\n" + printed)
            printed += line
        # The terminal is drained by a process of its own: the service never waits for it.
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
        path = "/3/device/" + tokens["activities"][0]["token"]
        body = os.path.join(folder, "update.json")
        with open(body, "w") as f:
            json.dump({"aps": {"event": "update", "timestamp": now - 50,
                               "content-state": dict(state, percentOffText="60% OFF")}}, f)

        port = free_port()
        peer = subprocess.Popen(["nghttpd", "--echo-upload", "-a", "127.0.0.1", "-n", "1", str(port),
                                 os.path.join(tls, "server-key.pem"), os.path.join(tls, "server.pem")],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(0.5)
        ours, _ = h2load(base + path, body, headers, seconds, connections, streams)
        theirs, _ = h2load(f"https://127.0.0.1:{port}{path}", body, headers, seconds, connections, streams)
        print(f"h2load, {connections} connections x {streams} streams, one thread, {seconds} s, as fast as answered:")
        print(f"  push-service          {ours:9.0f} pushes a second")
        print(f"  nghttpd --echo-upload {theirs:9.0f} requests a second")
        print(f"  ratio                 {ours / theirs:9.2f}")
        log = os.path.join(folder, "requests.log")
        rate, _ = h2load(base + path, body, headers, seconds, connections, streams, rate=2000, log=log)
        answered = sorted(int(line.split("\t")[2]) / 1000 for line in open(log) if line.strip())
        at = lambda q: answered[min(len(answered) - 1, int(q * len(answered)))]
        print(f"push-service sent 2,000 a second: {rate:.0f} answered a second, request to answer p50 {at(0.5):.2f} ms,"
              f" p99 {at(0.99):.2f} ms, max {answered[-1]:.2f} ms")
    finally:
        for process in (peer, service):
            if process is not None and process.poll() is None:
                os.kill(process.pid, signal.SIGTERM)
                process.wait(10)
        subprocess.run(["rm", "-rf", folder])


if __name__ == "__main__":
    main()
