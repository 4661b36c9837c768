#!/usr/bin/python3
"""brimlow-mail-setup in a terminal session: the answers typed into a pseudo-terminal one
question at a time. The password is not shown while typed (everything else is echoed), the
terminal echoes again afterwards, and a check that fails (nothing listens on the port)
writes no file and ends with 1.
"""
import argparse
import os
import pty
import select
import shutil
import socket
import sys
import tempfile
import time

PASSWORD = "typed-secret-4711"


def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Terminal:
    def __init__(self, program, env):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.execve(program, [program], env)
        self.seen = b""

    def read_until(self, text, seconds=15):
        deadline = time.monotonic() + seconds
        while text.encode() not in self.seen:
            left = deadline - time.monotonic()
            if left <= 0:
                fail("no %r on the terminal; it shows:\n%s" % (text, self.seen.decode(errors="replace")))
            ready, _, _ = select.select([self.fd], [], [], left)
            if ready:
                try:
                    chunk = os.read(self.fd, 4096)
                except OSError:
                    chunk = b""
                if not chunk:
                    fail("the terminal closed before %r" % text)
                self.seen += chunk

    def answer(self, question, text):
        self.read_until(question)
        os.write(self.fd, text.encode() + b"\r")

    def finish(self, seconds=30):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            ready, _, _ = select.select([self.fd], [], [], 0.2)
            if ready:
                try:
                    chunk = os.read(self.fd, 4096)
                except OSError:
                    chunk = b""
                self.seen += chunk
            done, status = os.waitpid(self.pid, os.WNOHANG)
            if done:
                return os.waitstatus_to_exitcode(status)
        fail("brimlow-mail-setup did not end")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="brimlow-setup-tty-")
    try:
        env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "config"))
        terminal = Terminal(args.program, env)
        terminal.answer("SMTP server", "127.0.0.1")
        terminal.answer("Port", str(free_port()))
        terminal.answer("Protection", "off")
        terminal.answer("Your mail address", "me@example.test")
        terminal.read_until("Password (not shown")
        time.sleep(0.3)  # the echo is switched off once the question is out
        os.write(terminal.fd, PASSWORD.encode() + b"\r")
        terminal.answer("Mailbox for the test alert", "boss@home.test")
        code = terminal.finish()
        shown = terminal.seen.decode(errors="replace")
        if PASSWORD in shown:
            fail("the password shows on the terminal:\n" + shown)
        # The mailbox comes after the password: the echo is back on.
        for echoed in ("127.0.0.1", "me@example.test", "boss@home.test"):
            if echoed not in shown:
                fail("the answer %r was not echoed:\n%s" % (echoed, shown))
        if "verdict: FAILED at connect" not in shown:
            fail("no verdict naming the connect step:\n" + shown)
        if code != 1:
            fail("exit code %d, expected 1:\n%s" % (code, shown))
        if os.path.exists(os.path.join(work, "config")):
            fail("a failed check wrote the account file")
        print("brimlow-mail-setup in a terminal: password hidden, nothing written on failure")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
