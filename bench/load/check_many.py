#!/usr/bin/env python3
# Usage: check_many.py OFFER_ACTIVITY_BINARY [FILES]
# `check` over many payloads: one process for all of them (each --jobs),
# against the peer a CI loop was, one process per file; and the start of one
# process on one clean payload and on one that does not decode. Each payload
# differs (its texts, its percent, its end), so no two are laid out alike.
# Prints wall time, CPU per file and peak memory (the kernel's maximum RSS
# of the process and its children).
import json, os, resource, statistics, subprocess, sys, tempfile, time

exe = sys.argv[1]
count = int(sys.argv[2]) if len(sys.argv) > 2 else 300
now = "2026-12-16T15:05:00Z"
work = tempfile.mkdtemp(prefix="check-many-")
files = []
for i in range(count):
    payload = {"aps": {"event": "update", "timestamp": 1797433200 + i,
                       "content-state": {"startedAt": 819126000, "endsAt": 819133200 + 60 * (i % 90),
                                         "perWeekText": "$%d.99/week" % (2 + i % 7),
                                         "percentOffText": "%d%% OFF" % (10 + i % 80)}}}
    if i % 50 == 7: payload["aps"]["staleDate"] = 5  # a misspelt key now and then
    path = os.path.join(work, "p%03d.json" % i)
    with open(path, "w") as f: json.dump(payload, f, indent=2)
    files.append(path)

def run(args):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    p = subprocess.run(args, capture_output=True)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return p.returncode, wall, cpu, after.ru_maxrss / 1024

for jobs in ["1", "2"]:
    status, wall, cpu, rss = run([exe, "check", *files, "--now", now, "--jobs", jobs])
    print(f"one process, --jobs {jobs}: {count} files in {wall:.2f} s wall, {1000 * cpu / count:.1f} ms CPU a file, "
          f"peak {rss:.0f} MB, status {status}")
start = time.perf_counter()
cpu = 0.0
for path in files:
    status, wall, c, rss = run([exe, "check", path, "--now", now])
    cpu += c
print(f"a process per file: {count} files in {time.perf_counter() - start:.2f} s wall, {1000 * cpu / count:.1f} ms CPU a file")

def median_ms(args, n=21):
    times = []
    for _ in range(n):
        start = time.perf_counter()
        subprocess.run(args, capture_output=True)
        times.append(time.perf_counter() - start)
    return 1000 * statistics.median(times)
broken = os.path.join(work, "broken.json")
with open(broken, "w") as f: f.write('{"aps": ')
print(f"one clean payload: {median_ms([exe, 'check', files[0], '--now', now]):.1f} ms median of 21")
print(f"one that does not decode: {median_ms([exe, 'check', broken, '--now', now]):.1f} ms median of 21")
print(f"--version: {median_ms([exe, '--version']):.1f} ms median of 21")
