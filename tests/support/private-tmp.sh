#!/bin/sh
# Runs a test program with a /tmp of its own (CTest starts it in a private
# mount namespace): what the code under test logs to the fallback file in
# /tmp, and every scratch folder, stays off the host.
mount -t tmpfs -o mode=1777 tmpfs /tmp || exit 1
exec "$@"
