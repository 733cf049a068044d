#!/usr/bin/env bash
# Builds and runs every test: first the tree's own guards (no merge-conflict
# markers, rooms include only what they may, formatting, every file includes
# what it uses, clang-tidy), then the release build as the README builds it
# (the default preset, one object per file) with every test, then the tests
# again under AddressSanitizer and UndefinedBehaviorSanitizer, the thread
# tests under ThreadSanitizer, and each fuzz target for a bounded time
# (OFFER_FUZZ_SECONDS, default 30: a smoke run that keeps the whole job short;
# long runs are made apart, as the README says) on top of every input that
# ever failed. Each stage says how long it took.
#
# The sanitizer and fuzz builds are made from scratch, so each target's files
# are joined into a few (a unity build) to fit the time CI has; the release
# build, the one a user makes, never is.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --tests
jobs=$(nproc)
started=$SECONDS
stage() { echo "== $1 ($((SECONDS - started)) s since the start)" >&2; }

stage "guards"
python3 scripts/check-tree.py
stage "includes"
python3 scripts/includes.py
stage "tidy"
bash scripts/tidy.sh
for preset in default asan tsan fuzz; do
  stage "${preset} build"
  # Tests and benchmarks are required here, not left out when a package is
  # missing; and a unity setting an earlier run left in a cache is undone.
  extra=(-DOFFER_BUILD_TESTS=ON)
  case "${preset}" in
    default) extra+=(-DCMAKE_UNITY_BUILD=OFF -DOFFER_BUILD_BENCH=ON) ;;
    fuzz) extra+=(-DCMAKE_UNITY_BUILD=ON -DOFFER_FUZZ_SECONDS="${OFFER_FUZZ_SECONDS:-30}") ;;
    *) extra+=(-DCMAKE_UNITY_BUILD=ON) ;;
  esac
  cmake --preset "${preset}" "${extra[@]}" >/dev/null
  case "${preset}" in
    # Only the thread tests run under ThreadSanitizer, so only they are built.
    tsan) cmake --build --preset tsan -j "${jobs}" --target offer_thread_tests ;;
    fuzz) cmake --build --preset fuzz -j "${jobs}" --target decode_fuzzer render_fuzzer lifecycle_fuzzer cli_fuzzer http_fuzzer push_fuzzer sockets_fuzzer ;;
    *) cmake --build --preset "${preset}" -j "${jobs}" ;;
  esac
  stage "${preset} tests"
  ctest --preset "${preset}" -j "${jobs}"
done
stage "done"
