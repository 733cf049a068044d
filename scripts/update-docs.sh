#!/usr/bin/env bash
# Writes every generated table of README.md and docs/*.md anew from the tool
# (docs/device-rules.md too), after a change to a table they restate: the
# test Docs.EveryExampleAndGeneratedTableIsWhatTheToolPrints then holds them.
# Examples with their output are not rewritten: a person checks what changed.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build --preset default --target offer-activity >/dev/null
tool=build/default/offer-activity
"${tool}" rules --format markdown >docs/device-rules.md
python3 tests/docs/docs_examples.py "${tool}" . --update
