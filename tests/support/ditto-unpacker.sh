#!/usr/bin/env bash
# ditto's stand-in for the archive cases: "ditto -xk ARCHIVE DEST" and
# "ditto -xk - DEST" (the archive on standard input) unpack with the real
# unpacker that UNPACKER names; any other ditto copies.
#   python       the naive Python unpacker beside this script (unzip.py)
#   unzip        Info-ZIP's unzip, which reads from the end
#   bsdtar-file  libarchive's bsdtar reading the file (from the end)
#   bsdtar-pipe  bsdtar reading a pipe, in one pass
set -u
here=$(dirname "$0")
# Names are UTF-8; bsdtar refuses what it cannot convert to the locale.
export LC_ALL=C.UTF-8
if [ "$1" != -xk ]; then
  exec cp -R -P -p "$1" "$2"
fi
archive=$2
dest=$3
tool=$(cat "$here/unpacker")
if [ "$archive" = - ]; then
  if [ "$tool" = bsdtar-pipe ]; then
    exec bsdtar -x -f - -C "$dest"
  fi
  # The others need a file they can seek in.
  archive=$(mktemp)
  trap 'rm -f "$archive"' EXIT
  cat >"$archive" || exit 1
fi
case $tool in
python) python3 "$here/unzip.py" "$archive" "$dest" ;;
unzip) unzip -qq -o "$archive" -d "$dest" ;;
bsdtar-file) bsdtar -x -f "$archive" -C "$dest" ;;
bsdtar-pipe) cat "$archive" | bsdtar -x -f - -C "$dest" ;;
*)
  echo "unknown unpacker $tool" >&2
  exit 2
  ;;
esac
