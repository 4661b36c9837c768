#!/usr/bin/python3
"""Packs the staging folder into the portable zip, byte for byte the same on every build of
one commit: the entries sorted by name, each with the commit's time and fixed access bits,
whatever the folder's order, the files' times or the umask were.

It also sets the staged files' own times to the commit's time, since the installer (NSIS)
stores the times of the files it packs.

Usage: pack_zip.py EPOCH STAGE_FOLDER OUT.zip
  EPOCH: seconds since 1970 (SOURCE_DATE_EPOCH); the zip's entries are named
  <stage folder's name>/<path inside it>.
"""
import os
import sys
import time
import zipfile

# The zip format's dates start in 1980.
ZIP_EPOCH_FLOOR = 315532800


def entries(stage):
    """Every folder and file under stage, as (path relative to its parent, is folder)."""
    parent = os.path.dirname(stage)
    found = [(os.path.relpath(stage, parent), True)]
    for folder, subfolders, files in os.walk(stage):
        for name in subfolders:
            found.append((os.path.relpath(os.path.join(folder, name), parent), True))
        for name in files:
            found.append((os.path.relpath(os.path.join(folder, name), parent), False))
    return sorted(found)


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    epoch = int(sys.argv[1])
    stage = os.path.abspath(sys.argv[2])
    out = sys.argv[3]
    stamp = time.gmtime(max(epoch, ZIP_EPOCH_FLOOR))[:6]
    parent = os.path.dirname(stage)

    temporary = out + ".part"
    with zipfile.ZipFile(temporary, "w") as archive:
        for relative, is_folder in entries(stage):
            path = os.path.join(parent, relative)
            os.utime(path, (epoch, epoch))
            name = relative.replace(os.sep, "/") + ("/" if is_folder else "")
            info = zipfile.ZipInfo(name, date_time=stamp)
            info.create_system = 3  # Unix, so the bits below mean what they say
            if is_folder:
                info.external_attr = (0o40755 << 16) | 0x10
                archive.writestr(info, b"")
            else:
                info.external_attr = 0o100644 << 16
                info.compress_type = zipfile.ZIP_DEFLATED
                with open(path, "rb") as f:
                    archive.writestr(info, f.read(), compresslevel=9)
    os.replace(temporary, out)


if __name__ == "__main__":
    main()
