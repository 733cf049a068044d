#!/usr/bin/env bash
# Builds and runs every test: the release build, then again under
# AddressSanitizer and UndefinedBehaviorSanitizer, the thread tests under
# ThreadSanitizer, and each fuzz target for a bounded time (OFFER_FUZZ_SECONDS,
# default 30: a smoke run that keeps the whole job short; long runs are made
# apart, as the README says) on top of every input that ever failed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)
for preset in default asan tsan fuzz; do
  echo "== ${preset} build" >&2
  extra=()
  if [ "${preset}" = fuzz ]; then extra=(-DOFFER_FUZZ_SECONDS="${OFFER_FUZZ_SECONDS:-30}"); fi
  cmake --preset "${preset}" "${extra[@]}" >/dev/null
  case "${preset}" in
    # Only the thread tests run under ThreadSanitizer, so only they are built.
    tsan) cmake --build --preset tsan -j "${jobs}" --target offer_thread_tests ;;
    fuzz) cmake --build --preset fuzz -j "${jobs}" --target decode_fuzzer render_fuzzer lifecycle_fuzzer cli_fuzzer http_fuzzer ;;
    *) cmake --build --preset "${preset}" -j "${jobs}" ;;
  esac
  echo "== ${preset} tests" >&2
  ctest --preset "${preset}" -j "${jobs}"
done
