#!/usr/bin/env bash
# The shop visit of the demonstration (./run demo): the reference shop
# server with the sample content and the sample shop's map, and one
# `veyla visit` from a fresh data folder on the simulated phone walking the
# sample shop, up to localization, then along the path ribbon to the shelf
# it was sent to. The phone's screen at each step is kept in
# <build>/demo-visit/ as PNG.
set -euo pipefail
BUILD="${1:-build}"
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
work="$(mktemp -d)"
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

echo "== shop visit: the simulated phone in the sample shop"
"$BUILD/servers/shop/shop-server" --content "$BUILD/content" --port 0 >"$work/server.out" 2>"$work/server.log" &
server_pid=$!
url=""
for _ in $(seq 1 200); do
  url="$(sed -n 's/^listening on //p' "$work/server.out")"
  [ -n "$url" ] && break
  sleep 0.05
done
if [ -z "$url" ]; then
  echo "visit demo: the shop server did not start" >&2
  cat "$work/server.log" >&2
  exit 1
fi
rm -rf "$BUILD/demo-visit"
"$BUILD/veyla/app/veyla" visit --shop-server "$url" --data-dir "$work/data" --cache-dir "$work/cache" \
  --frames "$BUILD/demo-visit" --trace "$BUILD/demo-visit/trace.jsonl" --target NorthShelfB
echo "== shop visit done; screens in $BUILD/demo-visit/"
