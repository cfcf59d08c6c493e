#!/usr/bin/env bash
# Installs the Debian packages that are missing:
#   scripts/install-deps.sh           what the build and the demo need
#   scripts/install-deps.sh --tests   that, and the tools the tests and the
#                                     benchmarks use (proxies, clang, ...)
set -euo pipefail

build=(
  build-essential cmake ninja-build pkg-config util-linux
  libplist-dev libxml2-dev libicu-dev libssl-dev libcurl4-openssl-dev zlib1g-dev
  libgtest-dev libgmock-dev
)
tests=(
  clang clang-format libclang-rt-14-dev libbenchmark-dev libplist-utils
  tinyproxy squid faketime openssl python3 time hyperfine zip unzip
  libarchive-tools libarchive-dev 7zip
)
# The tests start proxies of their own; the packages would start theirs now
# and at every boot.
daemons=(squid tinyproxy)

packages=("${build[@]}")
case "${1:-}" in
  --tests) packages+=("${tests[@]}") ;;
  "") ;;
  *)
    echo "usage: $0 [--tests]" >&2
    exit 2
    ;;
esac

# dpkg-query fails for a package it has never heard of; that one is missing.
listed=$(dpkg-query -W -f='${db:Status-Abbrev}${Package}\n' "${packages[@]}" 2>/dev/null || true)
installed=" $(sed -n 's/^ii *//p' <<<"$listed" | tr '\n' ' ') "
missing=()
for p in "${packages[@]}"; do
  if [[ $installed != *" $p "* ]]; then
    missing+=("$p")
  fi
done
if ((${#missing[@]} == 0)); then
  exit 0
fi

SUDO=()
if [[ $(id -u) -ne 0 ]]; then
  if ! command -v sudo >/dev/null; then
    echo "installing ${missing[*]} needs root: run this as root (this machine has no sudo)" >&2
    exit 1
  fi
  SUDO=(sudo)
fi

log=$(mktemp)
policy=/usr/sbin/policy-rc.d
own_policy=""
cleanup() {
  if [[ -n $own_policy ]]; then
    "${SUDO[@]}" rm -f "$policy"
  fi
  rm -f "$log"
}
trap cleanup EXIT
# Each step prints one line; its full output shows only when it fails.
step() {
  local what=$1
  shift
  echo "$what"
  if ! "$@" >"$log" 2>&1; then
    cat "$log" >&2
    echo "failed: $what" >&2
    exit 1
  fi
}

new_daemons=()
for d in "${daemons[@]}"; do
  if [[ " ${missing[*]} " == *" $d "* ]]; then
    new_daemons+=("$d")
  fi
done
if ((${#new_daemons[@]} > 0)) && [[ ! -e $policy ]]; then
  # invoke-rc.d asks this script whether a package may start its service: no.
  printf '#!/bin/sh\nexit 101\n' | "${SUDO[@]}" tee "$policy" >/dev/null
  "${SUDO[@]}" chmod 755 "$policy"
  own_policy=1
fi

export DEBIAN_FRONTEND=noninteractive
step "updating the package lists" "${SUDO[@]}" apt-get update -qq
step "installing ${missing[*]}" "${SUDO[@]}" apt-get install -y -qq --no-install-recommends \
  -o Dpkg::Use-Pty=0 "${missing[@]}"
if ((${#new_daemons[@]} > 0)); then
  if command -v systemctl >/dev/null; then
    step "not starting at boot: ${new_daemons[*]}" "${SUDO[@]}" systemctl disable --quiet "${new_daemons[@]}"
  else
    for d in "${new_daemons[@]}"; do
      step "not starting at boot: $d" "${SUDO[@]}" update-rc.d "$d" disable
    done
  fi
fi
