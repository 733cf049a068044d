#!/usr/bin/env python3
# Usage: streams_and_slow_clients.py OFFER_ACTIVITY_BINARY DOCUMENT
# Item 5: 300 event-stream clients that never read while the served file
# changes 3 times a second (a 30 KB document): growth of the server's RSS.
# Item 6: 200 clients trickling headers, and the latency of ordinary requests.
import socket, subprocess, sys, time, json, os, threading, http.client, shutil, tempfile
exe = sys.argv[1]
d = tempfile.mkdtemp()
doc = os.path.join(d, "doc.json")
base = json.load(open(sys.argv[2]))
def write(i):
    b = dict(base); b["padding"] = ("x%d" % i) * (30000 // (len(str(i)) + 1))
    open(doc + ".tmp", "w").write(json.dumps(b)); os.replace(doc + ".tmp", doc)
write(0)
p = subprocess.Popen([exe, "serve", doc, "--port", "0"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
port = int(p.stdout.readline().split(":")[-1].strip("/\n"))
def rss():
    for l in open(f"/proc/{p.pid}/status"):
        if l.startswith("VmRSS"): return int(l.split()[1]) // 1024
def sockmem():
    for l in open("/proc/net/sockstat"):
        if l.startswith("TCP:"): return int(l.split()[-1]) * 4 // 1024  # pages
before, sm0 = rss(), sockmem()
streams = []
for i in range(300):
    s = socket.create_connection(("127.0.0.1", port)); s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    s.sendall(b"GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"); streams.append(s)
peak, peaksm = 0, 0
for i in range(1, 31):
    write(i); time.sleep(1 / 3)
    peak = max(peak, rss()); peaksm = max(peaksm, sockmem())
print(json.dumps({"item": 5, "rssBeforeMB": before, "rssPeakMB": peak, "growthMB": peak - before, "socketMemBeforeMB": sm0, "socketMemPeakMB": peaksm}))
for s in streams: s.close()
time.sleep(1)
# item 6
slow = []
for i in range(200):
    s = socket.create_connection(("127.0.0.1", port)); s.sendall(b"GET /api/document HTTP/1.1\r\nX-Slow: "); slow.append(s)
stop = time.time() + 4
def trickle():
    while time.time() < stop:
        for s in slow:
            try: s.send(b"a")
            except OSError: pass
        time.sleep(0.5)
t = threading.Thread(target=trickle); t.start()
lat, statuses = [], {}
while time.time() < stop:
    t0 = time.time()
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    c.request("GET", "/api/document"); r = c.getresponse(); r.read(); c.close()
    lat.append((time.time() - t0) * 1000); statuses[r.status] = statuses.get(r.status, 0) + 1
t.join()
lat.sort()
print(json.dumps({"item": 6, "requests": len(lat), "statuses": statuses, "p50ms": round(lat[len(lat)//2], 1), "p99ms": round(lat[min(len(lat)-1, int(len(lat)*0.99))], 1)}))
for s in slow: s.close()
p.terminate(); p.wait(); shutil.rmtree(d)
