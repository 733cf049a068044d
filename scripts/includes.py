#!/usr/bin/env python3
"""A file includes what it uses: include-what-you-use over the project's rooms.

Every source file, and every header on its own (a header is compiled by
whoever includes it first, so it must stand alone), is read by
include-what-you-use with the mapping in scripts/iwyu.imp. A header of the
project that a file uses without including it is a failure: it compiles today
only because a neighbour's include or the precompiled header brings it in,
and it breaks the day that one changes. Missing standard headers are failures
too. What include-what-you-use would remove is not acted on: it often reads a
header kept for a macro or an inline function as unused.

  scripts/includes.py [ROOM...]         report; exit 1 on a missing header
  scripts/includes.py --fix [ROOM...]   add the missing lines, then clang-format

Rooms default to every folder of code. The build folder build/includes holds
only compile commands (no precompiled headers, no unity).
"""
import argparse
import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
ROOMS = ["platform", "state", "views", "extension", "simulator", "comparison", "server", "cli", "tests", "bench",
         "fuzz"]
BUILD = os.path.join(ROOT, "build", "includes")
MAPPING = os.path.join(ROOT, "scripts", "iwyu.imp")


def configure():
    subprocess.run(["cmake", "-S", ROOT, "-B", BUILD, "-G", "Ninja", "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON",
                    "-DOFFER_PRECOMPILED_HEADERS=OFF", "-DCMAKE_CXX_COMPILER_LAUNCHER=", "-DOFFER_BUILD_BENCH=ON"],
                   check=True, stdout=subprocess.DEVNULL)
    with open(os.path.join(BUILD, "compile_commands.json")) as f:
        return json.load(f)


