#!/usr/bin/env bash
# Runs the demonstration from a build folder (./run demo).
set -euo pipefail
BUILD="${1:-build}"
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"

if [ -x "$BUILD/kavrin/app/kavrin" ]; then
  exec "$BUILD/kavrin/app/kavrin" demo "${@:2}"
fi

echo "The applications are not part of this build yet; the engine and platform"
echo "libraries are, with their tests (./run test) and benchmarks (./run bench)."
