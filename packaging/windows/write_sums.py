#!/usr/bin/python3
"""Writes SHA256SUMS in the form `sha256sum -c` reads: one line per file, named by its path
relative to the folder the SHA256SUMS file lies in, sorted by that name.

Usage: write_sums.py OUT_SHA256SUMS FILE...
"""
import hashlib
import os
import sys


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    out = sys.argv[1]
    base = os.path.dirname(os.path.abspath(out))
    lines = []
    for path in sys.argv[2:]:
        name = os.path.relpath(os.path.abspath(path), base).replace(os.sep, "/")
        if name.startswith("../"):
            sys.exit("%s lies outside the folder of %s" % (path, out))
        lines.append("%s  %s\n" % (sha256(path), name))
    temporary = out + ".part"
    with open(temporary, "w", newline="\n") as f:
        f.writelines(sorted(lines, key=lambda line: line.split("  ", 1)[1]))
    os.replace(temporary, out)


if __name__ == "__main__":
    main()
