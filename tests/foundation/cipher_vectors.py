#!/usr/bin/env python3
"""Test vectors for the settings-value cipher, made without our C++ code.

AES-256-CBC comes from the openssl command line, MD5 and base64 from Python.
The code page, the key derivation, the lenient base64 reader and the padding
removal are written here from the cipher's rules, on their own.

  cipher_vectors.py            print the vectors
  cipher_vectors.py --check F  compare them with file F (exit 1 on a change)

Each vector is one line of tab-separated fields:
  encrypt <name> <password> <plain text> <expected ciphertext or nil>
  decrypt <name> <password> <ciphertext> <expected plain text>
A field is "nil" (absent) or "x" followed by the hex of its UTF-8 bytes.
"""

import argparse
import base64
import hashlib
import random
import shutil
import subprocess
import sys

ALPHABET = b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
ZERO_IV = "00" * 16
BOM = "\ufeff"


# --- code page: ISO-8859-1 without U+0000 -----------------------------------

def char_byte(ch):
    value = ord(ch)
    return value if 0x01 <= value <= 0xFF else None


def text_of(raw):
    """UTF-8 bytes as characters; an ill-formed sequence reads as U+FFFD."""
    return raw.decode("utf-8", errors="replace")


def password_bytes(password):
    if password is None:
        return b""
    return bytes(b for b in map(char_byte, text_of(password)) if b is not None)


def plain_bytes(plain):
    """The text to encrypt in the code page, or None when it cannot be."""
    chars = list(text_of(plain or b""))
    if chars[:1] == [BOM]:
        chars = chars[1:]
        if chars[:1] == [BOM]:
            chars = chars[1:]
    out = bytearray()
    for ch in chars:
        if ord(ch) > 0xFFFF:
            continue
        b = char_byte(ch)
        if b is None:
            return None
        out.append(b)
    return bytes(out)


def decoded_text(raw):
    return raw.split(b"\x00", 1)[0].decode("latin-1").encode("utf-8")


# --- key, reader, padding ----------------------------------------------------

def key_of(password):
    p = password_bytes(password)
    return hashlib.md5(p).digest() + hashlib.md5(base64.b64encode(p)).digest()


def lenient_base64(text):
    values = {c: i for i, c in enumerate(ALPHABET)}
    out = bytearray()
    k = 0
    for c in text or b"":
        if c in (9, 10, 13, 32):
            continue
        if c == 0 or c == ord("="):
            break
        if c < ord("+") or c > ord("z"):
            continue
        s = values.get(c, 127)
        phase = k % 4
        if phase == 0:
            out.append((s * 4) % 256)
        elif phase == 1:
            out[-1] |= s // 16
            out.append((s * 16) % 256)
        elif phase == 2:
            out[-1] |= s // 4
            out.append((s * 64) % 256)
        else:
            out[-1] |= s
        k += 1
    # A byte begun but not completed is not part of the result.
    return bytes(out[:-1]) if k % 4 else bytes(out)


def openssl(args, data):
    return subprocess.run(["openssl", "enc", "-aes-256-cbc", "-iv", ZERO_IV] + args,
                          input=data, capture_output=True, check=True).stdout


def raw_encrypt(key, data):
    assert len(data) % 16 == 0, data
    return openssl(["-e", "-nopad", "-K", key.hex()], data)


def encrypt(plain, password):
    w = plain_bytes(plain)
    if w is None:
        return None
    if not w:
        return b""
    # The tool's own PKCS#7 padding and base64, not ours.
    return openssl(["-e", "-K", key_of(password).hex(), "-base64", "-A"], w).strip()


def decrypt(cipher, password):
    d = lenient_base64(cipher)
    whole = len(d) // 16 * 16
    if whole == 0:
        return b""
    plain = openssl(["-d", "-nopad", "-K", key_of(password).hex()], d[:whole])
    plain = plain[:len(plain) - min(len(plain), plain[-1])]
    return decoded_text(plain)


# --- the cases ---------------------------------------------------------------

PASSWORD = b"Qx7rT2mVb9Lk4NpZ8sWd3Hf6Jc1Yg5Ae"  # 32 letters and digits
U = lambda s: s.encode("utf-8")  # noqa: E731


