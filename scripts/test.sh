#!/usr/bin/env bash
# Builds and runs every test: first the tree's own guards (no merge-conflict
# markers, rooms include only what they may, formatting), then the release
# build, then again under AddressSanitizer and UndefinedBehaviorSanitizer,
# the thread tests under ThreadSanitizer, and each fuzz target for a bounded
# time (OFFER_FUZZ_SECONDS, default 30: a smoke run that keeps the whole job
# short; long runs are made apart, as the README says) on top of every input
# that ever failed. Each stage says how long it took. Every build here is from
# scratch, so each target's files are joined into a few (a unity build): four
# builds fit the time CI has. Developers' builds with the presets alone keep
# one object per file; between them, both ways of building are exercised.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)
started=$SECONDS
stage() { echo "== $1 ($((SECONDS - started)) s since the start)" >&2; }

stage "guards"
python3 scripts/check-tree.py
for preset in default asan tsan fuzz; do
  stage "${preset} build"
  extra=(-DCMAKE_UNITY_BUILD=ON)
  if [ "${preset}" = fuzz ]; then extra+=(-DOFFER_FUZZ_SECONDS="${OFFER_FUZZ_SECONDS:-30}"); fi
  cmake --preset "${preset}" "${extra[@]}" >/dev/null
  case "${preset}" in
    # Only the thread tests run under ThreadSanitizer, so only they are built.
    tsan) cmake --build --preset tsan -j "${jobs}" --target offer_thread_tests ;;
    fuzz) cmake --build --preset fuzz -j "${jobs}" --target decode_fuzzer render_fuzzer lifecycle_fuzzer cli_fuzzer http_fuzzer push_fuzzer ;;
    *) cmake --build --preset "${preset}" -j "${jobs}" ;;
  esac
  stage "${preset} tests"
  ctest --preset "${preset}" -j "${jobs}"
done
stage "done"
