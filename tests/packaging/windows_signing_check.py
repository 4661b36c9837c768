#!/usr/bin/python3
"""The signed Windows build: scripts/windows/build.sh --sign with a throwaway code-signing
certificate made here (openssl), into the given build folder.

- The unsigned build stays unsigned: its programs carry no signature.
- A wrong password fails the build and leaves no signed sums behind.
- With the password on standard input and a time-stamp server (a local RFC 3161 server,
  `openssl ts`), every shipped program verifies with `osslsigncode verify` against the
  certificate and carries a verified time stamp: the three programs in the signed zip, the
  installer, and the uninstaller, which exists only once the installer has run (installed
  silently under Wine into a scratch folder, then removed again).
- The password never shows on a command line while the build runs.
- signed/SHA256SUMS holds the signed files, signed/SHA256SUMS-unsigned is the unsigned
  build's SHA256SUMS byte for byte, and a program with its signature removed again has the
  unsigned sum, so a signed download can be checked against a build of one's own.

Usage: windows_signing_check.py --root CLONE --build BUILD_DIR --wine-run wine-run.sh
           --wine-prefix PREFIX
"""
import argparse
import glob
import hashlib
import http.server
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import zipfile

PASSWORD = "throwaway key 7"
PROGRAMS = ["brimlow.exe", "brimlow-mail-setup.exe", "check_mail_account.exe"]
INSTALL_FOLDER = "brimlow-signing-check"


def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


def make_certificate(folder):
    """A self-signed code-signing certificate and its key, as PEM and as password-locked
    PKCS#12."""
    key, cert, pfx = (os.path.join(folder, name) for name in ("key.pem", "cert.pem", "cert.pfx"))
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-subj", "/CN=Brimlow test signer", "-keyout", key, "-out", cert,
                    "-addext", "keyUsage=critical,digitalSignature",
                    "-addext", "extendedKeyUsage=codeSigning"],
                   check=True, capture_output=True)
    password_file = os.path.join(folder, "password")
    with open(password_file, "w") as f:
        f.write(PASSWORD + "\n")
    subprocess.run(["openssl", "pkcs12", "-export", "-inkey", key, "-in", cert, "-out", pfx,
                    "-passout", "file:" + password_file], check=True, capture_output=True)
    return cert, pfx


TSA_CONFIG = """[ tsa ]
default_tsa = tsa_config
[ tsa_config ]
serial = {folder}/serial
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha256, sha384, sha512
ess_cert_id_alg = sha256
"""


class TimeStampServer:
    """An RFC 3161 time-stamp server on 127.0.0.1: each query is answered by `openssl ts`
    with a throwaway time-stamping certificate."""

    def __init__(self, folder):
        self.cert = os.path.join(folder, "tsa-cert.pem")
        key = os.path.join(folder, "tsa-key.pem")
        config = os.path.join(folder, "tsa.cnf")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days",
                        "2", "-subj", "/CN=Brimlow test time stamps", "-keyout", key,
                        "-out", self.cert, "-addext", "keyUsage=critical,digitalSignature",
                        "-addext", "extendedKeyUsage=critical,timeStamping"],
                       check=True, capture_output=True)
        with open(config, "w") as f:
            f.write(TSA_CONFIG.format(folder=folder))
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                query = self.rfile.read(int(self.headers["Content-Length"]))
                reply = subprocess.run(
                    ["openssl", "ts", "-reply", "-config", config, "-queryfile", "/dev/stdin",
                     "-signer", server.cert, "-inkey", key, "-out", "/dev/stdout"],
                    input=query, capture_output=True).stdout
                self.send_response(200 if reply else 500)
                self.send_header("Content-Type", "application/timestamp-reply")
                self.send_header("Content-Length", str(len(reply)))
                self.end_headers()
                self.wfile.write(reply)

            def log_message(self, *_):
                pass

        self.http = http.server.HTTPServer(("127.0.0.1", 0), Handler)
        self.url = "http://127.0.0.1:%d/" % self.http.server_address[1]
        threading.Thread(target=self.http.serve_forever, daemon=True).start()

    def stop(self):
        self.http.shutdown()
        self.http.server_close()


def verified(path, cert, tsa_cert=None):
    """Signed by cert, and with tsa_cert: time-stamped by it."""
    command = ["osslsigncode", "verify", "-CAfile", cert, "-in", path]
    if tsa_cert:
        command[2:2] = ["-TSA-CAfile", tsa_cert]
    result = subprocess.run(command, capture_output=True, text=True)
    return (result.returncode == 0 and "Signature verification: ok" in result.stdout
            and (not tsa_cert or "Timestamp Server Signature verification: ok" in result.stdout))


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def read_sums(path):
    sums = {}
    with open(path) as f:
        for line in f:
            digest, name = line.rstrip("\n").split("  ", 1)
            sums[name] = digest
    return sums


class CommandLineWatch:
    """Looks at every process's command line while the build runs, for the password."""

    def __init__(self, secret):
        self.secret = secret.encode()
        self.seen = []
        self.running = True
        self.thread = threading.Thread(target=self.watch, daemon=True)
        self.thread.start()

    def watch(self):
        while self.running:
            for path in glob.glob("/proc/[0-9]*/cmdline"):
                try:
                    with open(path, "rb") as f:
                        line = f.read()
                except OSError:
                    continue
                if self.secret in line:
                    self.seen.append(line.replace(b"\0", b" ").decode(errors="replace"))
            time.sleep(0.01)

    def stop(self):
        self.running = False
        self.thread.join()
        return self.seen