def encrypt_cases():
    cases = [
        ("nil-text", PASSWORD, None),
        ("empty-text", PASSWORD, b""),
        ("one-char", PASSWORD, b"a"),
        ("latin1", PASSWORD, U("Gr\u00fc\u00dfe \u00a0\u00a1\u00bf\u00ff caf\u00e9")),
        ("c1-controls", PASSWORD, U("\u0080x\u0085\u009f")),
        ("controls", PASSWORD, b"\x01\t\n\r\x1f\x7f"),
        ("u0100-fails", PASSWORD, U("ab\u0100")),
        ("euro-fails", PASSWORD, U("\u20ac5")),
        ("replacement-char-fails", PASSWORD, U("\ufffd")),
        ("nul-fails", PASSWORD, b"ab\x00cd"),
        ("ill-formed-utf8-fails", PASSWORD, b"ab\xffcd"),
        ("overlong-fails", PASSWORD, b"ab\xc0\xafcd"),
        ("surrogate-fails", PASSWORD, b"ab\xed\xa0\x80cd"),
        ("surrogate-pair-fails", PASSWORD, b"ab\xed\xa0\xbd\xed\xb8\x80"),
        ("above-u10ffff-fails", PASSWORD, b"ab\xf4\x90\x80\x80"),
        ("truncated-astral-fails", PASSWORD, b"ab\xf0\x9f\x98"),
        ("bom-start", PASSWORD, U(BOM + "secret")),
        ("two-bom-start", PASSWORD, U(BOM + BOM + "secret")),
        ("three-bom-start-fails", PASSWORD, U(BOM + BOM + BOM + "secret")),
        ("bom-inside-fails", PASSWORD, U("sec" + BOM + "ret")),
        ("bom-end-fails", PASSWORD, U("secret" + BOM)),
        ("bom-only", PASSWORD, U(BOM)),
        ("two-bom-only", PASSWORD, U(BOM + BOM)),
        ("bom-after-astral-fails", PASSWORD, U("\U0001F600" + BOM + "secret")),
        ("bom-astral-bom-fails", PASSWORD, U(BOM + "\U0001F600" + BOM + "secret")),
        ("astral-dropped", PASSWORD, U("se\U0001F600cr\U00010000et\U0010FFFF")),
        ("astral-only", PASSWORD, U("\U0001F600\U0001F601")),
        ("bom-then-astral", PASSWORD, U(BOM + "\U0001F600")),
        ("plain-secret", PASSWORD, b"secret"),
        ("nil-password", None, b"secret"),
        ("empty-password", b"", b"secret"),
        ("password-u0100", U("pw\u0100"), b"secret"),
        ("password-bom-astral-nul", U(BOM + "p\U0001F600w\x00"), b"secret"),
        ("password-ill-formed", b"p\xffw\xc3", b"secret"),
        ("password-overlong-surrogate", b"\xc0\xafp\xed\xa0\x80w\xf4\x90\x80\x80", b"secret"),
        ("password-pw", b"pw", b"secret"),
        ("password-latin1", U("p\u00e4ssw\u00f6rd\u0085"), b"secret"),
        ("password-long", b"0123456789" * 13, b"secret"),
    ]
    for n in (15, 16, 31, 32, 47, 48, 100):
        cases.append(("length-%d" % n, PASSWORD, bytes(ord("a") + i % 26 for i in range(n))))
    return cases


def decrypt_cases(encrypted):
    c = encrypted["plain-secret"][1]             # one block
    c32 = encrypted["length-32"][1]              # three blocks
    key = key_of(PASSWORD)

    def crafted(block):
        return base64.b64encode(raw_encrypt(key, block))

    # Garbage usually ends in a byte that removes everything; these searches
    # pick inputs whose garbage shows, so that a wrong byte cannot hide.
    def readable(candidates, password=PASSWORD):
        return next(c for c in candidates if decrypt(c, password))

    rng = random.Random(1102)
    noise = [readable(base64.b64encode(bytes(rng.randrange(256) for _ in range(n)))
                      for _ in iter(int, 1)) for n in (16, 32, 48, 17, 33)]
    long_c = encrypted["length-100"][1]          # seven blocks
    wrong_password = next(b"wrong-%d" % i for i in range(1000)
                          if decrypt(long_c, b"wrong-%d" % i))
    two_blocks = base64.b64decode(crafted(b"first block!!\x03\x03\x03" + b"second block.\x03\x03\x03"))
    three_blocks = base64.b64decode(crafted(b"A" * 16 + b"second block!!\x02\x02" + b"B" * 16))

    cases = [
        ("nil-text", PASSWORD, None),
        ("empty-text", PASSWORD, b""),
        ("whitespace-only", PASSWORD, b" \t\r\n"),
        ("equals-first", PASSWORD, b"=" + c),
        ("whitespace-inside", PASSWORD, b" " + c[:5] + b"\r\n" + c[5:11] + b"\t" + c[11:] + b"\n"),
        ("line-breaks-every-4", PASSWORD, b"\n".join(c32[i:i + 4] for i in range(0, len(c32), 4))),
        ("no-filling", PASSWORD, c.rstrip(b"=")),
        ("equals-then-text", PASSWORD, c + b"=QUJDREVGR0hJSktMTU5PUA=="),
        ("nul-then-text", PASSWORD, c.rstrip(b"=") + b"\x00QUJDREVGR0hJSktMTU5PUA"),
        ("nul-early", PASSWORD, c[:8] + b"\x00" + c[8:]),
        ("foreign-bytes-skipped", PASSWORD, b"!" + c[:3] + b"\xc3\xa9*" + c[3:9] + b"{~\x7f|" + c[9:]),
        ("punctuation-counts-127", PASSWORD, c32[:2] + b"-" + c32[3:]),
        ("url-safe-alphabet", PASSWORD, long_c.replace(b"+", b"-").replace(b"/", b"_")),
        ("urlsafe-garbage", PASSWORD, b"-_.:;<>?@[\\]^`,-_.:;<>?@"),
        ("one-byte", PASSWORD, b"QQ=="),
        ("fifteen-bytes", PASSWORD, base64.b64encode(b"A" * 15)),
        ("twenty-bytes-first-block", PASSWORD, base64.b64encode(two_blocks[:20])),
        ("thirty-three-bytes", PASSWORD, base64.b64encode(three_blocks[:33])),
        ("last-byte-0", PASSWORD, crafted(b"fifteen chars!!\x00")),
        ("last-byte-0-mid-nul", PASSWORD, crafted(b"abc\x00efghijklmnopqrstuvwxyz12345\x00")),
        ("unchecked-padding", PASSWORD, crafted(b"abcdefghijklm\x07\x09\x03")),
        ("padding-16-on-32", PASSWORD, crafted(b"0123456789abcdef" + b"\x10" * 16)),
        ("padding-20-on-32", PASSWORD, crafted(b"0123456789abcdefghijklmnopqrst\x00\x14")),
        ("padding-32-on-32", PASSWORD, crafted(b"0123456789abcdefghijklmnopqrstu\x20")),
        ("padding-255-on-16", PASSWORD, crafted(b"0123456789abcde\xff")),
        ("first-byte-0", PASSWORD, crafted(b"\x00bcdefghijklmno\x01")),
        ("high-bytes", PASSWORD, crafted(b"\x80\x9f\xa0\xe9\xff" + b"\x0b" * 11)),
        ("wrong-password", b"not the password", c),
        ("wrong-password-last-char", b"Qx7rT2mVb9Lk4NpZ8sWd3Hf6Jc1Yg5Af", c32),
        ("wrong-password-nil", None, c32),
        ("wrong-password-readable", wrong_password, long_c),
    ]
    cases += [("noise-%d" % i, PASSWORD, n) for i, n in enumerate(noise)]
    # Every value that encrypts must read back.
    cases += [("roundtrip-" + name, pw, ct) for name, (pw, ct) in encrypted.items() if ct]
    return cases


