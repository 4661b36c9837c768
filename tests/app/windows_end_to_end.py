#!/usr/bin/python3
"""End to end on Windows: the cross-built program under Wine on the current X display.

The program is copied into a scratch folder with an account file beside it for a local
relay (aiosmtpd on this side, AUTH LOGIN over plain text). First the window's Chinese
captions are checked on a picture of the screen (ink, and two different captions that draw
differently). Then the test imports a list file
in GBK (one address with Chinese in its path that answers "200 OK", one that answers
"500 Internal Server Error"), types the mailbox and the interval 5, switches monitoring
on, and waits for an alert, and for the "down" message of the WeCom robot the account file
names (a local HTTPS stand-in whose throwaway authority trust_root.exe puts into the
prefix's root store for the test's life). It checks the alert's envelope, headers (the date in the
system's zone: Wine runs in Newfoundland's, -0330 or -0230) and GBK card; then Esc must end
the program with exit code 0 and leave the list file byte for byte as it was.

Clicks go to the layout's positions inside the client area, whose origin on the screen a
small Windows tool (window_origin.exe) asks the system for. Each step waits for its effect
before the next one, and is done again when it had none: a second tool (window_text.exe)
reads what a box holds and what the switch says. On a busy machine keys typed right after
the file dialog can reach a window that has not taken the focus back yet, and go nowhere.

Run with Debian's /usr/bin/python3 (it has python3-aiosmtpd).
"""
import argparse
import base64
import email
import email.header
import email.utils
import logging
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import warnings

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from window_driver import (ADD_BUTTON, IMPORT_BUTTON, INTERVAL_BOX, MAILBOX_BOX,  # noqa: E402
                           MONITOR_SWITCH, SWITCH_WHEN_ON, TITLE, xdo)

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from alert_end_to_end import Mailbox, fail, start_site, SUBJECT  # noqa: E402
from account_file_end_to_end import make_authority  # noqa: E402
from robots_end_to_end import robot_messages, start_stand_in, KEYWORD, WECOM_KEY  # noqa: E402

SENDER = "alerts@brimlow.test"
PASSWORD = "wine-pass word"
MAILBOX = "me@home.test"


def windows_path(path):
    """Wine's Z: drive is the Linux root."""
    return "Z:" + path.replace("/", "\\")


def visible_now():
    return subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "."],
                          capture_output=True, text=True).stdout.split()


class WineWindow:
    def __init__(self, args, work):
        self.args = args
        self.process = subprocess.Popen([args.wine_run, args.wine_prefix,
                                         os.path.join(work, "brimlow.exe")], cwd=work)
        origin = subprocess.run([args.wine_run, args.wine_prefix, args.window_origin, TITLE],
                                capture_output=True, text=True, timeout=120)
        if origin.returncode != 0:
            self.kill()
            fail("no window titled %r (%s)" % (TITLE, origin.stderr.strip()))
        self.x, self.y = (int(v) for v in origin.stdout.split())
        self.id = xdo("search", "--sync", "--name", "^%s$" % TITLE).split()[0]
        time.sleep(1.0)

    def click(self, control):
        xdo("windowfocus", "--sync", self.id)
        xdo("mousemove", "--sync", str(self.x + control[0]), str(self.y + control[1]))
        xdo("click", "1")
        time.sleep(0.4)

    def type_into(self, box, text):
        self.click(box)
        xdo("key", "ctrl+a")
        xdo("type", "--delay", "20", text)
        time.sleep(0.2)

    def import_file(self, path):
        before = set(visible_now())
        self.click(IMPORT_BUTTON)
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            dialogs = [w for w in visible_now() if w not in before]
            if dialogs:
                time.sleep(1.5)  # the dialog fills its folder view
                # The file name box has the focus when the dialog opens, holding the filter.
                # The name is put into it, not typed: in a new Wine prefix typed Chinese
                # characters get lost, and the dialog then says the file does not exist and
                # stays, holding every later key. Should it stay anyway, its box is
                # answered (Return) and the name put in again.
                for _ in range(3):
                    self.set_focused_text(windows_path(path))
                    time.sleep(0.3)
                    xdo("key", "Return")
                    gone_by = min(deadline, time.monotonic() + 8)
                    while time.monotonic() < gone_by and dialogs[0] in visible_now():
                        time.sleep(0.2)
                    if dialogs[0] not in visible_now():
                        time.sleep(1.0)  # back to the window
                        return
                    xdo("key", "Return")  # the "file does not exist" box
                    time.sleep(1.0)
                return
            time.sleep(0.2)
        fail("the file dialog did not open")

    def set_focused_text(self, text):
        """Puts `text` into the box that has the keyboard focus (the file dialog's name)."""
        subprocess.run([self.args.wine_run, self.args.wine_prefix, self.args.window_text,
                        "--set-focused", text], capture_output=True, timeout=120)

    def text_of(self, control):
        """What the control at a layout position holds (a box's text, a button's caption),
        asked from the system; None when it could not be read."""
        out = subprocess.run([self.args.wine_run, self.args.wine_prefix, self.args.window_text,
                              TITLE, str(control[0]), str(control[1])],
                             capture_output=True, timeout=120)
        return out.stdout.decode("utf-8") if out.returncode == 0 else None

    def step(self, what, act, control, expected, attempts=3, seconds=10):
        """Does `act` until the control holds `expected`: waits for the effect, and does it
        again when none came (the keys or the click went nowhere)."""
        seen = None
        for _ in range(attempts):
            act()
            deadline = time.monotonic() + seconds
            while time.monotonic() < deadline:
                seen = self.text_of(control)
                if seen == expected:
                    return
                time.sleep(0.3)
        subprocess.run(["import", "-window", "root", self.args.picture], check=False)
        fail("%s: the control holds %r, not %r, after %d attempts (the screen: %s)"
             % (what, seen, expected, attempts, self.args.picture))

    def type_step(self, box, text):
        self.step("typing %r" % text, lambda: self.type_into(box, text), box, text)

    def switch_on(self):
        # A click is repeated only once the caption stayed as it was for the whole wait,
        # so a late click cannot be followed by a second one that switches off again.
        self.step("switching monitoring on", lambda: self.click(MONITOR_SWITCH),
                  MONITOR_SWITCH, SWITCH_WHEN_ON)

    def press_escape(self):
        self.click((20, 200))  # the list, so no edit box holds the key
        xdo("key", "Escape")

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def caption_picture(picture, centre, window):
    """The middle of a button (where its caption is drawn): how dark it is on average
    (1 = white) and a signature of its pixels."""
    x, y = window.x + centre[0] - 12, window.y + centre[1] - 6
    out = subprocess.run(["convert", picture, "-crop", "24x12+%d+%d" % (x, y), "+repage",
                          "-colorspace", "gray", "-format", "%[fx:mean] %#", "info:"],
                         check=True, capture_output=True, text=True).stdout.split()
    return float(out[0]), out[1]


