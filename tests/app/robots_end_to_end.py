#!/usr/bin/python3
"""End to end with robots: the real program on the current X display, its configuration
folder holding brimlow.conf with the mail account of a local TLS relay, a WeCom robot
pointed at a local HTTPS stand-in (the program trusts the test's authority through
SSL_CERT_FILE), a keyword, recovery mails and one alert mail per address.

One site always answers, one fails until the robot has heard it is down, then answers
again. Expected: the robot gets one "down" and then one "back up" message for the failing
address, both with the keyword, in that order, and nothing for the site that is up; the
relay gets exactly one alert mail (not one per pass) and one recovery mail, over TLS.

Run with Debian's /usr/bin/python3 (it has python3-aiosmtpd).
"""
import argparse
import email
import email.header
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from window_driver import MAILBOX_BOX, MainWindow  # noqa: E402

sys.path.insert(0, HERE)
from account_file_end_to_end import (PASSWORD, SENDER, fail, make_authority,  # noqa: E402
                                     start_relay)
from alert_end_to_end import start_site  # noqa: E402

STAND_IN = os.path.join(HERE, "..", "support", "robot_stand_in.py")
ALERT_SUBJECT = "站点无法访问 - Brimlow提醒您"
RECOVERY_SUBJECT = "站点已恢复 - Brimlow提醒您"
KEYWORD = "监控"
WECOM_KEY = "0b1e2d3c-4a5b-6c7d-8e9f-robot"


def start_stand_in(work, cert, key):
    messages = os.path.join(work, "robot.jsonl")
    port_file = os.path.join(work, "robot.port")
    stand_in = subprocess.Popen(
        ["/usr/bin/python3", STAND_IN, "--kind", "wecom", "--cert", cert, "--key", key,
         "--port-file", port_file, "--messages", messages, "--keyword", KEYWORD,
         "--wecom-key", WECOM_KEY, "--lifetime", "300"],
        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    line = stand_in.stdout.readline()
    if not line.strip().isdigit():
        stand_in.kill()
        fail("the robot stand-in did not start")
    return stand_in, int(line), messages


def robot_messages(path):
    try:
        with open(path, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]
    except FileNotFoundError:
        return []


def stored_mails(mail_dir):
    mails = []
    for name in sorted(os.listdir(mail_dir), key=lambda n: (len(n), n)):
        if not name.endswith(".eml"):
            continue
        with open(os.path.join(mail_dir, name), "rb") as f:
            message = email.message_from_bytes(f.read())
        subject = str(email.header.make_header(email.header.decode_header(message["Subject"])))
        with open(os.path.join(mail_dir, name[:-4] + ".session")) as f:
            tls = f.read() == "tls yes\n"
        mails.append((subject, tls))
    return mails


def wait_for(predicate, seconds, what, window):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return
        if window.process.poll() is not None:
            fail("the program ended while waiting for " + what)
        time.sleep(0.2)
    fail("timed out waiting for " + what)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    args = parser.parse_args()
    up = start_site(200)
    flip = start_site(500)
    up_url = "http://127.0.0.1:%d/up" % up.server_address[1]
    flip_url = "http://127.0.0.1:%d/flip" % flip.server_address[1]

    work = tempfile.mkdtemp(prefix="brimlow-robots-e2e-")
    mail_dir = os.path.join(work, "mail")
    os.makedirs(mail_dir)
    ca, cert, key = make_authority(work)
    relay, relay_port = start_relay(mail_dir, cert, key)
    stand_in, robot_port, messages = start_stand_in(work, cert, key)
    config = os.path.join(work, "config")
    os.makedirs(os.path.join(config, "brimlow"))
    settings = os.path.join(config, "brimlow", "brimlow.conf")
    with open(settings, "w") as out:
        out.write("host = localhost\nport = %d\ntls = tls\nsender = %s\npassword = %s\n"
                  "wecom_webhook = https://localhost:%d/cgi-bin/webhook/send?key=%s\n"
                  "robot_keyword = %s\nnotify_recovery = yes\nmail_alerts = per_address\n"
                  % (relay_port, SENDER, PASSWORD, robot_port, WECOM_KEY, KEYWORD))
    os.chmod(settings, 0o600)
    state = os.path.join(work, "state")
    window = MainWindow(args.program, work, extra_env={"XDG_CONFIG_HOME": config,
                                                       "XDG_STATE_HOME": state,
                                                       "SSL_CERT_FILE": ca})
    try:
        window.add_url(up_url)
        window.add_url(flip_url)
        window.type_into(MAILBOX_BOX, "boss@home.test")
        window.start_monitoring("5")

        wait_for(lambda: len(robot_messages(messages)) >= 1, 40, "the robot's down message",
                 window)
        wait_for(lambda: len(stored_mails(mail_dir)) >= 1, 40, "the alert mail", window)
        # Passes run back to back: give the loop time for many more while the site stays
        # down. Per address, nothing more may arrive.
        time.sleep(4)
        flip.status = 200
        wait_for(lambda: len(robot_messages(messages)) >= 2, 40, "the robot's back-up message",
                 window)
        wait_for(lambda: len(stored_mails(mail_dir)) >= 2, 40, "the recovery mail", window)
        time.sleep(2)
        window.press_escape()
        try:
            window.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            fail("the program did not end after Esc")
    finally:
        window.kill()
        relay.kill()
        stand_in.kill()

    got = robot_messages(messages)
    log = ""
    try:
        with open(os.path.join(state, "brimlow", "brimlow.log"), encoding="utf-8") as f:
            log = f.read()
    except FileNotFoundError:
        pass
    if len(got) != 2:
        fail("the robot got %d messages: %r\nlog: %s" % (len(got), got, log))
    down, back = got
    for message, what in ((down, "down"), (back, "back up")):
        if message.get("answer") != "ok":
            fail("the %s message was answered %r" % (what, message.get("answer")))
        if KEYWORD not in message["content"] or flip_url not in message["content"]:
            fail("the %s message lacks the keyword or the address: %r" % (what, message))
        if up_url in message["content"]:
            fail("the %s message names the site that is up: %r" % (what, message))
    if "500" not in down["content"] or "恢复" not in back["content"]:
        fail("down, then back up, expected: %r" % got)
    mails = stored_mails(mail_dir)
    if [subject for subject, _ in mails] != [ALERT_SUBJECT, RECOVERY_SUBJECT]:
        fail("mails %r (one alert, one recovery expected)\nlog: %s" % (mails, log))
    if not all(tls for _, tls in mails):
        fail("a mail came without TLS")
    print("robots end to end: down and back up reached the robot and the mail")
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