def main():
    parser = argparse.ArgumentParser()
    for name in ("--root", "--build", "--wine-run", "--wine-prefix"):
        parser.add_argument(name, required=True)
    args = parser.parse_args()
    build_script = os.path.join(args.root, "scripts", "windows", "build.sh")
    packages = os.path.join(args.build, "packaging", "windows")
    signed = os.path.join(packages, "signed")
    environment = dict(os.environ, BRIMLOW_WIN_BUILD_DIR=args.build)

    def build(*options, stdin=""):
        return subprocess.run([build_script, *options], input=stdin, capture_output=True,
                              text=True, env=environment, timeout=1800)

    scratch = tempfile.mkdtemp(prefix="brimlow-signing-")
    try:
        cert, pfx = make_certificate(scratch)

        wrong = os.path.join(scratch, "wrong-password")
        with open(wrong, "w") as f:
            f.write("not the password\n")
        refused = build("--sign", pfx, "--password-file", wrong)
        if refused.returncode == 0:
            fail("a wrong password still built a signed release")
        if os.path.exists(os.path.join(signed, "SHA256SUMS")):
            fail("a failed signing left signed/SHA256SUMS behind")

        time_stamps = TimeStampServer(scratch)
        watch = CommandLineWatch(PASSWORD)
        done = build("--sign", pfx, "--timestamp-url", time_stamps.url, stdin=PASSWORD + "\n")
        shown = watch.stop()
        time_stamps.stop()
        if done.returncode != 0:
            fail("build.sh --sign ended with %d:\n%s\n%s"
                 % (done.returncode, done.stdout[-3000:], done.stderr[-3000:]))
        if shown:
            fail("the password showed on a command line: %s" % shown[0])

        # The unsigned build as this run left it (a new commit's time gives new bytes).
        unsigned_sums = read_sums(os.path.join(packages, "SHA256SUMS"))
        stage = [name for name in unsigned_sums if name.endswith(".exe") and "/" in name]
        if sorted(os.path.basename(name) for name in stage) != sorted(PROGRAMS):
            fail("SHA256SUMS does not list the shipped programs: %s" % sorted(unsigned_sums))
        for name in stage:
            if verified(os.path.join(packages, name), cert):
                fail("the unsigned build's %s verifies as signed" % name)

        signed_sums = read_sums(os.path.join(signed, "SHA256SUMS"))
        for name, digest in signed_sums.items():
            if sha256(os.path.join(signed, name)) != digest:
                fail("signed/SHA256SUMS is wrong for %s" % name)
        with open(os.path.join(packages, "SHA256SUMS"), "rb") as mine, \
                open(os.path.join(signed, "SHA256SUMS-unsigned"), "rb") as published:
            if mine.read() != published.read():
                fail("signed/SHA256SUMS-unsigned is not the unsigned build's SHA256SUMS")

        # The programs as shipped in the signed zip.
        packages_listed = [name for name in signed_sums if "/" not in name]
        zips = [name for name in packages_listed if name.endswith(".zip")]
        installers = [name for name in packages_listed if name.endswith("-setup.exe")]
        if len(zips) != 1 or len(installers) != 1:
            fail("signed/SHA256SUMS lists no zip or installer: %s" % sorted(signed_sums))
        unpacked = os.path.join(scratch, "unpacked")
        with zipfile.ZipFile(os.path.join(signed, zips[0])) as archive:
            archive.extractall(unpacked)
        for name in stage:
            program = os.path.join(unpacked, name)
            if not verified(program, cert, time_stamps.cert):
                fail("%s in the signed zip does not verify" % name)
            stripped = program + ".unsigned"
            subprocess.run(["osslsigncode", "remove-signature", "-in", program,
                            "-out", stripped], check=True, capture_output=True)
            if sha256(stripped) != unsigned_sums[name]:
                fail("%s without its signature is not the unsigned build's file" % name)

        installer = os.path.join(signed, installers[0])
        if not verified(installer, cert, time_stamps.cert):
            fail("the signed installer does not verify")
        check_uninstaller(args, installer, cert, time_stamps.cert)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    print("signing: %d programs, the installer and the uninstaller verify; "
          "SHA256SUMS-unsigned matches the unsigned build" % len(stage))


def check_uninstaller(args, installer, cert, tsa_cert):
    """The installer writes its uninstaller as it installs: install into a scratch folder
    of the Wine prefix and verify what it wrote, then uninstall."""
    def wine(*command):
        return subprocess.run([args.wine_run, args.wine_prefix, *command], timeout=300,
                              capture_output=True)

    folder = os.path.join(args.wine_prefix, "drive_c", INSTALL_FOLDER)
    shutil.rmtree(folder, ignore_errors=True)
    installed = wine(installer, "/S", "/D=C:\\" + INSTALL_FOLDER)
    uninstaller = os.path.join(folder, "uninstall.exe")
    try:
        if installed.returncode != 0:
            fail("the signed installer ended with %d" % installed.returncode)
        for name in PROGRAMS + ["uninstall.exe"]:
            if not verified(os.path.join(folder, name), cert, tsa_cert):
                fail("the installed %s does not verify" % name)
    finally:
        if os.path.exists(uninstaller):
            wine("C:\\%s\\uninstall.exe" % INSTALL_FOLDER, "/S")
            # The uninstaller copies itself away and returns at once: wait for its work.
            deadline = time.monotonic() + 120
            while os.path.exists(uninstaller) and time.monotonic() < deadline:
                time.sleep(0.5)
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
