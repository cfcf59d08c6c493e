#!/bin/bash
# Runs a test program with a /tmp (and /dev/shm) of its own (CTest starts it in a private
# mount namespace): what the code under test logs to the fallback file in
# /tmp, and every scratch folder, stays off the host. The folders named
# before "--" (the source and build trees) stay reachable even when they lie
# in /tmp: they are mounted back from the host's /tmp.
# Usage: private-tmp.sh folder... -- program [argument...]
set -e
back=()
while [[ $# -gt 0 && $1 != -- ]]; do
  # By the name given and by where its links lead: both vanish with /tmp.
  given=$1
  real=$(cd "$given" && pwd -P)
  [[ $given == /tmp/* ]] && back+=("${given#/tmp/}")
  [[ $real == /tmp/* && $real != "$given" ]] && back+=("${real#/tmp/}")
  shift
done
shift

exec 3</tmp
mount -t tmpfs -o mode=1777 tmpfs /tmp
# faketime's semaphores, named by process id, stay off the host too: one
# that a killed wrapper left there fails a later wrapper with the same id.
mount -t tmpfs -o mode=1777 tmpfs /dev/shm
for folder in "${back[@]}"; do
  mkdir -p "/tmp/$folder"
  # Through descriptor 3 the host's /tmp is still reachable; mount must take
  # that path as it is, not resolve it to the new /tmp.
  mount --no-canonicalize --bind "/proc/self/fd/3/$folder" "/tmp/$folder"
done
exec 3<&-
exec "$@"
