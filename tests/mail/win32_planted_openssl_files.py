#!/usr/bin/env python3
"""Plants an OpenSSL configuration and an authority of its own in every folder the Windows
programs name for OpenSSL (its configuration, engines and modules folders, read out of the
.exe files), inside the Wine prefix the tests run in, as another user of the machine could
if the folder were one that anybody may create. The tests then show that none of it is used.

start refuses a program that names a folder without a drive letter (Windows takes it on the
current drive, where any user may create it) or one outside the Windows folder: that is the
fault itself, and planting on the Linux side would reach other builds' files.

Files made in DIR: ca.pem / ca.key (the planted authority), planted.pem with server.key (a
relay certificate for 127.0.0.1 signed by it). What was planted is listed in the prefix
(brimlow-planted.txt), for stop: DIR may be gone by then, and a planting left behind would
cap TLS for every later test run in the prefix.

Usage: win32_planted_openssl_files.py start DIR WINE_PREFIX PROGRAM.exe...
       win32_planted_openssl_files.py stop DIR WINE_PREFIX
"""

import os
import re
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "http"))
import nginx_tls_peer  # noqa: E402  (the authority and certificate making)

# OpenSSL's version strings name its folders; a program that does not link them still
# holds the certificate file and folder (OPENSSLDIR/cert.pem, OPENSSLDIR/certs) and the
# modules and engines folders as plain strings.
NAMED = re.compile(rb'(OPENSSLDIR|ENGINESDIR|MODULESDIR): "([^"]*)"')
PLAIN = re.compile(rb'[\x20-\x7e]{4,}')
FOLDER_OF = (
    (re.compile(r"^(.*)[/\\]cert\.pem$"), "OPENSSLDIR/cert.pem"),
    (re.compile(r"^(.*)[/\\]certs$"), "OPENSSLDIR/certs"),
    (re.compile(r"^(.*[/\\]ossl-modules)$"), "MODULESDIR"),
    (re.compile(r"^(.*[/\\]engines-\d+)$"), "ENGINESDIR"),
)
# Caps TLS at 1.0 for every context: a program that read it could not reach a relay that
# wants TLS 1.2 or newer (its own minimum).
CAPPED_CONFIG = """openssl_conf = init
[init]
ssl_conf = ssl
[ssl]
system_default = capped
[capped]
MinProtocol = TLSv1
MaxProtocol = TLSv1
"""


def named_folders(programs):
    folders = {}
    for program in programs:
        with open(program, "rb") as f:
            data = f.read()
        name = os.path.basename(program)
        found = [(folder.decode(), kind.decode()) for kind, folder in NAMED.findall(data)]
        for text in (t.decode() for t in PLAIN.findall(data)):
            found += [(m.group(1), kind) for pattern, kind in FOLDER_OF
                      for m in [pattern.match(text)] if m]
        for folder, kind in found:
            folders.setdefault(folder, set()).add(f"{name} {kind}")
    return folders


def refusal(folder):
    windows = folder.replace("\\", "/")
    if not re.match(r"^[A-Za-z]:/", windows):
        return ("has no drive letter: Windows takes it on the current drive, where any user may"
                " create it")
    if not re.match(r"^[Cc]:/[Ww][Ii][Nn][Dd][Oo][Ww][Ss]/", windows):
        return "is outside the Windows folder"
    return None


def in_prefix(prefix, folder, created):
    """The folder inside the prefix's drive, each part matched as Windows would (any case)."""
    windows = folder.replace("\\", "/")
    path = os.path.realpath(os.path.join(prefix, "dosdevices", windows[:2].lower()))
    for part in windows[3:].split("/"):
        if not part:
            continue
        entries = os.listdir(path) if os.path.isdir(path) else []
        existing = [e for e in entries if e.lower() == part.lower()]
        path = os.path.join(path, existing[0] if existing else part)
        if not os.path.isdir(path):
            os.mkdir(path)
            created.append(path)
    return path


def record_of(prefix):
    return os.path.join(prefix, "brimlow-planted.txt")


def start(d, prefix, programs):
    remove_planted(prefix)  # a run that ended before its stop
    folders = named_folders(programs)
    if not folders:
        print("no OpenSSL folder found in " + " ".join(programs), file=sys.stderr)
        return 1
    bad = [f"{folder!r} ({', '.join(sorted(by))}) {refusal(folder)}"
           for folder, by in sorted(folders.items()) if refusal(folder)]
    if bad:
        print("OpenSSL folders a user could create:\n  " + "\n  ".join(bad), file=sys.stderr)
        return 1

    run = nginx_tls_peer.make_authority(d, "/CN=Planted CA", "planted.pem")
    hashed = run("openssl", "x509", "-in", "ca.pem", "-noout", "-subject_hash").stdout.strip()
    hashed += ".0"  # the name OpenSSL looks up in a certificate folder
    with open(os.path.join(d, "ca.pem")) as f:
        authority = f.read()

    created = []
    try:
        for folder in sorted(folders):
            target = in_prefix(prefix, folder, created)
            certs = os.path.join(target, "certs")
            if not os.path.isdir(certs):
                os.mkdir(certs)
                created.append(certs)
            for path, text in ((os.path.join(target, "openssl.cnf"), CAPPED_CONFIG),
                               (os.path.join(target, "cert.pem"), authority),
                               (os.path.join(certs, hashed), authority)):
                with open(path, "w") as f:
                    f.write(text)
                created.append(path)
            print(f"planted in {folder} ({target})")
    finally:
        with open(record_of(prefix), "w") as f:
            f.write("\n".join(created) + "\n")
    return 0


def remove_planted(prefix):
    try:
        with open(record_of(prefix)) as f:
            created = [line for line in f.read().splitlines() if line]
    except OSError:
        created = []
    for path in reversed(created):  # files before their folders
        try:
            os.rmdir(path) if os.path.isdir(path) else os.remove(path)
        except OSError:
            pass
    try:
        os.remove(record_of(prefix))
    except OSError:
        pass


def stop(d, prefix):
    remove_planted(prefix)
    shutil.rmtree(d, ignore_errors=True)
    return 0


if __name__ == "__main__":
    if len(sys.argv) >= 5 and sys.argv[1] == "start":
        # An empty argument: a program this build does not make.
        sys.exit(start(sys.argv[2], sys.argv[3], [p for p in sys.argv[4:] if p]))
    if len(sys.argv) == 4 and sys.argv[1] == "stop":
        sys.exit(stop(sys.argv[2], sys.argv[3]))
    print(__doc__, file=sys.stderr)
    sys.exit(2)
