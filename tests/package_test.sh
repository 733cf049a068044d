#!/bin/sh
# Builds the .deb from the build folder given, unpacks it into an empty root
# and runs the tool from there: its version, and a render of the example the
# package ships, so nothing it needs may come from the source tree.
set -eu
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

if ! (cd "$build" && cpack -G DEB -B "$scratch/package") >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log"
  exit 1
fi
deb=$(ls "$scratch"/package/*.deb)
depends=$(dpkg-deb --field "$deb" Depends)
echo "Depends: $depends"
for needed in libcairo2 libpango-1.0-0 libfontconfig1 libutf8proc2 libdeflate0 fonts-inter fonts-noto-color-emoji; do
  case "$depends" in
  *"$needed"*) ;;
  *) echo "the package does not depend on $needed" >&2; exit 1 ;;
  esac
done

root=$scratch/root
dpkg -x "$deb" "$root"
for file in usr/bin/offer-activity usr/share/man/man1/offer-activity.1 \
  usr/share/bash-completion/completions/offer-activity usr/share/doc/offer-activity/README.md \
  usr/share/doc/offer-activity/docs/push-payloads.md usr/share/doc/offer-activity/docs/surfaces/lock-screen-in-context.png \
  usr/share/doc/offer-activity/examples/offer-state.json; do
  test -s "$root/$file" || { echo "the package has no $file" >&2; exit 1; }
done

cd "$scratch"
"$root/usr/bin/offer-activity" --version | grep -q '^offer-activity [0-9]'
"$root/usr/bin/offer-activity" render "$root/usr/share/doc/offer-activity/examples/offer-state.json" \
  --now 2026-12-16T15:05:00Z --scale 1 --out "$scratch/out" >/dev/null
file "$scratch/out/overview.png" | grep -q 'PNG image data'

# The preview server is a module the tool opens from its installed place.
test -n "$(find "$root/usr/lib" -name offer-activity-preview.so)" || { echo "the package has no preview server module" >&2; exit 1; }
"$root/usr/bin/offer-activity" serve --port 0 >"$scratch/serve.log" 2>&1 &
server=$!
for _ in $(seq 50); do
  grep -q '^serving ' "$scratch/serve.log" && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.1
done
kill "$server" 2>/dev/null || true
wait "$server" || true
grep -q '^serving bundled example at http://127.0.0.1:' "$scratch/serve.log" || { cat "$scratch/serve.log" >&2; exit 1; }
# Every document and picture the README links is installed where it points.
for link in $(grep -o '(docs/[^)]*)' "$root/usr/share/doc/offer-activity/README.md" | tr -d '()' | sort -u); do
  test -e "$root/usr/share/doc/offer-activity/$link" || { echo "the installed README links $link, which is not installed" >&2; exit 1; }
done
echo "installed and rendered from $root"
