#!/usr/bin/env bash
# Builds osmi_lmi and runs its main job once on a sample agent inside a
# throwaway sandbox (an overlay of "/" in a private mount namespace), with a
# recording server on 127.0.0.1 in place of the agent's server.
set -euo pipefail
cd "$(dirname "$0")/.."

SUDO=()
if [[ $(id -u) -ne 0 ]]; then
  if ! command -v sudo >/dev/null; then
    echo "the demo needs root: run it as root (this machine has no sudo)" >&2
    exit 1
  fi
  SUDO=(sudo)
fi
scripts/install-deps.sh
# The test command's build folder: a new one is made the way the test
# command makes it (Release, warnings as errors), so that neither rebuilds
# what the other built; one that is there already keeps its settings.
if [[ -f build/CMakeCache.txt ]]; then
  cmake -S . -B build >/dev/null
else
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSMI_WERROR=ON >/dev/null
fi
cmake --build build -j "$(nproc)" --target osmi_lmi osmi_demo
exec "${SUDO[@]}" unshare --mount --propagation private --fork build/tests/osmi_demo
