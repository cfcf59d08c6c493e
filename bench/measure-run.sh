#!/usr/bin/env bash
# Times whole runs of the built osmi_lmi without arguments (config.xml
# present, so each run includes the reader's one-second wait) and reports
# its peak memory, inside a throwaway overlay of "/" with a loopback server.
# Usage (as root): bench/measure-run.sh [build folder]
set -euo pipefail
if [[ -z "${OSMI_MEASURE_INSIDE:-}" ]]; then
  "$(dirname "$0")/../scripts/install-deps.sh" --tests  # hyperfine, time, openssl, python3
  export OSMI_MEASURE_INSIDE=1
  exec unshare --mount --propagation private --fork "$0" "$@"
fi
binary=$(realpath "${1:-build}/osmi_lmi")
password=MeasurePassword00000000000000001
scratch=$(mktemp -d)
mount -t tmpfs tmpfs "$scratch"
mkdir -p "$scratch"/{upper,work,root}
root=$scratch/root
mount -t overlay overlay -o "lowerdir=/,upperdir=$scratch/upper,workdir=$scratch/work" "$root"
mount --bind /proc "$root/proc"
mount --bind /dev "$root/dev"
mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"

# The settings cipher: key MD5(P) || MD5(base64(P)), zero IV, PKCS#7.
k1=$(printf %s "$password" | md5sum | cut -c1-32)
k2=$(printf %s "$password" | base64 -w0 | tr -d '\n' | md5sum | cut -c1-32)
encrypt() { printf %s "$1" | openssl enc -aes-256-cbc -K "$k1$k2" -iv 00000000000000000000000000000000 -base64 -A; }

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
python3 - "$port" <<'PY' &
import http.server, sys
class H(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", 0)))
        self.send_response(200); self.send_header("Content-Length", "2"); self.end_headers()
        self.wfile.write(b"OK")
    def log_message(self, *a): pass
http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])), H).serve_forever()
PY
server=$!
trap 'kill $server 2>/dev/null || true' EXIT
sleep 0.3
base=http://127.0.0.1:$port
mkdir -p "$root/opt/local/share/osmira_mac/"{config,log,bin} "$root/Library/Application Support/LogMeIn" "$root/opt/osmi"
cp "$binary" "$root/opt/osmi/osmi_lmi"
[[ -n "${OSMI_MEASURE_NOLOG:-}" ]] || echo "measure build" > "$root/opt/local/share/osmira_mac/log/build_date"
printf '<config><dword name="NumHostID">5F3A21</dword></config>' > "$root/Library/Application Support/LogMeIn/config.xml"
cat > "$root/opt/local/share/osmira_mac/config/settings.plist" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>controllerinfo</key><dict><key>memberid</key><integer>1</integer><key>siteid</key><integer>2</integer></dict>
<key>machineinfo</key><dict><key>dcregid</key><integer>3</integer><key>agenttype</key><string>MAC</string></dict>
<key>macfolders</key><dict><key>agentinstallpathabsolute</key><string>/opt/local/share/osmira_mac</string><key>executabledirrelative</key><string>bin</string></dict>
<key>lmiinfo</key><dict><key>registerationsite</key><string>$(encrypt "$base/hostreg")</string>
<key>getdata</key><dict><key>memberid</key><string>m</string><key>siteid</key><string>s</string><key>registerid</key><string>r</string><key>agenttype</key><string>a</string></dict></dict>
</dict></plist>
XML
run="env OSMI_SETTINGS_PASSWORD=$password /opt/osmi/osmi_lmi ${OSMI_MEASURE_ARGS:-}"
chroot "$root" /bin/sh -c "$run" | tail -2
echo "== peak memory"
chroot "$root" /usr/bin/time -v /bin/sh -c "exec $run >/dev/null" 2>&1 | grep -E 'Maximum resident|Elapsed'
echo "== wall time (hyperfine)"
chroot "$root" /usr/bin/hyperfine --warmup 2 --runs 15 --shell=none "$run"
