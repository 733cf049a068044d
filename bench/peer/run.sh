#!/usr/bin/env bash
# Peer figures for the toolkit's render: satori (layout to SVG) and resvg
# (SVG to PNG) drawing the lock-screen card at scale 3. Installs both from npm
# into a throw-away folder, then, round after round, measures the peer (CPU
# time per card over ITERATIONS cards in one process, and a whole process
# drawing one card) and ours beside it (the card in process, decoding and
# building against a bare JSON parse, and whole `render` processes), and
# prints the medians and the ratios as JSON.
#
#   bench/peer/run.sh [ITERATIONS]        ROUNDS=N sets the rounds (5)
#
# PEER_CARD_PNG=path keeps the peer's picture there, to compare by eye.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
iterations="${1:-50}"
ROUNDS="${ROUNDS:-5}"
satori_version="0.64.3"
resvg_version="2.6.2"

for tool in node npm /usr/bin/python3; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "skipped: $tool is not installed (Debian packages nodejs, npm and python3)"
    exit 0
  fi
done

if ! timeout 60 npm view "satori@${satori_version}" version --fetch-retries=0 >/dev/null 2>&1; then
  echo "skipped: npm registry not reachable"
  exit 0
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$here/card.mjs" "$work/"
(
  cd "$work"
  npm init -y >/dev/null
  npm install --no-audit --no-fund --loglevel=error "satori@${satori_version}" "@resvg/resvg-js@${resvg_version}" >/dev/null
)