def list_shows_rows(window, picture):
    """Whether the list's first rows (below its header) hold any text: dark letters on the
    white list. Black is no drawn window at all (another window covers it)."""
    subprocess.run(["import", "-window", "root", picture], check=True)
    x, y = window.x + 60, window.y + 64
    mean = subprocess.run(["convert", picture, "-crop", "220x32+%d+%d" % (x, y), "+repage",
                           "-colorspace", "gray", "-format", "%[fx:mean]", "info:"],
                          check=True, capture_output=True, text=True).stdout
    return 0.6 < float(mean) < 0.99


def check_captions(window, picture):
    """The Chinese captions are drawn as characters: each button's middle has ink, and two
    different captions ("添加", "导入") differ. With a font that lacks the characters both
    draw as the same empty boxes."""
    subprocess.run(["import", "-window", "root", picture], check=True)
    add_mean, add_signature = caption_picture(picture, ADD_BUTTON, window)
    import_mean, import_signature = caption_picture(picture, IMPORT_BUTTON, window)
    for name, mean in (("添加", add_mean), ("导入", import_mean)):
        if mean > 0.97:
            fail("no ink in the caption %s (mean %.3f, picture %s)" % (name, mean, picture))
    if add_signature == import_signature:
        fail("the captions 添加 and 导入 draw the same pixels (no Chinese font?), see "
             + picture)


