#!/usr/bin/python3
"""End to end: the list saved at close under a file-size limit (a quota's RLIMIT_FSIZE).

The program runs with a limit smaller than the list it will save: the import reads a short
list, a long address is added, and Esc saves. The save cannot finish, so the old list must
stay byte for byte, and the program must end normally (code 0), not be killed by SIGXFSZ
half way through its write.

Run with Debian's /usr/bin/python3 on the test run's display.
"""
import argparse
import os
import resource
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from window_driver import MainWindow  # noqa: E402

OLD_LIST = b"http://a.example/,http://b.example/"
NEW_URL = "http://new-" + "x" * 200 + ".example/"
# Larger than the old list, smaller than the new one.
LIMIT_BYTES = 120


def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


def limit_file_size():
    resource.setrlimit(resource.RLIMIT_FSIZE, (LIMIT_BYTES, LIMIT_BYTES))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="brimlow-e2e-fsize-")
    list_file = os.path.join(work, "sites.txt")
    with open(list_file, "wb") as f:
        f.write(OLD_LIST)

    window = MainWindow(args.program, work, preexec_fn=limit_file_size)
    try:
        if not window.import_file(list_file):
            fail("the file dialog did not open")
        window.add_url(NEW_URL)
        window.press_escape()
        try:
            code = window.process.wait(timeout=15)
        except subprocess.TimeoutExpired:
            fail("the program did not end after Esc")
        if code != 0:
            fail("the program ended with %d (a negative code is the signal that killed it)"
                 % code)
        with open(list_file, "rb") as f:
            saved = f.read()
        if saved != OLD_LIST:
            fail("the old list was lost: the file holds %r" % saved)
        leftovers = [name for name in os.listdir(work) if name.startswith("sites.txt.")]
        if leftovers:
            fail("temporary files left behind: %r" % leftovers)
        print("file size limit end to end: exit 0, old list kept byte for byte")
    finally:
        window.kill()


if __name__ == "__main__":
    main()
