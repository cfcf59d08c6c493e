#!/usr/bin/env bash
# Checks, as root, that this machine can host the sandbox of the demo and the
# end-to-end tests: a private mount namespace, an overlay of "/" in it and a
# chroot into the overlay. Prints nothing and exits 0 when it can; otherwise
# prints one line with the cause and what to do, and exits 1.
set -uo pipefail

fail() {
  echo "this machine cannot host the sandbox of the demo and the tests: $1" >&2
  exit 1
}

if [[ $(id -u) -ne 0 ]]; then
  fail "it needs root: run this as root"
fi
for tool in unshare mount chroot; do
  command -v "$tool" >/dev/null || fail "$tool is missing: install util-linux (and coreutils for chroot)"
done

# The namespace alone: where it fails, the rest cannot be tried.
if ! why=$(unshare --mount --propagation private --fork true 2>&1); then
  why=${why//$'\n'/ }
  case $why in
    *"Invalid argument"*)
      # What making "/" private says where "/" is no mount point.
      fail "/ is not a mount point (a plain chroot): run in a VM, or a container with CAP_SYS_ADMIN, or bind-mount the root onto itself ($why)"
      ;;
    *"Operation not permitted"*)
      fail "no mount namespace may be made here, CAP_SYS_ADMIN is missing (a container without it, or capabilities dropped): run in a VM, or a container with CAP_SYS_ADMIN ($why)"
      ;;
    *)
      fail "no private mount namespace can be made ($why): run in a VM, or a container with CAP_SYS_ADMIN"
      ;;
  esac
fi

# The sandbox lends its root the host's /proc and /dev.
if [[ ! -e /proc/self/mountinfo ]]; then
  fail "/proc is not mounted: mount it (mount -t proc proc /proc), and /dev with it"
fi

# The overlay and the chroot, as the sandbox makes them, on a tmpfs of the
# namespace's own: nothing of it reaches the host.
scratch=$(mktemp -d /tmp/osmi-sandbox-check-XXXXXX) || fail "no folder can be made in /tmp"
trap 'rmdir "$scratch" 2>/dev/null' EXIT
# shellcheck disable=SC2016  # expanded by the inner shell
probe='
set -e
scratch=$1
mount -t tmpfs tmpfs "$scratch" || { echo "tmpfs: the mount failed"; exit 1; }
mkdir "$scratch/upper" "$scratch/work" "$scratch/root"
mount -t overlay overlay -o "lowerdir=/,upperdir=$scratch/upper,workdir=$scratch/work" \
  "$scratch/root" 2>&1 || { echo "overlay: the mount failed"; exit 1; }
chroot "$scratch/root" /bin/true 2>&1 || { echo "chroot: it failed"; exit 1; }
'
if ! why=$(unshare --mount --propagation private --fork /bin/bash -c "$probe" probe "$scratch" 2>&1); then
  why=${why//$'\n'/ }
  # A user namespace maps only a part of the ids: its root is no root of
  # the host's, and the host's file systems refuse it what the sandbox needs.
  if [[ -r /proc/self/uid_map ]] && ! grep -Eq '^ *0 +0 +4294967295$' /proc/self/uid_map; then
    fail "root here is the root of a user namespace (an unprivileged container), which may not mount an overlay of / ($why): run in a VM, or a container with CAP_SYS_ADMIN in the host's namespace"
  fi
  case $why in
    *overlay:*)
      fail "no overlay of / can be mounted ($why): the kernel needs overlayfs (modprobe overlay), and / must be a file system an overlay may lie on: run in a VM, or a container with CAP_SYS_ADMIN"
      ;;
    *)
      fail "the sandbox cannot be made ($why): run in a VM, or a container with CAP_SYS_ADMIN"
      ;;
  esac
fi
