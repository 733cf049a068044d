#!/usr/bin/python3
"""Guards for what the layout promises, run by CI before anything is built.

- No tracked file holds a merge-conflict marker.
- Each room includes only the rooms it may use: a room never reaches one
  above it, and the simulator knows the activity only through the platform's
  widget, never through the offer's state, views or extension.
- Only the command line and the network room include headers that reach
  files, sockets or processes.
- Every C++ file is formatted as the project's .clang-format says
  (skipped, with a line saying so, where clang-format is not installed).

Exit 0 when all hold; 1 with one line per fault otherwise.
"""
import pathlib
import re
import shutil
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent

# Each room, with the rooms its files may include besides the standard
# library and the third-party headers.
PLATFORM = {"platform/system", "platform/toolkit", "platform/host"}
MAY_INCLUDE = {
    "platform/system": {"platform/system"},
    "platform/toolkit": {"platform/system", "platform/toolkit"},
    "platform/host": PLATFORM,
    "state": PLATFORM | {"state"},
    "views": PLATFORM | {"state", "views"},
    "extension": PLATFORM | {"state", "views", "extension"},
    # The preview answers a picture compared with a screenshot or a golden
    # as `compare` compares them: the comparison knows only pictures.
    "simulator": PLATFORM | {"simulator", "comparison"},
    "comparison": PLATFORM | {"comparison"},
    "server": PLATFORM | {"simulator", "server"},
    "cli": PLATFORM | {"state", "views", "extension", "simulator", "comparison", "server", "cli"},
}
# Rooms that may do I/O; any other room including one of these headers is at
# fault. Formatting into memory (<cstdio>'s snprintf) and anonymous memory
# (<sys/mman.h>) are not I/O.
DOES_IO = {"cli", "server"}
IO_HEADERS = re.compile(
    r"^(fstream|iostream|filesystem|fcntl\.h|dirent\.h|spawn\.h|netdb\.h|sys/socket\.h|sys/stat\.h"
    r"|netinet/.*|arpa/.*|boost/asio.*|boost/beast.*)$")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
MARKER = re.compile(r"^(<{7}|>{7})( |$)")
CPP = (".cpp", ".hpp", ".h", ".cc")


def tracked():
    out = subprocess.run(["git", "-C", str(ROOT), "ls-files", "-z"], check=True, capture_output=True).stdout
    return [name for name in out.decode("utf-8", "replace").split("\0") if name]


def room_of(name):
    for room in sorted(MAY_INCLUDE, key=len, reverse=True):
        if name.startswith(room + "/"):
            return room
    return None


def included_room(target):
    for room in sorted(MAY_INCLUDE, key=len, reverse=True):
        if target.startswith(room + "/"):
            return room
    return None


def main():
    faults = []
    files = tracked()
    for name in files:
        path = ROOT / name
        if not path.is_file() or path.is_symlink():
            continue
        data = path.read_bytes()
        if b"\0" in data[:8192]:
            continue
        text = data.decode("utf-8", "replace")
        for number, line in enumerate(text.splitlines(), 1):
            if MARKER.match(line):
                faults.append(f"{name}:{number}: a merge-conflict marker")
        room = room_of(name)
        if room is None or not name.endswith(CPP):
            continue
        for number, line in enumerate(text.splitlines(), 1):
            found = INCLUDE.match(line)
            if not found:
                continue
            bracket, target = found.groups()
            other = included_room(target) if bracket == '"' else None
            if other is not None and other not in MAY_INCLUDE[room]:
                faults.append(f"{name}:{number}: {room}/ includes {target}, from a room it may not use")
            if bracket == "<" and room not in DOES_IO and IO_HEADERS.match(target):
                faults.append(f"{name}:{number}: {room}/ includes <{target}>; only cli/ and server/ do I/O")

    formatter = shutil.which("clang-format-14") or shutil.which("clang-format")
    if formatter is None:
        print("check-tree: clang-format is not installed; formatting not checked", file=sys.stderr)
    else:
        sources = [name for name in files if name.endswith(CPP) and (ROOT / name).is_file()]
        for start in range(0, len(sources), 200):
            run = subprocess.run([formatter, "--dry-run", "-Werror", *sources[start:start + 200]], cwd=ROOT,
                                 capture_output=True, text=True)
            if run.returncode != 0:
                unformatted = sorted(set(re.findall(r"^(\S+?):\d+:\d+: error", run.stderr, re.M)))
                faults.extend(f"{name}: not formatted as .clang-format says (clang-format -i {name})"
                              for name in unformatted or ["(clang-format failed)"])

    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
