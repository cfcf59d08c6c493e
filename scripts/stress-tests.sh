#!/usr/bin/env bash
# Runs tests on a busy machine: 2 cores (taskset), shared with two CPU-bound
# processes pinned to the same cores.
#
#   scripts/stress-tests.sh TEST_REGEX N   # the matching CTest tests, N times
#   scripts/stress-tests.sh -- COMMAND...  # one command, scripts/test.sh say
#
# Options before the arguments: --build DIR (default build; build-asan for the
# sanitizer build), --cores LIST (default 0,1), --jobs N (CTest's -j,
# default 8, as the test command gives 2 cores). As root, after a build.
# Each failing run's output is kept in DIR/stress/. The last line reads
# "P passed, F failed".
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
cores=0,1
jobs=8
command=()
while [[ $# -gt 0 ]]; do
  case $1 in
    --build) build=$2; shift 2 ;;
    --cores) cores=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --) shift; command=("$@"); break ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
if [[ ${#command[@]} -eq 0 ]]; then
  if [[ $# -ne 2 || ! $2 =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: $0 [--build DIR] [--cores LIST] [--jobs N] TEST_REGEX N" >&2
    echo "       $0 [--cores LIST] -- COMMAND..." >&2
    exit 2
  fi
  regex=$1
  runs=$2
fi
if [[ $(id -u) -ne 0 ]]; then
  echo "the tests need root (they run in mount namespaces of their own): run this as root" >&2
  exit 1
fi
command -v taskset >/dev/null || { echo "taskset is missing: install util-linux" >&2; exit 1; }

# Two processes that never sleep, on the same two cores.
hogs=()
stop_hogs() {
  for pid in "${hogs[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
}
trap stop_hogs EXIT
for _ in 1 2; do
  taskset -c "$cores" sh -c 'while :; do :; done' &
  hogs+=($!)
done
echo "== on cores $cores, beside two CPU-bound processes (pids ${hogs[*]})"

if [[ ${#command[@]} -gt 0 ]]; then
  started=$SECONDS
  status=0
  taskset -c "$cores" "${command[@]}" || status=$?
  took=$((SECONDS - started))
  echo "== ${command[*]}: exit $status after $((took / 60)) min $((took % 60)) s"
  if [[ $status -eq 0 ]]; then
    echo "1 passed, 0 failed"
  else
    echo "0 passed, 1 failed"
  fi
  exit "$status"
fi

if [[ ! -f $build/CTestTestfile.cmake ]]; then
  echo "no build in $build: build it first (see README)" >&2
  exit 1
fi
listed=$(ctest --test-dir "$build" -N -R "$regex" | sed -n 's/^Total Tests: //p')
if [[ ${listed:-0} -eq 0 ]]; then
  echo "no test of $build matches $regex" >&2
  exit 1
fi
echo "== $listed tests matching $regex, $runs runs, ctest -j $jobs"
logs=$build/stress
mkdir -p "$logs"
passed=0
failed=0
declare -A failures=()
for ((run = 1; run <= runs; run++)); do
  log=$logs/run-$run.log
  started=$SECONDS
  if taskset -c "$cores" ctest --test-dir "$build" -R "$regex" -j "$jobs" --timeout 3600 \
    --output-on-failure >"$log" 2>&1; then
    passed=$((passed + 1))
    echo "run $run: passed ($((SECONDS - started)) s)"
    rm -f "$log"
  else
    failed=$((failed + 1))
    names=$(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (.*)$/\1/p' "$log" | tr '\n' ' ')
    echo "run $run: FAILED ($((SECONDS - started)) s): ${names:-see $log}; output in $log"
    for name in $names; do
      failures[$name]=$((${failures[$name]:-0} + 1))
    done
  fi
done
for name in "${!failures[@]}"; do
  echo "failed ${failures[$name]} of $runs runs: $name"
done
echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
