#!/usr/bin/env bash
# Installs the Debian packages the project needs, and only those missing
# (apt-get runs only when something is).
#   scripts/install-deps.sh           what building and running the tool needs
#   scripts/install-deps.sh --tests   that, and what the tests, the benchmarks,
#                                     the sanitizer and fuzz builds and the
#                                     checks of the tree run with, and the npm
#                                     packages of tests/tools
set -euo pipefail

# The tool: its compiler and build, the libraries it links, the fonts it
# measures and draws with.
build=(
  build-essential cmake ninja-build pkg-config
  libutf8proc-dev nlohmann-json3-dev libcli11-dev
  libpango1.0-dev libcairo2-dev libharfbuzz-dev libfontconfig-dev libdeflate-dev
  fonts-inter fonts-noto-color-emoji fonts-noto-core fonts-noto-cjk
  libboost-dev libnghttp2-dev libssl-dev
)
# The tests and what checks the tree: GoogleTest and Google Benchmark; clang
# for the fuzz build, its sanitizer runtime, clang-format, clang-tidy and
# include-what-you-use; the real clients and validators the tests drive
# (curl, Chromium with its driver and Selenium, Node for the npm packages,
# the JSON Schema validator, the packaging tools, nghttp2's h2load and
# nghttpd for the push service's terminal test and its load benchmark);
# ccache for rebuilds.
tests=(
  git ccache
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev llvm clang-format clang-tidy iwyu
  curl python3-cryptography chromium chromium-driver python3-selenium python3-jsonschema
  dpkg-dev file nodejs
  nghttp2-client nghttp2-server
)

packages=("${build[@]}")
with_tests=false
case "${1:-}" in
  --tests) with_tests=true; packages+=("${tests[@]}") ;;
  "") ;;
  *) echo "usage: $0 [--tests]" >&2; exit 64 ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# Debian's nodejs comes without npm; a build of node that bundles it does not
# want Debian's.
if ${with_tests} && ! command -v npm >/dev/null 2>&1; then missing+=(npm); fi

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "installing: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

${with_tests} || exit 0

# The npm packages of tests/tools (the SARIF validators, the push client,
# the accessibility audit), at the versions the lock file pins; install
# scripts stay off, so the one the Multitool needs, making its binary
# executable, is done here.
tools="$(dirname "$0")/../tests/tools"
multitool="${tools}/node_modules/@microsoft/sarif-multitool-linux/Sarif.Multitool"
# What was installed is the lock file as it was then: installed again
# whenever the lock file changes (a package added, one moved on).
stamp="${tools}/node_modules/.installed-from-package-lock.json"
if ! cmp -s "${tools}/package-lock.json" "${stamp}" || [ ! -x "${multitool}" ]; then
  echo "installing the test tools of tests/tools/package.json" >&2
  npm ci --prefix "${tools}" --no-audit --no-fund --ignore-scripts --loglevel=error
  chmod u+x "${multitool}"
  cp "${tools}/package-lock.json" "${stamp}"
fi
