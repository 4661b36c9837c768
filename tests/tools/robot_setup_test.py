#!/usr/bin/python3
"""brimlow-mail-setup --test-robots as the user runs it: the robots come from the settings
file in the user's configuration folder (XDG_CONFIG_HOME/brimlow/brimlow.conf) and point at
local HTTPS stand-ins (tests/support/robot_stand_in.py) under a throwaway authority the
tool trusts through SSL_CERT_FILE. Cases: every robot takes its message (exit 0, "sent" per robot, the
keyword and a valid signature at the stand-ins); one answers HTTP 200 with a non-zero code
(exit 1, the code with its meaning in Chinese and English); no robot configured (exit 3,
said so).
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
STAND_IN = os.path.join(HERE, "..", "support", "robot_stand_in.py")
sys.path.insert(0, os.path.join(HERE, "..", "app"))
from account_file_end_to_end import make_authority  # noqa: E402


def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


class StandIn:
    def __init__(self, folder, kind, cert, key, *arguments):
        self.folder = folder
        self.messages = os.path.join(folder, kind + ".jsonl")
        port_file = os.path.join(folder, kind + ".port")
        self.process = subprocess.Popen(
            ["/usr/bin/python3", STAND_IN, "--kind", kind, "--cert", cert, "--key", key,
             "--port-file", port_file,
             "--messages", self.messages, "--lifetime", "120", *arguments],
            stdout=subprocess.DEVNULL)
        deadline = time.monotonic() + 15
        while not os.path.exists(port_file):
            if time.monotonic() > deadline:
                fail("the %s stand-in did not start" % kind)
            time.sleep(0.05)
        with open(port_file) as f:
            self.port = int(f.read())

    def received(self):
        if not os.path.exists(self.messages):
            return []
        with open(self.messages, encoding="utf-8") as f:
            return [json.loads(line) for line in f]

    def stop(self):
        self.process.terminate()
        self.process.wait()


def run_tool(program, config, ca, lines):
    folder = os.path.join(config, "brimlow")
    os.makedirs(folder, exist_ok=True)
    settings = os.path.join(folder, "brimlow.conf")
    with open(settings, "w", encoding="utf-8") as out:
        out.write("# robots for the test\n" + "".join(line + "\n" for line in lines))
    os.chmod(settings, 0o600)
    env = dict(os.environ, XDG_CONFIG_HOME=config, HOME=os.path.dirname(config),
               SSL_CERT_FILE=ca)
    done = subprocess.run([program, "--test-robots"], env=env, capture_output=True, timeout=60)
    return done.returncode, done.stdout.decode("utf-8", "replace")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="brimlow-robot-setup-")
    config = os.path.join(work, "config")
    ca, cert, key = make_authority(work)
    wecom = StandIn(work, "wecom", cert, key, "--wecom-key", "K1", "--keyword", "监控")
    dingtalk = StandIn(work, "dingtalk", cert, key, "--secret", "SECding", "--keyword", "监控",
                       "--script", "ok,code:130101")
    try:
        robots = ["wecom_webhook = https://127.0.0.1:%d/cgi-bin/webhook/send?key=K1" % wecom.port,
                  "dingtalk_webhook = https://127.0.0.1:%d/robot/send?access_token=t"
                  % dingtalk.port,
                  "dingtalk_secret = SECding", "robot_keyword = 监控"]
        code, out = run_tool(args.program, config, ca, robots)
        if code != 0 or out.splitlines()[-2:] != ["WeCom: sent", "DingTalk: sent"]:
            fail("every robot should take it: exit %d, output %r" % (code, out))
        for stand_in in (wecom, dingtalk):
            got = stand_in.received()
            if len(got) != 1 or "监控" not in (got[0]["content"] or ""):
                fail("the stand-in received %r" % got)
        if dingtalk.received()[0]["sign_ok"] is not True:
            fail("DingTalk's signature did not match: %r" % dingtalk.received())

        code, out = run_tool(args.program, config, ca, robots)
        if code != 1 or "WeCom: sent" not in out or \
                "DingTalk: code 130101: 发送太频繁" not in out or "too many messages" not in out:
            fail("a non-zero code must be named: exit %d, output %r" % (code, out))

        code, out = run_tool(args.program, config, ca, ["notify_recovery = yes"])
        if code != 3 or "No robot configured" not in out:
            fail("without robots: exit %d, output %r" % (code, out))
        print("--test-robots: sent, code named, no robot said")
    finally:
        wecom.stop()
        dingtalk.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
