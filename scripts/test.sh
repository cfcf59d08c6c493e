#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once with GCC, once
# with clang under AddressSanitizer and UndefinedBehaviorSanitizer, with the
# fuzz targets run for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ $(id -u) -ne 0 ]]; then
  echo "the tests need root (they run in mount namespaces of their own): run this as root" >&2
  exit 1
fi
scripts/install-deps.sh --tests

jobs=$(nproc)
# The end-to-end tests mostly wait on sleeps and child processes: on 2
# cores, 8 at once take the sanitizer suite from about 10.5 to 8 minutes.
test_jobs=$((jobs * 2 > 8 ? jobs * 2 : 8))

# The GCC build is a Release build: the optimiser's warnings show where
# they would in a user's Release build.
# Both builds trust the default team, LogMeIn's, which the stand-ins
# report; -U drops a team an earlier configure left in the cache.
echo "== build (gcc, Release)"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSMI_WERROR=ON -UOSMI_INSTALLER_TEAM_ID >/dev/null
cmake --build build -j "$jobs"
echo "== tests (gcc)"
# CTest's limit on each test is only there for a test that hangs: on a busy
# machine the largest tests take minutes.
ctest --test-dir build --output-on-failure -j "$test_jobs" --timeout 900

echo "== demo (the README's run command), output in build/demo.txt"
scripts/demo.sh >build/demo.txt 2>&1 || { cat build/demo.txt; exit 1; }
tail -n 1 build/demo.txt

echo "== build (clang, ASan + UBSan, fuzzers)"
CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOSMI_WERROR=ON \
  -DOSMI_SANITIZE=ON -DOSMI_FUZZ=ON -DOSMI_BENCH=OFF -UOSMI_INSTALLER_TEAM_ID >/dev/null
cmake --build build-asan -j "$jobs"
echo "== tests (ASan + UBSan)"
# The tests give a sanitizer build four times the room on their time
# limits; CTest's limit follows.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$test_jobs" --timeout 3600

echo "== all tests passed in $((SECONDS / 60)) min $((SECONDS % 60)) s"
