#!/usr/bin/env python3
# Usage: mixed_renders.py PORT SECONDS SERVER_PID DOCUMENT (a running `serve`)
# Four clients of mixed /api/render requests against a running preview;
# counts statuses and samples the server's RSS.
import json, random, sys, threading, time, http.client, collections
port, seconds, pid = int(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3])
doc = open(sys.argv[4]).read()
devices = ["iphone-15-pro", "iphone-se", "ipad-11", "ipad-13", "iphone-16-pro-max"]
pres = ["overview", "lock-screen", "expanded", "compact", "minimal", "standby", "always-on"]
counts = collections.Counter(); peak = [0]; lock = threading.Lock(); stop = time.time() + seconds
def rss():
    try:
        for l in open(f"/proc/{pid}/status"):
            if l.startswith("VmRSS"): return int(l.split()[1]) // 1024
    except Exception: return -1
def client(n):
    rnd = random.Random(n)
    while time.time() < stop:
        req = {"document": doc, "device": rnd.choice(devices), "surfaces": "all",
               "layoutDirection": rnd.choice(["ltr", "rtl"])}
        f = rnd.choice(["png", "svg", "json"])
        req["format"] = f
        if f == "png": req["scale"] = rnd.choice([1, 2, 3])
        if f != "json": req["presentation"] = rnd.choice(pres if not req["device"].startswith("ipad") else ["overview", "lock-screen"])
        else: req["context"] = True; req["layers"] = rnd.choice([True, False])
        try:
            c = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
            c.request("POST", "/api/render", json.dumps(req), {"Content-Type": "application/json"})
            r = c.getresponse(); body = r.read(); c.close()
            with lock: counts[r.status] += 1
            if r.status not in (200, 503): print(r.status, req.get("device"), req.get("format"), req.get("scale"), req.get("presentation"), body[:200], file=sys.stderr)
        except Exception as e:
            with lock: counts[type(e).__name__] += 1
            time.sleep(0.2)
ts = [threading.Thread(target=client, args=(i,)) for i in range(4)]
for t in ts: t.start()
while any(t.is_alive() for t in ts):
    peak[0] = max(peak[0], rss()); time.sleep(0.2)
after = []
for i in range(10):
    time.sleep(1); after.append(rss())
print(json.dumps({"counts": counts, "peakRssMB": peak[0], "rssAfterMB": after}))
