#!/usr/bin/python3
"""End to end with the account file: the real program on the current X display, its
configuration folder (XDG_CONFIG_HOME) holding mail.conf for a local relay that speaks TLS
from the first byte under a throwaway authority the program trusts (SSL_CERT_FILE).

Cases, each a fresh run of the program with one site up and one down (so every pass
alerts):
- password: the alerts arrive over TLS, logged in with the file's account;
- password_command: the same, the password printed by a command;
- group-readable: nothing arrives, standard error names the file and "chmod 600", once;
- broken line: nothing arrives, standard error says which line, once;
- settings file: brimlow.conf with the notices' keys (one of them with a bad value) beside
  a broken earlier mail.conf: the alerts arrive as with the password case, mail.conf unread.
Every run's log (XDG_STATE_HOME) holds a "sent" line for each alert, or, for a refused file,
a "not sent" line naming the file and the reason; switching on with a refused file shows a
box, and monitoring runs once it is closed. The password never shows in the log.

Run with Debian's /usr/bin/python3 (it has python3-aiosmtpd).
"""
import argparse
import base64
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from window_driver import MAILBOX_BOX, MainWindow  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from alert_end_to_end import start_site  # noqa: E402

CAPTURE_SERVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "mail",
                              "smtp_capture_server.py")
SENDER = "me@example.test"
PASSWORD = "s3cret pa55!"
MAILBOX = "boss@home.test"


def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


def make_authority(folder):
    """A CA and a certificate for localhost signed by it; returns (ca, cert, key)."""
    key = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    run = lambda *args: subprocess.run(args, cwd=folder, check=True, capture_output=True)
    run("openssl", "req", "-x509", *key, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
        "-subj", "/CN=Brimlow End To End CA")
    with open(os.path.join(folder, "localhost.ext"), "w") as ext:
        ext.write("subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n")
    run("openssl", "req", *key, "-keyout", "localhost.key", "-out", "localhost.csr", "-subj",
        "/CN=localhost")
    run("openssl", "x509", "-req", "-in", "localhost.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
        "-CAcreateserial", "-out", "localhost.pem", "-days", "2", "-extfile", "localhost.ext")
    return tuple(os.path.join(folder, name) for name in ("ca.pem", "localhost.pem", "localhost.key"))


