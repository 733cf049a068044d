#!/usr/bin/python3
"""The push service's files and terminal as a user's machine meets them.

- `--record` onto a place it could never write (a link, a folder, a FIFO
  nobody reads, a folder that does not exist) is refused at start, status 74,
  before anything listens.
- A full disk while recording (a file size limit, as a full disk answers
  writes): every push is still answered 200, what could not be written is
  kept and written once there is room, and the file then replays whole; with
  no room by the end, the end says what is missing, status 74.
- A parent that does not read the service's standard output (a pipe left
  full): other clients are answered all the while, and what could not be
  written is counted once the pipe is read.

    files_test.py BINARY
"""
import base64
import json
import os
import resource
import signal
import subprocess
import sys
import tempfile
import threading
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


NOW = int(time.time())
TOKEN = b64({"alg": "ES256", "kid": "K"}) + "." + b64({"iss": "T", "iat": NOW}) + "." + \
    base64.urlsafe_b64encode(b"\1" * 64).rstrip(b"=").decode()
HEADERS = ["-H", "authorization: bearer " + TOKEN, "-H", "apns-push-type: liveactivity",
           "-H", "apns-topic: com.example.offers.push-type.liveactivity"]


def send(port, path, body, timeout=30):
    done = subprocess.run(["curl", "-s", "--http2-prior-knowledge", "-o", "/dev/null", "-w", "%{http_code}",
                           *HEADERS, "--data-binary", json.dumps(body), f"http://127.0.0.1:{port}{path}"],
                          capture_output=True, text=True, timeout=timeout)
    return int(done.stdout or 0)


def state(percent):
    return {"startedAt": NOW - REFERENCE - 60, "endsAt": NOW - REFERENCE + 7200, "perWeekText": "$4.99/week",
            "percentOffText": percent}


def start():
    return {"aps": {"event": "start", "timestamp": NOW, "content-state": state("50% OFF"),
                    "attributes-type": "OfferActivityAttributes", "attributes": {}, "input-push-token": 1,
                    "alert": {"title": "t", "body": "b"}}}


def refused_places(binary, folder):
    os.mkdir(os.path.join(folder, "a-folder"))
    os.symlink(os.path.join(folder, "elsewhere.json"), os.path.join(folder, "a-link.json"))
    os.mkfifo(os.path.join(folder, "a-fifo"))
    for what, name in [("a symbolic link", "a-link.json"), ("a folder", "a-folder"), ("a FIFO", "a-fifo"),
                       ("a folder that does not exist", "missing/session.json")]:
        done = subprocess.run([binary, "push-service", "--port", "0", "--plaintext", "--record",
                               os.path.join(folder, name)], capture_output=True, text=True, timeout=20)
        check(done.returncode == 74 and "cannot record to" in done.stderr and "press Ctrl-C" not in done.stdout,
              f"--record onto {what}: {done.returncode} {done.stderr.strip()}")
    check(not os.path.exists(os.path.join(folder, "elsewhere.json")), "a link is not followed")


def full_disk(binary, folder, room_comes_back):
    """A file size limit makes writes past it fail as a full disk does."""
    session = os.path.join(folder, f"full-{room_comes_back}.json")

    def limited():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (2048, resource.RLIM_INFINITY))

    service = subprocess.Popen([binary, "push-service", "--port", "0", "--plaintext", "--record", session],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, preexec_fn=limited)
    out = []
    threading.Thread(target=lambda: out.extend(service.stdout), daemon=True).start()
    err = []
    threading.Thread(target=lambda: err.extend(service.stderr), daemon=True).start()
    deadline = time.time() + 20
    while not any("press Ctrl-C" in line for line in out) and time.time() < deadline:
        time.sleep(0.05)
    text = "".join(out)
    port = int(text.split("http://127.0.0.1:")[1].split("/")[0])
    push_to_start = text.split("push-to-start token (any app's topic): ")[1].split()[0]
    check(send(port, "/3/device/" + push_to_start, start()) == 200, "the start is answered")
    tokens = json.loads(subprocess.run(["curl", "-s", "--http2-prior-knowledge", f"http://127.0.0.1:{port}/tokens"],
                                       capture_output=True, text=True, timeout=30).stdout)
    update = tokens["activities"][0]["token"]
    statuses = [send(port, "/3/device/" + update,
                     {"aps": {"event": "update", "timestamp": NOW + i, "content-state": state(f"{i}% OFF")}})
                for i in range(1, 41)]
    check(statuses == [200] * 40, f"every push answered while the disk is full: {sorted(set(statuses))}")
    if room_comes_back:
        resource.prlimit(service.pid, resource.RLIMIT_FSIZE, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
    service.send_signal(signal.SIGTERM)
    code = service.wait(20)
    time.sleep(0.2)
    if room_comes_back:
        check(code == 0, f"room came back before the end: status {code}, {''.join(err)[-300:]}")
        replay = subprocess.run([binary, "timeline", session, "--json", "--at", time.strftime(
            "%Y-%m-%dT%H:%M:%SZ", time.gmtime(NOW + 60))], capture_output=True, text=True, timeout=120)
        pushes = [e for e in json.loads(replay.stdout)["events"] if e["event"] == "push"]
        check(len(pushes) == 41, f"the recording holds the start and all 40 updates: {len(pushes)}")
    else:
        check(code == 74 and "the recording is not whole" in "".join(err), f"no room by the end: status {code}")
        # Whole up to what was written: a scenario timeline still reads.
        replay = subprocess.run([binary, "timeline", session, "--json", "--at", time.strftime(
            "%Y-%m-%dT%H:%M:%SZ", time.gmtime(NOW + 60))], capture_output=True, text=True, timeout=120)
        check(replay.returncode in (0, 1) and json.loads(replay.stdout)["events"],
              f"what was written replays: {replay.returncode} {replay.stderr[-200:]}")


def unread_terminal(binary, folder):
    """A parent that never reads: the pipe fills, and no client waits for it."""
    service = subprocess.Popen([binary, "push-service", "--port", "0", "--plaintext"], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
    first = b""
    while b"press Ctrl-C" not in first:
        first += os.read(service.stdout.fileno(), 4096)
    port = int(first.split(b"http://127.0.0.1:")[1].split(b"/")[0])
    # Far more refusals than a pipe holds, each a line on the terminal.
    body = os.path.join(folder, "body.json")
    with open(body, "w") as f:
        f.write('{"aps":{}}')
    flood = subprocess.run(["h2load", "-n", "20000", "-c", "4", "-m", "16", *HEADERS, "-d", body,
                            f"http://127.0.0.1:{port}/3/device/00aa"], capture_output=True, text=True, timeout=120)
    check("20000 done" in flood.stdout and "20000 4xx" in flood.stdout,
          f"the flood is answered: {[l for l in flood.stdout.splitlines() if l.startswith('requests') or l.startswith('status')]}")
    started = time.time()
    status = send(port, "/3/device/00bb", {"aps": {}}, timeout=10)
    check(status == 400 and time.time() - started < 5, f"another client answered at once: {status}")
    # Read at last: the lines left out are said, counted.
    service.send_signal(signal.SIGTERM)
    rest, _ = service.communicate(timeout=30)
    check(b"left out: the terminal was not read as fast as they came" in first + rest,
          "what the terminal could not take is counted")
    check(service.returncode == 0, f"status {service.returncode}")


def main():
    binary = sys.argv[1]
    with tempfile.TemporaryDirectory() as folder:
        refused_places(binary, folder)
        full_disk(binary, folder, True)
        full_disk(binary, folder, False)
        unread_terminal(binary, folder)
    print(f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
