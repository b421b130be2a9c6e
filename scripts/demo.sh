#!/usr/bin/env bash
# Runs the demonstration from a build folder (./run demo): a meeting between
# two headless clients over a real broker and the reference meeting server.
set -euo pipefail
BUILD="${1:-build}"
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
exec "$BUILD/kavrin/app/kavrin-demo" "${@:2}"
