#!/usr/bin/env bash
# Installs the Debian packages the project builds and tests with.
# Idempotent: apt-get runs only when something is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libutf8proc-dev nlohmann-json3-dev libcli11-dev
  libpango1.0-dev libcairo2-dev libharfbuzz-dev libfontconfig-dev libdeflate-dev
  fonts-inter fonts-noto-color-emoji fonts-noto-core fonts-noto-cjk
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev llvm clang-format clang-tidy
  libboost-dev libnghttp2-dev libssl-dev curl python3-cryptography chromium chromium-driver python3-selenium python3-jsonschema
  dpkg-dev file ccache nodejs
  nghttp2-client nghttp2-server
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# Debian's nodejs comes without npm; a build of node that bundles it does not
# want Debian's.
if ! command -v npm >/dev/null 2>&1; then missing+=(npm); fi

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "installing: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The validators the tests run the tool's SARIF through, and the push client
# the push service is tested with, at the versions the
# lock file pins; install scripts stay off, so the one the Multitool needs,
# making its binary executable, is done here.
tools="$(dirname "$0")/../tests/tools"
multitool="${tools}/node_modules/@microsoft/sarif-multitool-linux/Sarif.Multitool"
# node-apn, the push client library the push service's test sends with.
nodeapn="${tools}/node_modules/@parse/node-apn/package.json"
if [ ! -x "${multitool}" ] || [ ! -f "${nodeapn}" ]; then
  echo "installing the test tools of tests/tools/package.json" >&2
  npm ci --prefix "${tools}" --no-audit --no-fund --ignore-scripts --loglevel=error
  chmod u+x "${multitool}"
fi
