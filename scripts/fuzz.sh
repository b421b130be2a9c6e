#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ (clang, ASan + UBSan, in build-fuzz)
# and runs each for SECONDS (default 10) on a copy of its seed corpus.
#
#   scripts/fuzz.sh [SECONDS]
#
# Fails (exit 1) when a target crashes, leaks or times out on an input,
# printing the target and the input that did it (kept under
# <build>/fuzz-artifacts/<target>/). New inputs found while fuzzing stay in
# a temporary folder; nothing is written into the repository.
# Environment: BUILD_DIR (default build-fuzz), FUZZ_JOBS (targets run at
# once, default the number of cores), FUZZ_TARGETS (names, default all),
# FUZZ_WHOLE_TREE=1 (build the libraries, executables and benchmarks too,
# not only what the targets need: CI's clang build of the whole tree),
# ORVEL_DEBUG_INFO (debug-information flags, default -g).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SECONDS_EACH="${1:-10}"
BUILD="${BUILD_DIR:-$ROOT/build-fuzz}"
JOBS="${FUZZ_JOBS:-$(nproc 2>/dev/null || echo 2)}"

case "$SECONDS_EACH" in
  '' | *[!0-9]*) echo "usage: scripts/fuzz.sh [SECONDS]" >&2; exit 2 ;;
esac

# Targets and their limits: name, max_len, timeout.
declare -A MAX_LEN TIMEOUT
TARGETS=()
while read -r name len timeout; do
  case "$name" in '' | '#'*) continue ;; esac
  if [ -n "${FUZZ_TARGETS:-}" ] && [[ " $FUZZ_TARGETS " != *" $name "* ]]; then continue; fi
  TARGETS+=("$name")
  MAX_LEN[$name]="$len"
  TIMEOUT[$name]="$timeout"
done < "$ROOT/fuzz/targets.txt"
if [ ${#TARGETS[@]} -eq 0 ]; then
  echo "fuzz: no target selected" >&2
  exit 2
fi

CC=clang CXX=clang++
if ! command -v clang++ >/dev/null 2>&1; then CC=clang-14 CXX=clang++-14; fi
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
debugInfo="${ORVEL_DEBUG_INFO:--g}"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER="$CC" -DCMAKE_CXX_COMPILER="$CXX" \
  -DCMAKE_C_FLAGS=-O1 -DCMAKE_CXX_FLAGS=-O1 \
  -DCMAKE_C_FLAGS_DEBUG="$debugInfo" -DCMAKE_CXX_FLAGS_DEBUG="$debugInfo" \
  -DORVEL_SANITIZE=asan -DORVEL_FUZZ=ON -DORVEL_BUILD_TESTS=OFF "${launcher[@]}" >/dev/null
if [ "${FUZZ_WHOLE_TREE:-}" = 1 ]; then
  cmake --build "$BUILD" -j "$(nproc 2>/dev/null || echo 2)"
else
  cmake --build "$BUILD" -j "$(nproc 2>/dev/null || echo 2)" --target "${TARGETS[@]}"
fi

WORK="$(mktemp -d "${TMPDIR:-/tmp}/orvel-fuzz.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
ARTIFACTS="$BUILD/fuzz-artifacts"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

run_target() {
  local name="$1" dir="$WORK/$1"
  mkdir -p "$dir/corpus" "$dir/artifacts"
  cp -R "$ROOT/fuzz/corpus/$name/." "$dir/corpus/"
  local dict=()
  if [ -f "$ROOT/fuzz/dict/$name.dict" ]; then dict=(-dict="$ROOT/fuzz/dict/$name.dict"); fi
  local status=0
  (cd "$dir" && "$BUILD/fuzz/$name" -max_total_time="$SECONDS_EACH" -max_len="${MAX_LEN[$name]}" \
      -timeout="${TIMEOUT[$name]}" -print_final_stats=1 -artifact_prefix="$dir/artifacts/" \
      "${dict[@]}" "$dir/corpus") >"$dir/log" 2>&1 || status=$?
  echo "$status" >"$dir/status"
}

running=0
for name in "${TARGETS[@]}"; do
  # The shell's own note on a target killed by a signal is noise: the log has it.
  run_target "$name" 2>/dev/null &
  running=$((running + 1))
  if [ "$running" -ge "$JOBS" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait || true

failed=0
for name in "${TARGETS[@]}"; do
  dir="$WORK/$name"
  status="$(cat "$dir/status" 2>/dev/null || echo 1)"
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -1)"
  shopt -s nullglob
  found=("$dir"/artifacts/crash-* "$dir"/artifacts/leak-* "$dir"/artifacts/timeout-* "$dir"/artifacts/oom-*)
  shopt -u nullglob
  if [ "$status" -eq 0 ] && [ ${#found[@]} -eq 0 ]; then
    echo "fuzz: $name ok (${runs:-0} runs in ${SECONDS_EACH}s)"
    continue
  fi
  failed=1
  mkdir -p "$ARTIFACTS/$name"
  echo "fuzz: $name FAILED (exit $status)" >&2
  for f in "${found[@]}"; do
    cp "$f" "$ARTIFACTS/$name/"
    echo "fuzz: $name: input $ARTIFACTS/$name/$(basename "$f")" >&2
  done
  grep -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error)' "$dir/log" | head -5 >&2 || true
  tail -n 40 "$dir/log" >"$ARTIFACTS/$name/log.tail"
  echo "fuzz: $name: log tail in $ARTIFACTS/$name/log.tail" >&2
done
exit $failed
