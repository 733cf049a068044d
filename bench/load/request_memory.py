#!/usr/bin/env python3
# Usage: request_memory.py OFFER_ACTIVITY_BINARY DOCUMENT. "model" sums the
# lines "COST +N MB" the server prints on its standard error; the borrowed
# figures in docs/performance.md came from a build that printed one for each
# borrow (a line in `borrow`, simulator/preview/preview.cpp), and an ordinary
# build prints none, so it reads 0.
# Peak memory one render request adds to a warmed-up preview, per device and
# kind: a fresh server per measurement, its peak reset after a warm-up.
import json, subprocess, sys, time, urllib.request, itertools
exe, doc_path = sys.argv[1], sys.argv[2]
doc = open(doc_path).read()
def status(pid, key):
    for l in open(f"/proc/{pid}/status"):
        if l.startswith(key): return int(l.split()[1]) // 1024
def post(port, req):
    try:
        r = urllib.request.urlopen(urllib.request.Request(f"http://127.0.0.1:{port}/api/render", json.dumps(req).encode(), {"Content-Type": "application/json"}))
        return r.status, len(r.read())
    except urllib.error.HTTPError as e: return e.code, len(e.read())
kinds = [("png1", {"format":"png","scale":1}), ("png3", {"format":"png","scale":3}), ("svg", {"format":"svg"}),
         ("json", {"format":"json"}), ("jsonctx", {"format":"json","context":True}), ("jsonlayers", {"format":"json","context":True,"layers":True})]
port = 18300
for dev in ["iphone-se", "iphone-16-pro-max", "ipad-13"]:
    for surf in [None, "all"]:
        for name, k in kinds:
            for pres in (["overview", "lock-screen", "standby-night"] if not name.startswith("json") else [None]):
                port += 1
                p = subprocess.Popen([exe, "serve", doc_path, "--port", str(port)], stdout=subprocess.PIPE, stderr=open("/tmp/cost.err","w"), env=dict(__import__("os").environ, COST_DEBUG="1"))
                p.stdout.readline()
                post(port, {"document": doc, "device": dev, "format": "json", "pictures": False})
                open(f"/proc/{p.pid}/clear_refs", "w").write("5"); time.sleep(0.1); mark = len(open("/tmp/cost.err").read())
                before = status(p.pid, "VmRSS")
                req = dict(k, document=doc, device=dev)
                if surf: req["surfaces"] = surf
                if pres: req["presentation"] = pres
                st, n = post(port, req)
                time.sleep(0.1); model = sum(int(l.split("+")[1].split()[0]) for l in open("/tmp/cost.err").read()[mark:].splitlines() if l.startswith("COST"))
                print(json.dumps({"model": model, "device": dev, "surfaces": surf, "kind": name, "pres": pres, "status": st, "bytes": n, "peakMB": status(p.pid, "VmHWM") - before}), flush=True)
                p.terminate(); p.wait()
