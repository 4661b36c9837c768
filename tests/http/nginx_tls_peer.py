#!/usr/bin/env python3
"""The HTTPS peer of the request tests, run on the Linux side for test programs that cannot
start it themselves (the Windows build under Wine): a throwaway CA, a certificate for
127.0.0.1 and nginx with the same two servers the tests start on Linux.

Usage: nginx_tls_peer.py start DIR   (writes DIR/ports: "<https port> <plain port>")
       nginx_tls_peer.py stop DIR
"""

import os
import shutil
import signal
import socket
import subprocess
import sys
import time


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def accepts(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=0.2):
            return True
    except OSError:
        return False


def make_authority(d, subject, certificate):
    """In the new folder d: an authority (ca.pem, ca.key) and, signed by it, `certificate`
    for 127.0.0.1 with its key server.key. Returns the openssl runner for more of them."""
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(d)
    key = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    with open(os.path.join(d, "ext.cnf"), "w") as f:
        f.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n")
    run = lambda *args: subprocess.run(args, cwd=d, check=True, capture_output=True, text=True)
    run("openssl", "req", "-x509", *key, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
        "-subj", subject)
    run("openssl", "req", *key, "-keyout", "server.key", "-out", "server.csr",
        "-subj", "/CN=127.0.0.1")
    run("openssl", "x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
        "-CAcreateserial", "-out", certificate, "-days", "2", "-extfile", "ext.cnf")
    return run


def start(d):
    run = make_authority(d, "/CN=Brimlow Test CA", "server.pem")
    # For refusal tests: the same key under an expired certificate from the same authority (a
    # negative count of days ends its validity before it starts), and a self-signed one.
    run("openssl", "x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
        "-CAcreateserial", "-out", "expired.pem", "-days", "-1", "-extfile", "ext.cnf")
    # A certificate of its own for a test that puts it in the Disallowed store: no other test
    # meets it, should the store keep it after the test.
    run("openssl", "x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
        "-CAcreateserial", "-out", "distrusted.pem", "-days", "2", "-extfile", "ext.cnf")
    run("openssl", "req", "-x509", "-key", "server.key", "-out", "self.pem", "-days", "2",
        "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1")
    https, plain = free_port(), free_port()
    plain_url = f"http://127.0.0.1:{plain}/plain"
    https_url = f"https://127.0.0.1:{https}/"
    temp = "\n".join(f"  {k}_temp_path {d}/{k};" for k in
                     ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"))
    with open(os.path.join(d, "nginx.conf"), "w") as f:
        f.write(f"""daemon on;
master_process off;
worker_processes 1;
error_log {d}/error.log;
pid {d}/nginx.pid;
events {{ worker_connections 64; }}
http {{
  access_log off;
{temp}
  server {{
    listen 127.0.0.1:{https} ssl;
    ssl_certificate {d}/server.pem;
    ssl_certificate_key {d}/server.key;
    location = / {{ return 200 "secure"; }}
    location = /cookie {{ return 200 "cookie $http_cookie"; }}
    location = /down {{ return 302 {plain_url}; }}
    location = /up {{ return 302 {https_url}; }}
  }}
  server {{
    listen 127.0.0.1:{plain};
    location / {{ return 200 "plain"; }}
  }}
}}
""")
    nginx = "/usr/sbin/nginx" if os.path.exists("/usr/sbin/nginx") else "nginx"
    subprocess.run([nginx, "-e", f"{d}/error.log", "-p", f"{d}/", "-c", f"{d}/nginx.conf"],
                   check=True)
    for _ in range(250):
        if accepts(https) and accepts(plain):
            with open(os.path.join(d, "ports"), "w") as f:
                f.write(f"{https} {plain}\n")
            return 0
        time.sleep(0.02)
    print("nginx did not start", file=sys.stderr)
    stop(d)
    return 1


def stop(d):
    try:
        with open(os.path.join(d, "nginx.pid")) as f:
            os.kill(int(f.read().strip()), signal.SIGTERM)
    except (OSError, ValueError):
        pass
    time.sleep(0.2)
    shutil.rmtree(d, ignore_errors=True)
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in ("start", "stop"):
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(start(sys.argv[2]) if sys.argv[1] == "start" else stop(sys.argv[2]))
