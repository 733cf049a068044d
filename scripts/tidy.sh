#!/usr/bin/env bash
# clang-tidy over the project's own code with the checks .clang-tidy lists:
# every source of the given rooms (default: all of them) and, through the
# header filter, every header of the rooms they include. Its own build folder
# holds only the compile commands, without precompiled headers (clang cannot
# read GCC's). Exit 1 on any finding. Slow (minutes): run it after a change to
# a room, not on every build.
set -euo pipefail
cd "$(dirname "$0")/.."
rooms=("$@")
if [ ${#rooms[@]} -eq 0 ]; then rooms=(platform state views extension simulator comparison server cli); fi
cmake -S . -B build/tidy -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DOFFER_PRECOMPILED_HEADERS=OFF \
  -DOFFER_BUILD_BENCH=OFF >/dev/null
pattern=$(printf '%s|' "${rooms[@]}")
pattern="/(${pattern%|})/.*\\.cpp$"
# Debian's run-clang-tidy always asks for colour; the codes are taken out so
# the findings can be read and counted.
output=$(run-clang-tidy-14 -quiet -p build/tidy -j "$(nproc)" "${pattern}" 2>/dev/null | sed 's/\x1b\[[0-9;]*m//g' || true)
findings=$(grep -E '(warning|error): .*\[[a-z-]+(\.[A-Za-z]+)*(-[a-z-]+)*\]$' <<<"${output}" | sort -u || true)
if [ -n "${findings}" ]; then
  echo "${findings}"
  echo "clang-tidy: $(wc -l <<<"${findings}") findings" >&2
  exit 1
fi
echo "clang-tidy: no findings in ${rooms[*]}" >&2
