#!/usr/bin/env bash
# Peer figures for the toolkit's render: satori (layout to SVG) and resvg
# (SVG to PNG) drawing the lock-screen card at scale 3. Installs both from npm
# into a throw-away folder and prints, as JSON, the CPU time per card in one
# process over N cards, and the CPU time and peak memory of a whole process
# that draws one card. When the toolkit's render command is built, the same
# whole-process figures for it are printed beside them.
#
#   bench/peer/run.sh [ITERATIONS]
#
# PEER_CARD_PNG=path keeps the peer's picture there, to compare by eye.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
iterations="${1:-50}"
satori_version="0.64.3"
resvg_version="2.6.2"

for tool in node npm /usr/bin/time; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "skipped: $tool is not installed (Debian packages nodejs, npm and time)"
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

# Whole-process CPU seconds (user + system) and peak resident set in KiB,
# from GNU time's report.
process_figures() {
  local report="$1"
  awk -F': ' '
    /User time/ { user = $2 }
    /System time/ { sys = $2 }
    /Maximum resident set size/ { rss = $2 }
    END { printf "{\"cpuMs\": %.1f, \"peakRssKiB\": %d}", (user + sys) * 1000, rss }
  ' "$report"
}

in_process="$(cd "$work" && node card.mjs --iterations "$iterations" --out "$work/card.png")"
if [ -n "${PEER_CARD_PNG:-}" ]; then cp "$work/card.png" "$PEER_CARD_PNG"; fi
(cd "$work" && /usr/bin/time -v node card.mjs --iterations 0 >/dev/null 2>"$work/peer-time.txt")
peer_process="$(process_figures "$work/peer-time.txt")"

toolkit_process="null"
toolkit_render="null"
tool="$repo/build/default/offer-activity"
if [ -x "$tool" ]; then
  /usr/bin/time -v "$tool" render "$repo/examples/offer-state.json" --now 2026-12-16T15:05:00Z \
    --presentation lock-screen --scale 3 --out "$work/toolkit" >/dev/null 2>"$work/toolkit-time.txt"
  toolkit_process="$(process_figures "$work/toolkit-time.txt")"
  # The whole command: every presentation and the overview.
  /usr/bin/time -v "$tool" render "$repo/examples/offer-state.json" --now 2026-12-16T15:05:00Z \
    --scale 3 --out "$work/toolkit-all" >/dev/null 2>"$work/toolkit-render-time.txt"
  toolkit_render="$(process_figures "$work/toolkit-render-time.txt")"
fi

# The toolkit's in-process figures from the same run, so the ratios below
# compare figures taken side by side on one machine under one load.
toolkit_bench="null"
bench="$repo/build/default/offer_bench"
if [ -x "$bench" ]; then
  "$bench" --benchmark_filter='^(BM_Presentation/0|BM_BareJsonParse|BM_DecodeAndBuildBoth|BM_ThousandCards)$' \
    --benchmark_repetitions=5 --benchmark_report_aggregates_only=true --benchmark_format=json \
    >"$work/bench.json" 2>/dev/null
  toolkit_bench="$(node -e '
    const runs = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8")).benchmarks;
    const median = (name) => runs.find((r) => r.run_name === name && r.aggregate_name === "median");
    const ms = (r) => r.cpu_time * { ns: 1e-6, us: 1e-3, ms: 1 }[r.time_unit];
    const card = median("BM_Presentation/0"), parse = median("BM_BareJsonParse");
    const build = median("BM_DecodeAndBuildBoth"), thousand = median("BM_ThousandCards");
    console.log(JSON.stringify({
      lockScreenCardCpuMs: ms(card),
      bareJsonParseCpuUs: ms(parse) * 1e3,
      decodeAndBuildBothCpuUs: ms(build) * 1e3,
      thousandCards: thousand && { rssBeforeKiB: thousand.rssBeforeKiB, rssAfterKiB: thousand.rssAfterKiB },
    }));' "$work/bench.json")"
fi

summary="$(node -e '
  const [inProcess, peerProcess, render, bench] = process.argv.slice(1).map((s) => JSON.parse(s));
  const ratio = (a, b) => (a && b ? Math.round((a / b) * 10) / 10 : null);
  console.log(JSON.stringify({
    cardPeerOverToolkit: ratio(inProcess.perCardCpuMs, bench && bench.lockScreenCardCpuMs),
    peerProcessOverRenderCommand: ratio(peerProcess.cpuMs, render && render.cpuMs),
    decodeAndBuildOverBareParse: ratio(bench && bench.decodeAndBuildBothCpuUs, bench && bench.bareJsonParseCpuUs),
  }));' "$in_process" "$peer_process" "$toolkit_render" "$toolkit_bench")"

cat <<JSON
{
  "peer": "satori ${satori_version} + @resvg/resvg-js ${resvg_version}, node $(node --version)",
  "card": "393 x 177 pt at scale 3",
  "inProcess": ${in_process},
  "wholeProcessOneCard": ${peer_process},
  "toolkitWholeProcessOneCard": ${toolkit_process},
  "toolkitWholeRenderCommand": ${toolkit_render},
  "toolkitInProcess": ${toolkit_bench},
  "ratios": ${summary}
}
JSON
