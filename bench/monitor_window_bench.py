#!/usr/bin/python3
"""Measures the real program while it monitors, on the current X display (or run it under
scripts/virtual-screen.sh):

  esc   Esc pressed while a check waits on a host that never answers: time until the
        process has written the list file and exited.
  rss   RssAnon of the program while monitoring 10,000 rows at a local site with
        parallel_checks = 16 (--parallel), sampled over several passes (it must stay flat
        from pass to pass).
  esc-all
        Esc pressed while everything waits at once: a check on a host that never answers,
        the account check's slow password command (the settings file's password_command,
        run when monitoring is switched on) and a robot's post (the first row's "down") to
        a webhook that accepts and never answers. Time until the list file is written and
        the process has exited.
  idle  The program's CPU time over a quiet stretch: monitoring off with 300 rows, then
        monitoring on with one row checked in a pass that waits on a silent host.
  esc-relay
        Esc pressed while an alert waits for the greeting of a mail relay that accepts and
        never greets: time until the list file is written and the process has exited.
        Needs the program built for a relay on a local port (the end-to-end test's
        build/tests/app/brimlow_e2e, port BRIMLOW_E2E_SMTP_PORT) and --smtp-port.

  GSETTINGS_BACKEND=memory scripts/virtual-screen.sh /usr/bin/python3 bench/monitor_window_bench.py \
      --program build/app/brimlow
  GSETTINGS_BACKEND=memory scripts/virtual-screen.sh /usr/bin/python3 bench/monitor_window_bench.py \
      --program build/tests/app/brimlow_e2e --only esc-relay --smtp-port 27025
"""
import argparse
import http.server
import os
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "support"))
from silent_peer import SilentPeer  # noqa: E402
from window_driver import MainWindow  # noqa: E402


def silent_host():
    return "http://127.0.0.1:%d/" % SilentPeer().port