def check_alert(mail_from, rcpt_tos, raw, down_url):
    if mail_from != SENDER:
        fail("MAIL FROM %r" % mail_from)
    if rcpt_tos != [MAILBOX, SENDER, SENDER]:
        fail("recipients %r" % rcpt_tos)
    message = email.message_from_bytes(raw)
    subject = str(email.header.make_header(email.header.decode_header(message["Subject"])))
    if subject != SUBJECT:
        fail("subject %r" % subject)
    if message["To"] != MAILBOX or message["Cc"] != SENDER:
        fail("To %r Cc %r" % (message["To"], message["Cc"]))
    if message["Bcc"] is not None:
        fail("a Bcc header went out")
    date = message["Date"] or ""
    parsed = email.utils.parsedate_tz(date)
    if parsed is None or parsed[9] not in (-3 * 3600 - 1800, -2 * 3600 - 1800):
        fail("Date %r is not in Newfoundland's zone" % date)
    if abs(email.utils.mktime_tz(parsed) - time.time()) > 300:
        fail("Date %r is not now" % date)
    body = base64.b64decode(message.get_payload()).decode("gbk")
    expected = down_url + " - 错误码：500 Internal Server Error"
    if expected not in body:
        fail("the card does not name the failing site: %r" % body[:400])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--window-origin", required=True)
    parser.add_argument("--window-text", required=True)
    parser.add_argument("--trust-root", required=True)
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--wine-prefix", required=True)
    parser.add_argument("--picture", required=True, help="where to keep the window's picture")
    args = parser.parse_args()
    # The program runs in a scratch folder: every path given must hold from there too.
    for name in ("program", "window_origin", "window_text", "trust_root", "wine_run",
                 "wine_prefix", "picture"):
        setattr(args, name, os.path.abspath(getattr(args, name)))

    warnings.simplefilter("ignore")
    logging.getLogger("mail.log").setLevel(logging.CRITICAL)

    up = start_site(200)
    down = start_site(500)
    up_url = "http://127.0.0.1:%d/站点/首页" % up.server_address[1]
    down_url = "http://127.0.0.1:%d/down" % down.server_address[1]

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword) and auth_data.login == SENDER.encode()
              and auth_data.password == PASSWORD.encode())
        return AuthResult(success=ok, handled=False)

    # The controller checks its own start by connecting to its port: a free one, asked first.
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        smtp_port = probe.getsockname()[1]
    mailbox = Mailbox()
    controller = Controller(mailbox, hostname="127.0.0.1", port=smtp_port,
                            authenticator=authenticator, auth_require_tls=False,
                            auth_required=True)
    controller.start()

    work = tempfile.mkdtemp(prefix="brimlow-wine-e2e-")
    shutil.copy(args.program, os.path.join(work, "brimlow.exe"))
    ca, cert, key = make_authority(work)
    stand_in, robot_port, robot_file = start_stand_in(work, cert, key)
    trust = subprocess.Popen([args.wine_run, args.wine_prefix, args.trust_root, ca],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    if trust.stdout.readline().strip() != "trusted":
        stand_in.kill()
        fail("the test's authority could not be put into the prefix's root store")
    # The earlier name of the settings file, beside the program: still read.
    account_file = os.path.join(work, "brimlow-mail.conf")
    with open(account_file, "w") as conf:
        conf.write("host = 127.0.0.1\nport = %d\ntls = off\nsender = %s\npassword = %s\n"
                   "wecom_webhook = https://localhost:%d/cgi-bin/webhook/send?key=%s\n"
                   "robot_keyword = %s\n"
                   % (smtp_port, SENDER, PASSWORD, robot_port, WECOM_KEY, KEYWORD))
    # Private, as brimlow-mail-setup writes it: Wine shows the mode bits as the file's
    # access list, and a file Everyone may read is refused.
    os.chmod(account_file, 0o600)
    list_file = os.path.join(work, "网址列表.txt")
    listed = (up_url + "," + down_url).encode("gbk")
    with open(list_file, "wb") as f:
        f.write(listed)

    window = WineWindow(args, work)
    try:
        check_captions(window, args.picture)
        # The first file dialog in a new Wine prefix can take keys before it is ready for
        # them: the import is tried again (at most twice more) until the rows show.
        for _ in range(3):
            window.import_file(list_file)
            if list_shows_rows(window, args.picture):
                break
        else:
            fail("the list stayed empty after three imports (the screen: %s)" % args.picture)
        window.type_step(MAILBOX_BOX, MAILBOX)
        window.type_step(INTERVAL_BOX, "5")
        window.switch_on()
        deadline = time.monotonic() + 90
        while not mailbox.messages and time.monotonic() < deadline:
            time.sleep(0.2)
        if not mailbox.messages:
            # What the window showed, for whoever reads the failure.
            subprocess.run(["import", "-window", "root", args.picture], check=False)
            fail("timed out waiting for an alert mail (the screen: %s)" % args.picture)
        while not robot_messages(robot_file) and time.monotonic() < deadline + 30:
            time.sleep(0.2)
        heard = robot_messages(robot_file)
        if (len(heard) != 1 or heard[0].get("answer") != "ok"
                or down_url not in heard[0]["content"] or up_url in heard[0]["content"]):
            fail("the robot heard %r, one 'down' for %s expected" % (heard, down_url))

        window.press_escape()
        try:
            code = window.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            fail("the program did not end after Esc")
        if code != 0:
            fail("exit code %d" % code)
        with open(list_file, "rb") as f:
            saved = f.read()
        if saved != listed:
            fail("list file holds %r, was %r" % (saved, listed))
        with mailbox.lock:
            messages = list(mailbox.messages)
        for mail_from, rcpt_tos, raw in messages:
            check_alert(mail_from, rcpt_tos, raw, down_url)
        print("Windows end to end: %d alert(s) and the robot's message checked, GBK list "
              "written back byte for byte" % len(messages))
    finally:
        window.kill()
        controller.stop()
        stand_in.kill()
        trust.stdin.close()
        trust.wait(timeout=60)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
