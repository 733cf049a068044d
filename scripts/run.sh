#!/usr/bin/env bash
# The main job: install, build, and render the bundled example offer into out/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target offer-activity
./build/default/offer-activity render --out out "$@"
