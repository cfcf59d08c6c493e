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
# A machine that cannot host the sandbox is named before anything is built.
"${SUDO[@]}" scripts/check-sandbox.sh
scripts/install-deps.sh
# The test command's build folder: a new one is made the way the test
# command makes it (Release, warnings as errors), so that neither rebuilds
# what the other built; one that is there already keeps its settings.
configure=(cmake -S . -B build)
if [[ ! -f build/CMakeCache.txt ]]; then
  configure+=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DOSMI_WERROR=ON)
fi
if ! configured=$("${configure[@]}" 2>&1); then
  echo "$configured" >&2
  exit 1
fi
# The build has no settings password of its own, as the test command's has
# none: the demo hands the program its sample password at run time.
if grep -q "OSMI_SETTINGS_PASSWORD is not set" <<<"$configured"; then
  echo "(CMake warns \"OSMI_SETTINGS_PASSWORD is not set\": expected here, the demo gives osmi_lmi a sample password of its own when it runs it)"
fi
cmake --build build -j "$(nproc)" --target osmi_lmi osmi_demo
exec "${SUDO[@]}" unshare --mount --propagation private --fork build/tests/osmi_demo
