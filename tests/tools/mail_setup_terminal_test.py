#!/usr/bin/python3
"""brimlow-mail-setup in a terminal session: the answers typed into a pseudo-terminal one
question at a time. The password is not shown while typed (everything else is echoed), the
terminal echoes again afterwards, and a check that fails (nothing listens on the port)
writes no file and ends with 1. Stopped with Ctrl-Z and ended with Ctrl-C at the password
question, the tool leaves the terminal echoing, and hides the typing again when continued.
"""
import argparse
import os
import pty
import select
import shutil
import signal
import socket
import subprocess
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

    def read_available(self, seconds):
        ready, _, _ = select.select([self.fd], [], [], seconds)
        if ready:
            try:
                self.seen += os.read(self.fd, 4096)
            except OSError:
                pass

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


class JobTerminal(Terminal):
    """The tool as a shell's foreground job: a session leader holds the terminal and waits,
    the tool runs in a process group of its own in the foreground, so that Ctrl-Z stops it
    (the system ignores it in a group without such a parent) and Ctrl-C ends it."""

    def __init__(self, program, env):
        self.fd, slave = os.openpty()
        self.slave_name = os.ttyname(slave)
        self.seen = b""
        self.pid = os.fork()
        if self.pid == 0:
            try:
                os.setsid()
                tty = os.open(self.slave_name, os.O_RDWR)  # the session's terminal
                os.close(slave)
                os.close(self.fd)
                child = os.fork()
                if child == 0:
                    os.setpgid(0, 0)
                    signal.signal(signal.SIGTTOU, signal.SIG_IGN)
                    os.tcsetpgrp(tty, os.getpgrp())
                    signal.signal(signal.SIGTTOU, signal.SIG_DFL)
                    for std in (0, 1, 2):
                        os.dup2(tty, std)
                    os.close(tty)
                    os.execve(program, [program], env)
                _, status = os.waitpid(child, 0)
                os._exit(128 + os.WTERMSIG(status) if os.WIFSIGNALED(status) else os.WEXITSTATUS(status))
            except BaseException:
                os._exit(99)
        # Held open here, so the terminal's settings stay readable whatever the tool did.
        self.slave = slave

    def echoes(self):
        settings = subprocess.run(["stty", "-a", "-F", self.slave_name], capture_output=True,
                                  text=True, check=True).stdout
        flags = settings.replace(";", " ").split()
        if "echo" in flags:
            return True
        if "-echo" in flags:
            return False
        fail("no echo flag in stty -a:\n" + settings)

    def press(self, key):
        os.write(self.fd, key)
        self.read_available(0.5)


def answer_until_the_password(terminal):
    terminal.answer("SMTP server", "127.0.0.1")
    terminal.answer("Port", str(free_port()))
    terminal.answer("Protection", "off")
    terminal.answer("Your mail address", "me@example.test")
    terminal.read_until("Password (not shown")
    time.sleep(0.3)  # the echo is switched off once the question is out


def interrupted_password_question(program, work):
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "config"))
    terminal = JobTerminal(program, env)
    answer_until_the_password(terminal)
    if terminal.echoes():
        fail("the terminal echoes at the password question")
    terminal.press(b"\x1a")  # Ctrl-Z: the tool stops
    if not terminal.echoes():
        fail("Ctrl-Z at the password question left the terminal without echo")
    os.killpg(os.tcgetpgrp(terminal.fd), signal.SIGCONT)  # fg
    time.sleep(0.3)
    if terminal.echoes():
        fail("continued after Ctrl-Z, the password question shows the typing")
    terminal.press(b"\x03")  # Ctrl-C: the tool ends
    code = terminal.finish()
    if code != 128 + signal.SIGINT:
        fail("exit code %d after Ctrl-C, expected %d" % (code, 128 + signal.SIGINT))
    if not terminal.echoes():
        fail("Ctrl-C at the password question left the terminal without echo")
    os.close(terminal.slave)
    if os.path.exists(os.path.join(work, "config")):
        fail("an interrupted set-up wrote the account file")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="brimlow-setup-tty-")
    try:
        interrupted_password_question(args.program, work)
        env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "config"))
        terminal = Terminal(args.program, env)
        answer_until_the_password(terminal)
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
        print("brimlow-mail-setup in a terminal: password hidden, echo back after Ctrl-Z and "
              "Ctrl-C, nothing written on failure")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
