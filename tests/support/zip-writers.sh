#!/usr/bin/env bash
# Lays an application with framework links, a decomposed name and macOS's
# "__MACOSX/._" entries at TREE, and zips it with every writer installed:
# each archive's path and the writer's name go to OUT/written.txt, one
# tab-separated line each. A writer that is not installed is skipped,
# with a message.
#   zip-writers.sh TREE OUT
set -euo pipefail
tree=$1
out=$2
app="LogMeIn Installer.app"
kit="$tree/$app/Contents/Frameworks/Kit.framework"
mkdir -p "$kit/Versions/A/Resources" "$tree/__MACOSX/$app"
echo library >"$kit/Versions/A/Kit"
echo '<plist/>' >"$kit/Versions/A/Resources/Info.plist"
echo rtf >"$kit/Versions/A/Resources/Lisez-moi $(printf 'e\xcc\x81').rtf"
ln -s A "$kit/Versions/Current"
ln -s Versions/Current/Kit "$kit/Kit"
ln -s Versions/Current/Resources "$kit/Resources"
echo '<plist/>' >"$tree/$app/Contents/Info.plist"
echo appledouble >"$tree/__MACOSX/._$app"
echo appledouble >"$tree/__MACOSX/$app/._Contents"

# Python's zipfile: to a file, with force_zip64, to a file it cannot seek.
cat >"$out/make.py" <<'EOF'
import os, sys, zipfile
class Unseekable:
    def __init__(self, f): self.f = f
    def write(self, b): return self.f.write(b)
    def flush(self): self.f.flush()
mode, path = sys.argv[1], sys.argv[2]
with open(path, "wb") as f:
    with zipfile.ZipFile(Unseekable(f) if mode == "pipe" else f, "w") as z:
        for top, dirs, files in sorted(os.walk(".")):
            for n in sorted(dirs + files):
                p = os.path.join(top, n)[2:]
                if os.path.islink(p):
                    info = zipfile.ZipInfo(p)
                    info.external_attr = 0o120777 << 16
                    info.compress_type = zipfile.ZIP_DEFLATED
                    data = os.readlink(p).encode()
                elif os.path.isdir(p):
                    z.writestr(zipfile.ZipInfo.from_file(p, p), b"")
                    continue
                else:
                    info = zipfile.ZipInfo.from_file(p, p)
                    info.compress_type = zipfile.ZIP_DEFLATED
                    data = open(p, "rb").read()
                with z.open(info, "w", force_zip64=mode == "zip64") as entry:
                    entry.write(data)
EOF

: >"$out/written.txt"
n=0
write() {
  local name=$1 tool=$2 command=$3
  if ! command -v "$tool" >/dev/null; then
    echo "skipping $name: $tool is not installed"
    return
  fi
  n=$((n + 1))
  local archive="$out/written-$n.zip"
  (cd "$tree" && ARCHIVE=$archive MAKE=$out/make.py bash -c "$command")
  printf '%s\t%s\n' "$archive" "$name" >>"$out/written.txt"
}
write "zip" zip 'zip -q -r -y "$ARCHIVE" .'
write "zip -fz" zip 'zip -q -r -y -fz "$ARCHIVE" .'
# zip cannot store links to a pipe: they go as the files they lead to.
# (zip -fz to a pipe writes an end record whose directory offset is all
# ones with no Zip64 record: unzip, bsdtar and 7-Zip report it damaged.)
write "zip to a pipe" zip 'zip -q -r - . | cat >"$ARCHIVE"'
write "Python's zipfile" python3 'python3 "$MAKE" plain "$ARCHIVE"'
write "Python's zipfile with force_zip64" python3 'python3 "$MAKE" zip64 "$ARCHIVE"'
write "Python's zipfile to an unseekable file" python3 'python3 "$MAKE" pipe "$ARCHIVE"'
write "bsdtar" bsdtar 'bsdtar -c -f "$ARCHIVE" --format zip .'
write "bsdtar to a pipe" bsdtar 'bsdtar -c -f - --format zip . | cat >"$ARCHIVE"'
write "7-Zip" 7zz '7zz a -tzip -snl -bd "$ARCHIVE" . >/dev/null'
