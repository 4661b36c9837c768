#!/usr/bin/python3
"""Measures the real program's own memory (RssAnon) while it monitors two hostile local
sites, on the current X display (or run it under scripts/virtual-screen.sh):

  endless  answers "200 OK" and streams a body without end, as fast as the link goes
  drip     answers "200 OK" with a long announced body and sends one byte every 2.5 s,
           inside the 3 s phase time-out, so only the whole-check deadline ends it

RssAnon is sampled every 20 ms from before the import to the end; the peak is the figure
to watch.

  GSETTINGS_BACKEND=memory scripts/virtual-screen.sh /usr/bin/python3 bench/monitor_body_memory_bench.py \
      --program build/app/brimlow
"""
import argparse
import os
import socket
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "support"))
from window_driver import MainWindow  # noqa: E402


class HostileSite:
    """A raw socket server; every connection gets its own thread running `answer`."""

    def __init__(self, answer):
        self.answer = answer
        self.checks = 0
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(16)
        threading.Thread(target=self.serve, daemon=True).start()

    def url(self):
        return "http://127.0.0.1:%d/" % self.listener.getsockname()[1]

    def serve(self):
        while True:
            connection, _ = self.listener.accept()
            self.checks += 1
            threading.Thread(target=self.talk, args=(connection,), daemon=True).start()

    def talk(self, connection):
        with connection:
            try:
                request = b""
                while b"\r\n\r\n" not in request:
                    got = connection.recv(4096)
                    if not got:
                        return
                    request += got
                self.answer(connection)
            except OSError:
                pass  # the program hung up: the check ended


def endless(connection):
    connection.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n")
    block = b"z" * (1 << 20)
    while True:
        connection.sendall(block)


def drip(connection):
    connection.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n")
    while True:
        time.sleep(2.5)
        connection.sendall(b"x")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--seconds", type=float, default=60)
    args = parser.parse_args()
    program_path = os.path.abspath(args.program)
    sites = {"endless": HostileSite(endless), "drip": HostileSite(drip)}
    with tempfile.TemporaryDirectory(prefix="brimlow-bench-") as work:
        list_file = os.path.join(work, "hostile.txt")
        with open(list_file, "wb") as f:
            f.write(",".join(site.url() for site in sites.values()).encode())
        program = MainWindow(program_path, work)
        try:
            idle = program.rss_anon_kb()
            program.import_file(list_file)
            program.start_monitoring()
            samples = []
            end = time.monotonic() + args.seconds
            while time.monotonic() < end and program.process.poll() is None:
                samples.append(program.rss_anon_kb())
                time.sleep(0.02)
            program.press_escape()
            program.process.wait(timeout=10)
        finally:
            program.kill()
    print("rss: idle %.1f MB, monitoring peak %.1f MB, last %.1f MB over %.0f s; "
          "checks: endless %d, drip %d"
          % (idle / 1024, max(samples) / 1024, samples[-1] / 1024, args.seconds,
             sites["endless"].checks, sites["drip"].checks))


if __name__ == "__main__":
    main()