class Site(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    served = 0

    def do_GET(self):
        Site.served += 1
        self.send_response(200)
        self.send_header("Content-Length", "2")
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(b"ok")

    def log_message(self, *args):
        pass


def escape_and_time(name, program, list_file):
    """Presses Esc and waits for the end; the time in ms, printed with the exit code and
    whether the list file was written again."""
    start = time.monotonic()
    program.press_escape()
    program.process.wait(timeout=10)
    elapsed_ms = (time.monotonic() - start) * 1000
    written = os.path.getsize(list_file) > 0
    print("%s: exited with %d after %.0f ms (xdotool's own key delivery included), "
          "list file written: %s" % (name, program.process.returncode, elapsed_ms, written))
    return elapsed_ms


def print_times(name, times):
    times.sort()
    print("%s: median %.0f ms, worst %.0f ms over %d runs"
          % (name, times[len(times) // 2], times[-1], len(times)))


def measure_escape(program_path, work):
    list_file = os.path.join(work, "silent.txt")
    with open(list_file, "wb") as f:
        f.write(silent_host().encode())
    program = MainWindow(program_path, work)
    program.import_file(list_file)
    os.truncate(list_file, 0)  # the close writes it again
    program.start_monitoring()
    time.sleep(6.5)  # the first pass starts after 5 s; its check now waits on the host
    escape_and_time("esc", program, list_file)


class FailingSite(Site):
    def do_GET(self):
        self.send_response(500)
        self.send_header("Content-Length", "0")
        self.send_header("Connection", "close")
        self.end_headers()


def write_settings(work, text):
    folder = os.path.join(work, ".config-of-this-run", "brimlow")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "brimlow.conf")
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, 0o600)


def measure_escape_all(program_path, work, repeats):
    """The first row answers 500 at once, so its "down" goes to the robot at the first pass
    (5 s after switching on) while the second row's check waits on a silent host and the
    account check's password command (run from the switch on, 10 s time-out) still runs."""
    failing = http.server.ThreadingHTTPServer(("127.0.0.1", 0), FailingSite)
    threading.Thread(target=failing.serve_forever, daemon=True).start()
    times = []
    for _ in range(repeats):
        robot = SilentPeer()
        write_settings(work,
                       "host = 127.0.0.1\nport = 25\ntls = off\nsender = me@example.test\n"
                       "password_command = sleep 60\n"
                       "wecom_webhook = https://127.0.0.1:%d/cgi-bin/webhook/send?key=k\n"
                       % robot.port)
        list_file = os.path.join(work, "all.txt")
        with open(list_file, "wb") as f:
            f.write(("http://127.0.0.1:%d/down," % failing.server_address[1]
                     + silent_host()).encode())
        program = MainWindow(program_path, work)
        program.import_file(list_file)
        os.truncate(list_file, 0)  # the close writes it again
        program.start_monitoring()
        if not robot.accepted.wait(30):
            print("esc-all: the robot's post never came")
        time.sleep(0.3)  # the post now waits for the TLS handshake's answer
        times.append(escape_and_time("esc-all", program, list_file))
        robot.close()
    failing.shutdown()
    print_times("esc-all", times)


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def measure_idle(program_path, work, seconds):
    list_file = os.path.join(work, "idle.txt")
    with open(list_file, "wb") as f:
        f.write(",".join(["http://127.0.0.1:9/%d" % i for i in range(300)]).encode())
    program = MainWindow(program_path, work)
    program.import_file(list_file)
    time.sleep(1)
    before = cpu_seconds(program.process.pid)
    time.sleep(seconds)
    off = (cpu_seconds(program.process.pid) - before) / seconds * 100
    program.press_escape()
    program.process.wait(timeout=10)

    with open(list_file, "wb") as f:
        f.write(silent_host().encode())
    program = MainWindow(program_path, work)
    program.import_file(list_file)
    program.start_monitoring()
    time.sleep(6)  # the pass has begun and waits on the silent host
    before = cpu_seconds(program.process.pid)
    time.sleep(2)  # within the check's 3 s connect
    waiting = (cpu_seconds(program.process.pid) - before) / 2 * 100
    program.press_escape()
    program.process.wait(timeout=10)
    print("idle: %.2f%% of a core with monitoring off over %.0f s; %.2f%% while a check "
          "waits on a silent host" % (off, seconds, waiting))


def measure_escape_relay(program_path, work, smtp_port, repeats):
    """"ftp://x" fails at once, so the first pass (5 s after switching on) alerts."""
    times = []
    for _ in range(repeats):
        relay = SilentPeer(smtp_port)
        list_file = os.path.join(work, "relay.txt")
        with open(list_file, "wb") as f:
            f.write(b"ftp://x")
        program = MainWindow(program_path, work)
        program.import_file(list_file)
        os.truncate(list_file, 0)  # the close writes it again
        program.start_monitoring()
        if not relay.accepted.wait(30):
            print("esc-relay: the alert never reached the relay")
            program.kill()
            relay.close()
            return
        time.sleep(0.5)  # the client now waits for the greeting
        times.append(escape_and_time("esc-relay", program, list_file))
        relay.close()
    print_times("esc-relay", times)


def measure_rss(program_path, work, rows, seconds, parallel):
    write_settings(work, "parallel_checks = %d\n" % parallel)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Site)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = "http://127.0.0.1:%d/site" % server.server_address[1]
    list_file = os.path.join(work, "many.txt")
    with open(list_file, "wb") as f:
        f.write(",".join(["%s?%d" % (url, i) for i in range(rows)]).encode())
    program = MainWindow(program_path, work)
    idle = program.rss_anon_kb()
    program.import_file(list_file)
    loaded = program.rss_anon_kb()
    program.start_monitoring()
    samples = []
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        time.sleep(2)
        samples.append(program.rss_anon_kb())
    program.press_escape()
    program.process.wait(timeout=10)
    server.shutdown()
    print("rss: parallel_checks = %d: idle %.1f MB, %d rows loaded %.1f MB, monitoring min %.1f / "
          "max %.1f MB, first %.1f last %.1f MB; %d checks (%.1f passes)"
          % (parallel, idle / 1024, rows, loaded / 1024, min(samples) / 1024,
             max(samples) / 1024, samples[0] / 1024, samples[-1] / 1024, Site.served,
             Site.served / rows))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--rows", type=int, default=10000)
    parser.add_argument("--seconds", type=float, default=40)
    parser.add_argument("--only", choices=["esc", "rss", "esc-all", "idle", "esc-relay"])
    parser.add_argument("--smtp-port", type=int, help="the relay port the program was built for")
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--parallel", type=int, default=16, help="parallel_checks for rss")
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    with tempfile.TemporaryDirectory(prefix="brimlow-bench-") as work:
        if args.only in (None, "esc"):
            measure_escape(program, work)
        if args.only in (None, "esc-all"):
            measure_escape_all(program, work, args.repeats)
        if args.only in (None, "idle"):
            measure_idle(program, work, 10)
        if args.only in (None, "rss"):
            measure_rss(program, work, args.rows, args.seconds, args.parallel)
        if args.only == "esc-relay" or (args.only is None and args.smtp_port):
            if not args.smtp_port:
                parser.error("esc-relay needs --smtp-port")
            measure_escape_relay(program, work, args.smtp_port, args.repeats)


if __name__ == "__main__":
    main()
