#!/usr/bin/env python3
"""Connections that hold the push service's door, and whether anyone else
gets in meanwhile.

    held_connections.py BINARY ATTACK [--connections N] [--seconds S] [--probe-every P]

Starts `BINARY push-service` on a free port of the loopback (cleartext for
the HTTP/2 attacks, TLS for the handshake ones, a TLS folder of its own),
opens N connections that each do ATTACK, then for S seconds sends one real
client's request (curl, `GET /tokens`, 5 s to answer) every P seconds, and
prints one JSON line: probes answered, when the attackers' connections were
closed, and the service's resident memory at the peak.

ATTACK is one of:
  preface      the client's preface and SETTINGS, then nothing
  open-stream  a request's HEADERS without END_STREAM, then nothing
  zero-window  SETTINGS_INITIAL_WINDOW_SIZE 0, then a request refused with a
               body the client never lets through
  streams      128 streams each, every one with 15 KB of headers and no end
  no-hello     TCP only: no ClientHello (TLS)
  part-hello   5 bytes of a ClientHello, then nothing (TLS)
"""
import argparse
import json
import os
import re
import select
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

PREFACE = b"PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n"


def frame(kind, flags, stream, payload=b""):
    return struct.pack(">I", len(payload))[1:] + bytes([kind, flags]) + struct.pack(">I", stream) + payload


def settings(**values):
    ids = {"initial_window": 4}
    return frame(4, 0, 0, b"".join(struct.pack(">HI", ids[k], v) for k, v in values.items()))


def literal(name, value):
    # A literal header field never indexed, lengths in one octet where they fit.
    def string(s):
        s = s.encode()
        if len(s) < 127:
            return bytes([len(s)]) + s
        n, out = len(s) - 127, bytearray([127])
        while n >= 128:
            out.append((n & 127) | 128)
            n >>= 7
        out.append(n)
        return bytes(out) + s
    return b"\x10" + string(name) + string(value)


def headers(stream, path, end, extra=()):
    block = literal(":method", "POST") + literal(":scheme", "http") + literal(":path", path) + \
        literal(":authority", "127.0.0.1")
    for name, value in extra:
        block += literal(name, value)
    return frame(1, 0x4 | (0x1 if end else 0), stream, block)


def rss(pid):
    try:
        for line in open(f"/proc/{pid}/status"):
            if line.startswith("VmRSS"):
                return int(line.split()[1]) // 1024
    except OSError:
        return -1
    return -1


def attack_bytes(kind):
    if kind == "preface":
        return [PREFACE + settings()]
    if kind == "open-stream":
        return [PREFACE + settings() + headers(1, "/3/device/aa11", False)]
    if kind == "zero-window":
        # An unknown token is refused 400 with {"reason"}: a body to hold back.
        return [PREFACE + settings(initial_window=0) + headers(1, "/3/device/00", True)]
    if kind == "streams":
        big = [("x-pad-%d" % i, "p" * 1000) for i in range(15)]
        return [PREFACE + settings() + b"".join(headers(2 * i + 1, "/3/device/aa11", False, big) for i in range(128))]
    if kind == "no-hello":
        return []
    if kind == "part-hello":
        return [b"\x16\x03\x01\x02\x00"]
    raise SystemExit("no such attack: " + kind)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("attack")
    parser.add_argument("--connections", type=int, default=256)
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--probe-every", type=float, default=2)
    args = parser.parse_args()
    tls = args.attack in ("no-hello", "part-hello")
    folder = tempfile.mkdtemp(prefix="held-")
    argv = [args.binary, "push-service", "--port", "0", "--tls-dir", os.path.join(folder, "tls")]
    if not tls:
        argv.append("--plaintext")
    service = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    out = []
    ready = threading.Event()

    def drain():
        for line in service.stdout:
            out.append(line)
            if line.startswith("press Ctrl-C"):
                ready.set()
        ready.set()
    threading.Thread(target=drain, daemon=True).start()
    ready.wait(20)
    port = int(re.search(r"127\.0\.0\.1:(\d+)/", "".join(out)).group(1))
    base = f"{'https' if tls else 'http'}://127.0.0.1:{port}"
    start_rss = rss(service.pid)

    attackers = []
    for _ in range(args.connections):
        s = socket.create_connection(("127.0.0.1", port))
        for chunk in attack_bytes(args.attack):
            s.sendall(chunk)
        attackers.append(s)
    opened = time.monotonic()
    closed_at = {}
    peak = [start_rss]
    stop = threading.Event()

    def watch():
        # Reads what the service sends each attacker (so a zero window is the
        # only thing holding an answer back), and notes when it is closed.
        while not stop.is_set():
            live = [s for s in attackers if s.fileno() not in closed_at]
            if not live:
                time.sleep(0.1)
                continue
            ready, _, _ = select.select(live, [], [], 0.1)
            for s in ready:
                try:
                    data = s.recv(65536)
                except OSError:
                    data = b""
                if not data:
                    closed_at[s.fileno()] = time.monotonic() - opened
            peak[0] = max(peak[0], rss(service.pid))
    watcher = threading.Thread(target=watch, daemon=True)
    watcher.start()

    probes, answered, waits = 0, 0, []
    curl = ["curl", "-sS", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "5"]
    curl += ["--http2", "--cacert", os.path.join(folder, "tls", "ca.pem")] if tls else ["--http2-prior-knowledge"]
    while time.monotonic() - opened < args.seconds:
        probes += 1
        began = time.monotonic()
        run = subprocess.run(curl + [base + "/tokens"], capture_output=True, text=True)
        if run.stdout.strip() == "200":
            answered += 1
            waits.append(round(time.monotonic() - began, 3))
        time.sleep(max(0.0, args.probe_every - (time.monotonic() - began)))
    stop.set()
    watcher.join()
    times = sorted(closed_at.values())
    result = {
        "attack": args.attack,
        "connections": args.connections,
        "seconds": args.seconds,
        "probesAnswered": f"{answered} of {probes}",
        "probeSecondsMax": max(waits) if waits else None,
        "attackersClosed": len(times),
        "firstClosedAfter": round(times[0], 1) if times else None,
        "lastClosedAfter": round(times[-1], 1) if times else None,
        "rssStartMB": start_rss,
        "rssPeakMB": peak[0],
    }
    for s in attackers:
        s.close()
    service.terminate()
    service.wait(10)
    print(json.dumps(result))


if __name__ == "__main__":
    sys.exit(main())