def field(value):
    return "nil" if value is None else "x" + value.hex()


def vectors():
    lines = ["# Made by cipher_vectors.py; do not edit. Fields: kind, name, password,",
             "# input, expected; \"nil\" is absent, \"x\" + hex is UTF-8 text."]
    plain_of = {name: plain for name, _, plain in encrypt_cases()}
    cipher_of = {}
    for name, password, plain in encrypt_cases():
        cipher_of[name] = encrypt(plain, password)
        lines.append("\t".join(["encrypt", name, field(password), field(plain),
                                field(cipher_of[name])]))
    sanity_check(cipher_of)
    encrypted = {name: (pw, cipher_of[name]) for name, pw, _ in encrypt_cases() if cipher_of[name]}
    for name, (password, cipher) in encrypted.items():
        assert decrypt(cipher, password) == decoded_text(plain_bytes(plain_of[name])), name
    for name, password, cipher in decrypt_cases(encrypted):
        lines.append("\t".join(["decrypt", name, field(password), field(cipher),
                                field(decrypt(cipher, password))]))
    return "\n".join(lines) + "\n"


def sanity_check(c):
    """The rules this script implements, held against each other."""
    same = [("bom-start", "plain-secret"), ("two-bom-start", "plain-secret"),
            ("astral-dropped", "plain-secret"), ("nil-password", "empty-password"),
            ("password-u0100", "password-pw"), ("password-bom-astral-nul", "password-pw"),
            ("password-ill-formed", "password-pw"),
            ("password-overlong-surrogate", "password-pw")]
    for a, b in same:
        assert c[a] == c[b], (a, b)
    for name in ("nil-text", "empty-text", "bom-only", "two-bom-only", "astral-only",
                 "bom-then-astral"):
        assert c[name] == b"", name
    for name, value in c.items():
        assert (value is None) == name.endswith("-fails"), name
    shape = {1: (24, b"=="), 15: (24, b"=="), 16: (44, b"="), 31: (44, b"="), 32: (64, b""),
             47: (64, b""), 48: (88, b"==")}
    for n, (length, filling) in shape.items():
        value = c["one-char" if n == 1 else "length-%d" % n]
        assert len(value) == length and value.endswith(filling) and \
            not value[:len(value) - len(filling)].endswith(b"="), n


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--check", metavar="FILE")
    args = parser.parse_args()
    if shutil.which("openssl") is None:
        print("openssl command not found", file=sys.stderr)
        return 77
    text = vectors()
    if not args.check:
        sys.stdout.write(text)
        return 0
    with open(args.check, encoding="ascii") as f:
        if f.read() != text:
            print(args.check + " differs from what cipher_vectors.py makes", file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
