#!/usr/bin/python3
"""The Windows zip's packer (packaging/windows/pack_zip.py) gives the same bytes for the
same files, however they came to the folder: created in another order, at other times,
under another umask. The zip holds every file whole under <stage>/..., in sorted order,
with the given time; the staged files get that time too (NSIS stores it).

Usage: windows_zip_packing_check.py PACK_ZIP.py
"""
import os
import subprocess
import sys
import tempfile
import time
import zipfile

EPOCH = 1700000000  # 2023-11-14 22:13:20 UTC
FILES = {
    "brimlow.exe": b"MZ" + bytes(range(256)) * 40,
    "README.txt": "检查下载的文件\r\n".encode() * 10,
    "licences/openssl.txt": b"Apache License\n" * 50,
    "licences/curl.txt": b"",
}


def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


def stage(parent, order, umask, mtime):
    folder = os.path.join(parent, "Brimlow-9.9.9-win64")
    old = os.umask(umask)
    try:
        for name in order:
            path = os.path.join(folder, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(FILES[name])
            os.utime(path, (mtime, mtime))
    finally:
        os.umask(old)
    return folder


def pack(pack_zip, folder, out):
    subprocess.run(["/usr/bin/python3", pack_zip, str(EPOCH), folder, out], check=True)
    with open(out, "rb") as f:
        return f.read()


def main():
    pack_zip = sys.argv[1]
    with tempfile.TemporaryDirectory() as scratch:
        first_folder = stage(os.path.join(scratch, "a"), sorted(FILES), 0o022, time.time())
        second_folder = stage(os.path.join(scratch, "elsewhere", "b"), sorted(FILES, reverse=True),
                              0o077, 1234567890)
        first = pack(pack_zip, first_folder, os.path.join(scratch, "first.zip"))
        second = pack(pack_zip, second_folder, os.path.join(scratch, "second.zip"))
        if first != second:
            fail("two stages of the same files packed into different zips")

        with zipfile.ZipFile(os.path.join(scratch, "first.zip")) as archive:
            infos = archive.infolist()
            names = [info.filename for info in infos]
            if names != sorted(names):
                fail("entries not in sorted order: %s" % names)
            expected_files = {"Brimlow-9.9.9-win64/" + name for name in FILES}
            if {name for name in names if not name.endswith("/")} != expected_files:
                fail("entries: %s" % names)
            stamp = time.gmtime(EPOCH)[:6]
            for info in infos:
                # The zip format keeps even seconds.
                if info.date_time[:5] != stamp[:5] or abs(info.date_time[5] - stamp[5]) > 1:
                    fail("%s dated %s, not %s" % (info.filename, info.date_time, stamp))
            for name, content in FILES.items():
                if archive.read("Brimlow-9.9.9-win64/" + name) != content:
                    fail("%s changed in the zip" % name)

        for name in FILES:
            if int(os.stat(os.path.join(second_folder, name)).st_mtime) != EPOCH:
                fail("the staged %s keeps its own time" % name)
    print("zip packing: same bytes from differently made stages, sorted, dated, whole")


if __name__ == "__main__":
    main()