# One process's CPU time (user + system, to the microsecond) and peak
# resident set, from the kernel's accounting of a finished child.
process_figures() {
  /usr/bin/python3 -c '
import json, resource, subprocess, sys
before = resource.getrusage(resource.RUSAGE_CHILDREN)
subprocess.run(sys.argv[1:], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
after = resource.getrusage(resource.RUSAGE_CHILDREN)
cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
print(json.dumps({"cpuMs": round(cpu * 1000, 1), "peakRssKiB": after.ru_maxrss}))' "$@"
}

tool="$repo/build/default/offer-activity"
bench="$repo/build/default/offer_bench"
state="$repo/examples/offer-state.json"

# The machine's speed drifts from one minute to the next (a shared virtual
# machine), so the peer and ours take turns, round after round, and each
# ratio is the median of the rounds' own ratios: figures taken seconds apart.
rounds=()
for round in $(seq "$ROUNDS"); do
  peer_card="$(cd "$work" && node card.mjs --iterations "$iterations" --out "$work/card.png")"
  peer_process="$(cd "$work" && process_figures node card.mjs --iterations 0)"
  ours_card_process="null"
  ours_render="null"
  ours_bench="null"
  if [ -x "$tool" ]; then
    ours_card_process="$(process_figures "$tool" render "$state" --now 2026-12-16T15:05:00Z \
      --presentation lock-screen --scale 3 --out "$work/toolkit")"
    # The whole command: every presentation and the overview.
    ours_render="$(process_figures "$tool" render "$state" --now 2026-12-16T15:05:00Z --scale 3 --out "$work/toolkit-all")"
  fi
  if [ -x "$bench" ]; then
    "$bench" --benchmark_filter='^(BM_Presentation/0|BM_BareJsonParse|BM_DecodeAndBuildBoth)$' \
      --benchmark_repetitions=3 --benchmark_report_aggregates_only=true --benchmark_format=json \
      >"$work/bench.json" 2>/dev/null
    ours_bench="$(node -e '
      const runs = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8")).benchmarks;
      const median = (name) => runs.find((r) => r.run_name === name && r.aggregate_name === "median");
      const ms = (r) => r.cpu_time * { ns: 1e-6, us: 1e-3, ms: 1 }[r.time_unit];
      console.log(JSON.stringify({
        lockScreenCardCpuMs: ms(median("BM_Presentation/0")),
        bareJsonParseCpuUs: ms(median("BM_BareJsonParse")) * 1e3,
        decodeAndBuildBothCpuUs: ms(median("BM_DecodeAndBuildBoth")) * 1e3,
      }));' "$work/bench.json")"
  fi
  rounds+=("{\"peerCard\": $peer_card, \"peerProcessOneCard\": $peer_process, \"toolkitProcessLockScreen\": $ours_card_process, \"toolkitRenderCommand\": $ours_render, \"toolkitInProcess\": $ours_bench}")
done
if [ -n "${PEER_CARD_PNG:-}" ]; then cp "$work/card.png" "$PEER_CARD_PNG"; fi

# Memory over a thousand cards in one process, once: it takes a while.
thousand="null"
if [ -x "$bench" ]; then
  "$bench" --benchmark_filter='^BM_ThousandCards' --benchmark_format=json >"$work/thousand.json" 2>/dev/null
  thousand="$(node -e '
    const r = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8")).benchmarks[0];
    console.log(JSON.stringify({ rssBeforeKiB: r.rssBeforeKiB, rssAfterKiB: r.rssAfterKiB }));' "$work/thousand.json")"
fi

node -e '
  const rounds = process.argv.slice(3).map((s) => JSON.parse(s));
  const median = (xs) => {
    const v = xs.filter((x) => typeof x === "number" && isFinite(x)).sort((a, b) => a - b);
    return v.length ? v[Math.floor((v.length - 1) / 2)] : null;
  };
  const one = (a) => (a === null ? null : Math.round(a * 10) / 10);
  const per = (f) => rounds.map((r) => { try { return f(r); } catch { return null; } });
  const ratio = (f) => one(median(per(f)));
  console.log(JSON.stringify({
    peer: process.argv[1],
    card: "393 x 177 pt at scale 3",
    rounds: rounds.length,
    medians: {
      peerCardCpuMs: median(per((r) => r.peerCard.perCardCpuMs)),
      peerFirstCardCpuMs: median(per((r) => r.peerCard.firstCardCpuMs)),
      peerProcessOneCard: { cpuMs: median(per((r) => r.peerProcessOneCard.cpuMs)), peakRssKiB: median(per((r) => r.peerProcessOneCard.peakRssKiB)) },
      toolkitCardCpuMs: median(per((r) => r.toolkitInProcess.lockScreenCardCpuMs)),
      toolkitProcessLockScreen: { cpuMs: median(per((r) => r.toolkitProcessLockScreen.cpuMs)), peakRssKiB: median(per((r) => r.toolkitProcessLockScreen.peakRssKiB)) },
      toolkitRenderCommand: { cpuMs: median(per((r) => r.toolkitRenderCommand.cpuMs)), peakRssKiB: median(per((r) => r.toolkitRenderCommand.peakRssKiB)) },
      bareJsonParseCpuUs: median(per((r) => r.toolkitInProcess.bareJsonParseCpuUs)),
      decodeAndBuildBothCpuUs: median(per((r) => r.toolkitInProcess.decodeAndBuildBothCpuUs)),
      thousandCards: JSON.parse(process.argv[2]),
    },
    ratios: {
      cardPeerOverToolkit: ratio((r) => r.peerCard.perCardCpuMs / r.toolkitInProcess.lockScreenCardCpuMs),
      peerProcessOverRenderCommand: ratio((r) => r.peerProcessOneCard.cpuMs / r.toolkitRenderCommand.cpuMs),
      peerProcessOverLockScreenProcess: ratio((r) => r.peerProcessOneCard.cpuMs / r.toolkitProcessLockScreen.cpuMs),
      decodeAndBuildOverBareParse: ratio((r) => r.toolkitInProcess.decodeAndBuildBothCpuUs / r.toolkitInProcess.bareJsonParseCpuUs),
    },
    perRound: rounds,
  }, null, 2));' "satori ${satori_version} + @resvg/resvg-js ${resvg_version}, node $(node --version)" "$thousand" "${rounds[@]}"