def start_relay(mail_dir, cert, key):
    relay = subprocess.Popen(["/usr/bin/python3", CAPTURE_SERVER, "--dir", mail_dir, "--user",
                              SENDER, "--password", PASSWORD, "--tls", "tls", "--cert", cert,
                              "--key", key, "--lifetime", "600"],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    line = relay.stdout.readline()
    if not line.strip().isdigit():
        relay.kill()
        fail("the TLS relay did not start (is python3-aiosmtpd installed?)")
    return relay, int(line)


def run_case(program, work, ca, port, secret_line, mode, extra_line, up_url, down_url,
             refused, file_name):
    """One run of the program; returns (messages stored, its standard error, the account
    file, its log). With brimlow.conf as `file_name`, a broken mail.conf lies beside it."""
    config = os.path.join(work, "config")
    shutil.rmtree(config, ignore_errors=True)
    os.makedirs(os.path.join(config, "brimlow"))
    account = os.path.join(config, "brimlow", file_name)
    if file_name != "mail.conf":
        earlier = os.path.join(config, "brimlow", "mail.conf")
        with open(earlier, "w") as out:
            out.write("hots = not read\n")
        os.chmod(earlier, 0o600)
    with open(account, "w") as out:
        out.write("# account for the end-to-end test\nhost = localhost\nport = %d\ntls = tls\n"
                  "sender = %s\n%s\n%s" % (port, SENDER, secret_line, extra_line))
    os.chmod(account, mode)
    mail_dir = os.path.join(work, "mail")
    before = set(os.listdir(mail_dir))
    state = os.path.join(work, "state")
    shutil.rmtree(state, ignore_errors=True)
    errors = open(os.path.join(work, "stderr"), "w+b")
    window = MainWindow(program, work, extra_env={"XDG_CONFIG_HOME": config,
                                                  "XDG_STATE_HOME": state,
                                                  "SSL_CERT_FILE": ca}, stderr=errors)
    try:
        window.add_url(up_url)
        window.add_url(down_url)
        window.type_into(MAILBOX_BOX, MAILBOX)
        window.start_monitoring("5")
        if refused and not window.close_message_box():
            fail("switching on with a refused account file showed no box")
        log = os.path.join(state, "brimlow", "brimlow.log")
        deadline = time.monotonic() + 25
        while time.monotonic() < deadline:
            # Two alerts logged as sent. The relay's files are not the sign: it stores a
            # message before the program has read its answer and written the log line.
            if not refused and read_log(log).count("alert for %s sent through " % down_url) >= 2:
                break
            if refused and read_log(log).count(" not sent: ") >= 2:
                break
            time.sleep(0.2)
        window.press_escape()
        try:
            window.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            fail("the program did not end after Esc")
    finally:
        window.kill()
    errors.seek(0)
    stderr = errors.read().decode("utf-8", "replace")
    errors.close()
    new = sorted(set(os.listdir(mail_dir)) - before)
    return [name for name in new if name.endswith(".session")], stderr, account, read_log(log)


def read_log(path):
    try:
        with open(path, encoding="utf-8") as log:
            return log.read()
    except FileNotFoundError:
        return ""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    args = parser.parse_args()
    up = start_site(200)
    down = start_site(500)
    up_url = "http://127.0.0.1:%d/up" % up.server_address[1]
    down_url = "http://127.0.0.1:%d/down" % down.server_address[1]

    work = tempfile.mkdtemp(prefix="brimlow-account-e2e-")
    os.makedirs(os.path.join(work, "mail"))
    ca, cert, key = make_authority(work)
    relay, port = start_relay(os.path.join(work, "mail"), cert, key)
    try:
        cases = [
            ("password", "password = " + PASSWORD, 0o600, "", None, "mail.conf"),
            ("password_command", "password_command = printf '%s\\n' '" + PASSWORD + "'",
             0o600, "", None, "mail.conf"),
            ("group-readable", "password = " + PASSWORD, 0o640, "", "chmod 600", "mail.conf"),
            ("broken line", "password = " + PASSWORD, 0o600, "prot = 25\n",
             "line 7: unknown key 'prot'", "mail.conf"),
            ("settings file", "password = " + PASSWORD, 0o600,
             "robot_keyword = x\nnotify_recovery = yes\ncert_warn_days = soon\n",
             None, "brimlow.conf"),
        ]
        for name, secret, mode, extra, refusal, file_name in cases:
            sessions, stderr, account, log = run_case(args.program, work, ca, port, secret,
                                                      mode, extra, up_url, down_url,
                                                      refusal is not None, file_name)
            if PASSWORD in stderr:
                fail("%s: the password shows on standard error" % name)
            secrets = [PASSWORD, base64.b64encode(PASSWORD.encode()).decode(),
                       base64.b64encode(("\0%s\0%s" % (SENDER, PASSWORD)).encode()).decode()]
            if any(secret in log for secret in secrets):
                fail("%s: the password shows in the log" % name)
            if refusal is None:
                if len(sessions) < 2:
                    fail("%s: %d alerts arrived; standard error: %s" % (name, len(sessions), stderr))
                for session in sessions:
                    with open(os.path.join(work, "mail", session)) as f:
                        if f.read() != "tls yes\n":
                            fail("%s: an alert came without TLS" % name)
                if stderr.strip():
                    fail("%s: unexpected standard error: %s" % (name, stderr))
                sent = "  alert for %s sent through localhost:%d to %s, copies to %s\n" % (
                    down_url, port, MAILBOX, SENDER)
                # Every logged alert arrived; one more may have arrived that Esc ended
                # before the program read the relay's answer.
                logged = log.count(sent)
                if (logged < 2 or logged > len(sessions) or len(sessions) > logged + 1
                        or " failed " in log):
                    fail("%s: expected %d or %d lines %r in the log, got: %s"
                         % (name, len(sessions) - 1, len(sessions), sent, log))
            else:
                if sessions:
                    fail("%s: %d alerts went out from a refused file" % (name, len(sessions)))
                told = [line for line in stderr.splitlines() if account in line]
                if len(told) != 1 or refusal not in told[0]:
                    fail("%s: expected one line naming %s and %r, got: %s"
                         % (name, account, refusal, stderr))
                # The notices' reader says once what it could not use in this file.
                lines = [line for line in log.splitlines() if "  settings: " not in line]
                settings_lines = [line for line in log.splitlines() if "  settings: " in line]
                if (len(settings_lines) != 1 or account not in settings_lines[0]
                        or refusal not in settings_lines[0]):
                    fail("%s: expected one settings line naming %s, got: %s"
                         % (name, account, log))
                switched_on = "  monitoring switched on, but no alert can be sent: " \
                              "mail account file " + account
                not_sent = "  alert for %s not sent: mail account file %s" % (down_url, account)
                if (len(lines) < 3 or switched_on not in lines[0] or refusal not in lines[0]
                        or any(not_sent not in line or refusal not in line
                               for line in lines[1:])):
                    fail("%s: expected the switch-on line and a line per alert naming %s "
                         "and %r in the log, got: %s" % (name, account, refusal, log))
            print("account file end to end: %s ok" % name, flush=True)
    finally:
        relay.kill()
        relay.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
