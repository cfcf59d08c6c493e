#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once with GCC, once
# with clang under AddressSanitizer and UndefinedBehaviorSanitizer, with the
# fuzz targets run for a bounded time. Every stage runs, whatever became of
# the ones before; the last lines say how each went, and the exit status is
# 1 when any failed.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ $(id -u) -ne 0 ]]; then
  echo "the tests need root (they run in mount namespaces of their own): run this as root" >&2
  exit 1
fi
# A machine that cannot host the sandbox is named before anything is built.
scripts/check-sandbox.sh
scripts/install-deps.sh --tests

jobs=$(nproc)
# The end-to-end tests mostly wait on sleeps and child processes: on 2
# cores, 8 at once take the sanitizer suite from about 10.5 to 8 minutes.
test_jobs=$((jobs * 2 > 8 ? jobs * 2 : 8))
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# The GCC build is a Release build: the optimiser's warnings show where
# they would in a user's Release build.
# Both builds trust the default team, LogMeIn's, which the stand-ins
# report; -U drops a team an earlier configure left in the cache.
build_gcc() {
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSMI_WERROR=ON \
    -UOSMI_INSTALLER_TEAM_ID >/dev/null
  cmake --build build -j "$jobs"
}
# CTest's limit on each test is only there for a test that hangs: on a busy
# machine the largest tests take minutes.
tests_gcc() {
  ctest --test-dir build --output-on-failure -j "$test_jobs" --timeout 900
}
demo() {
  echo "the README's run command; its output goes to build/demo.txt"
  scripts/demo.sh >build/demo.txt 2>&1 || { cat build/demo.txt; return 1; }
  tail -n 1 build/demo.txt
}
build_asan() {
  CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOSMI_WERROR=ON \
    -DOSMI_SANITIZE=ON -DOSMI_FUZZ=ON -DOSMI_BENCH=OFF -UOSMI_INSTALLER_TEAM_ID >/dev/null
  cmake --build build-asan -j "$jobs"
}
# The tests give a sanitizer build four times the room on their time
# limits; CTest's limit follows.
tests_asan() {
  ctest --test-dir build-asan --output-on-failure -j "$test_jobs" --timeout 3600 -E '^fuzz\.'
}
fuzzers() {
  ctest --test-dir build-asan --output-on-failure -j "$test_jobs" --timeout 3600 -R '^fuzz\.'
}

summary=()
failed=0
status=0
# Runs one stage in a shell of its own that stops at its first error, and
# notes how it went in $status and the summary; never fails itself, so that
# the next stage runs. A stage whose build failed is not run.
stage() {
  local title=$1 needs=$2 run=$3
  echo "== $title"
  if [[ -n $needs ]]; then
    echo "not run: $needs failed"
    summary+=("$(printf '%-26s not run (%s failed)' "$title" "$needs")")
    failed=$((failed + 1))
    status=1
    return 0
  fi
  local started=$SECONDS verdict
  set +e
  (set -e; "$run")
  status=$?
  set -e
  local took=$((SECONDS - started))
  if [[ $status -eq 0 ]]; then
    verdict=passed
  else
    verdict="FAILED (exit $status)"
    failed=$((failed + 1))
  fi
  summary+=("$(printf '%-26s %s, %d min %d s' "$title" "$verdict" $((took / 60)) $((took % 60)))")
}

gcc_failed="" asan_failed=""
stage "build (gcc, Release)" "" build_gcc
[[ $status -eq 0 ]] || gcc_failed="the GCC build"
stage "tests (gcc)" "$gcc_failed" tests_gcc
# The demo builds what it needs itself.
stage "demo" "" demo
stage "build (clang, sanitizers)" "" build_asan
[[ $status -eq 0 ]] || asan_failed="the sanitizer build"
stage "tests (ASan + UBSan)" "$asan_failed" tests_asan
stage "fuzzers (30 s each)" "$asan_failed" fuzzers

echo "== summary"
printf '%s\n' "${summary[@]}"
if [[ $failed -ne 0 ]]; then
  echo "== $failed of ${#summary[@]} stages failed, in $((SECONDS / 60)) min $((SECONDS % 60)) s"
  exit 1
fi
echo "== all tests passed in $((SECONDS / 60)) min $((SECONDS % 60)) s"
