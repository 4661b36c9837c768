#!/usr/bin/python3
"""End to end: Esc while an alert waits on a mail relay that accepts and never greets.

The list holds one address that fails at once ("ftp://x" is refused before any network
use), so the first pass sends an alert. While the program waits for the relay's greeting,
Esc must write the list file and end the process with code 0 at once, not after the
relay's reply time-out.

Run with Debian's /usr/bin/python3 on the test run's display.
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from silent_peer import SilentPeer  # noqa: E402
from window_driver import MainWindow  # noqa: E402

LIST = b"ftp://x"
# Generous next to the target of a fifth of a second, well short of the relay's 2 s reply
# time-out that a window frozen on the relay would wait out (and the QUIT's after it).
EXIT_BOUND_S = 1.5


def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--smtp-port", type=int, required=True)
    args = parser.parse_args()

    relay = SilentPeer(args.smtp_port)
    work = tempfile.mkdtemp(prefix="brimlow-e2e-relay-")
    list_file = os.path.join(work, "sites.txt")
    with open(list_file, "wb") as f:
        f.write(LIST)

    window = MainWindow(args.program, work)
    try:
        if not window.import_file(list_file):
            fail("the file dialog did not open")
        os.truncate(list_file, 0)  # the close writes it again
        window.start_monitoring("5")
        # The first pass starts 5 s after switching on and alerts at once.
        if not relay.accepted.wait(30):
            fail("the alert never reached the relay")
        time.sleep(0.3)  # well inside the greeting wait
        started = time.monotonic()
        window.press_escape()
        try:
            code = window.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            fail("the program did not end after Esc")
        elapsed = time.monotonic() - started
        if code != 0:
            fail("exit code %d" % code)
        if elapsed > EXIT_BOUND_S:
            fail("Esc took %.0f ms to end the program" % (elapsed * 1000))
        with open(list_file, "rb") as f:
            saved = f.read()
        if saved != LIST:
            fail("list file holds %r" % saved)
        print("silent relay end to end: exited after %.0f ms, list file written"
              % (elapsed * 1000))
    finally:
        window.kill()
        relay.close()


if __name__ == "__main__":
    main()