def flags_of(entry):
    args = shlex.split(entry["command"])[1:]
    out, skip = [], False
    for a in args:
        if skip:
            skip = False
            continue
        if a in ("-o", "-c", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if a == entry["file"] or a.startswith("-W") or a == "-MD":
            continue
        out.append(a)
    return out


def room_of(path):
    rel = os.path.relpath(path, ROOT)
    return rel.split(os.sep)[0]


def units(commands, rooms):
    """(file, flags) for every source of the rooms and every header of them."""
    by_room = {}
    result = []
    for entry in commands:
        path = os.path.normpath(entry["file"])
        room = room_of(path)
        if room not in rooms or "/build/" in path:
            continue
        flags = flags_of(entry)
        # A header is read with the widest flags of its room's sources, so
        # one that includes a library's headers finds them.
        if len(flags) > len(by_room.get(room, [])):
            by_room[room] = flags
        result.append((path, flags))
    fallback = next(iter(by_room.values()), None)
    for room in rooms:
        for dirpath, dirnames, filenames in os.walk(os.path.join(ROOT, room)):
            dirnames[:] = [d for d in dirnames if d not in ("node_modules", "corpus", "regressions")]
            for name in sorted(filenames):
                if name.endswith(".hpp"):
                    result.append((os.path.join(dirpath, name), ["-x", "c++"] + (by_room.get(room) or fallback)))
    return result


def run_iwyu(unit):
    path, flags = unit
    cmd = ["include-what-you-use", *flags, "-Xiwyu", "--mapping_file=" + MAPPING, "-Xiwyu", "--no_fwd_decls",
           "-Xiwyu", "--quoted_includes_first", "-Xiwyu", "--max_line_length=300", "-Wno-pragma-once-outside-header", "-fsyntax-only", path]
    proc = subprocess.run(cmd, capture_output=True, text=True, cwd=ROOT)
    return path, proc.stderr


ADD = re.compile(r"^(\S+) should add these lines:$")
# The standard library's headers: <vector>, <cstddef>. Other libraries' are
# left to their own habits (Asio's and the JSON library's internal headers
# would be named otherwise).
STANDARD = re.compile(r"^#include <[a-z_]+>$")


def ours_or_standard(line):
    if STANDARD.match(line):
        return True
    m = re.match(r'^#include "([^"]+)"$', line)
    return bool(m) and os.path.exists(os.path.join(ROOT, m.group(1)))


def parse(output):
    """{file: [include line, …]} of what should be added."""
    wanted = {}
    current = None
    for line in output.splitlines():
        m = ADD.match(line)
        if m:
            current = os.path.normpath(m.group(1))
            continue
        if current is None:
            continue
        if not line.strip() or line.startswith("---") or line.endswith("should remove these lines:"):
            current = None
            continue
        m = re.match(r'^(#include [<"][^>"]+[>"])', line)
        if m and ours_or_standard(m.group(1)):
            wanted.setdefault(current, []).append(m.group(1))
    return wanted


def insert(path, lines):
    with open(path) as f:
        text = f.read().split("\n")
    includes = [i for i, l in enumerate(text) if l.startswith("#include ")]
    quoted = [i for i in includes if text[i].startswith('#include "')]
    angled = [i for i in includes if text[i].startswith("#include <")]
    new_quoted = [l for l in lines if l.startswith('#include "') and l not in text]
    new_angled = [l for l in lines if l.startswith("#include <") and l not in text]
    # From the bottom up, so the indices above stay right.
    edits = []
    if new_angled:
        if angled:
            edits.append((angled[-1] + 1, new_angled))
        elif includes:
            edits.append((includes[-1] + 1, [""] + new_angled))
        else:
            edits.append((anchor(text), new_angled + [""]))
    if new_quoted:
        if quoted:
            edits.append((quoted[-1] + 1, new_quoted))
        elif angled:
            edits.append((angled[0], new_quoted + [""]))
        else:
            edits.append((anchor(text), new_quoted + [""]))
    for at, block in sorted(edits, key=lambda e: -e[0]):
        text[at:at] = block
    with open(path, "w") as f:
        f.write("\n".join(text))
    subprocess.run(["clang-format", "-i", path], check=True)


def anchor(text):
    for i, l in enumerate(text):
        if l.startswith("#pragma once"):
            return i + 2 if i + 1 < len(text) and not text[i + 1].strip() else i + 1
    i = 0
    while i < len(text) and text[i].startswith("//"):
        i += 1
    return i


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--fix", action="store_true")
    parser.add_argument("--jobs", type=int, default=os.cpu_count())
    parser.add_argument("rooms", nargs="*")
    args = parser.parse_args()
    rooms = args.rooms or ROOMS
    todo = units(configure(), rooms)
    wanted = {}
    failed = []
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        for path, output in pool.map(run_iwyu, todo):
            if " error: " in output and "should add" not in output and "has correct #includes" not in output:
                failed.append((path, output))
            for file, lines in parse(output).items():
                if room_of(file) in rooms and file.startswith(ROOT):
                    for l in lines:
                        if l not in wanted.setdefault(file, []):
                            wanted[file].append(l)
    for path, output in failed:
        print(f"{os.path.relpath(path, ROOT)}: include-what-you-use could not read it:\n{output}", file=sys.stderr)
    if args.fix:
        for file, lines in sorted(wanted.items()):
            insert(file, lines)
        print(f"includes: added {sum(map(len, wanted.values()))} lines to {len(wanted)} files", file=sys.stderr)
        return 1 if failed else 0
    for file, lines in sorted(wanted.items()):
        for l in lines:
            print(f"{os.path.relpath(file, ROOT)}: missing {l[len('#include '):]}")
    count = sum(map(len, wanted.values()))
    if failed:
        print(f"includes: include-what-you-use could not read {len(failed)} files (above)", file=sys.stderr)
    if count:
        print(f"includes: {count} missing in {len(wanted)} files; scripts/includes.py --fix adds them",
              file=sys.stderr)
    if count or failed:
        return 1
    print(f"includes: every file of {' '.join(rooms)} includes what it uses ({len(todo)} files read)",
          file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
