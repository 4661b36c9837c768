#!/usr/bin/python3
"""A chat robot's webhook on 127.0.0.1 over HTTPS (or plain HTTP), standing in for WeCom,
DingTalk or Feishu in the tests: it checks each request's JSON body and, with --secret, its
signature by the service's documented formula, appends what it received to a file as one
JSON line, and answers as the real service does (HTTP 200 and the code in the body), or as
scripted.

  robot_stand_in.py --kind dingtalk (--cert c.pem --key k.pem | --plain) --port-file port \
      --messages got.jsonl [--secret S] [--keyword K] [--wecom-key KEY] \
      [--script ok,code:310000,reset,silent,...] [--per-minute 20]

The port is written to --port-file (and printed as the first line of standard output) once
the server listens. --script gives the answers to the first requests in turn, then "ok":
  ok          the service's success answer
  sign        the service's wrong-signature answer
  keyword     the service's missing-keyword answer
  limit       the service's too-many-messages answer
  code:N      HTTP 200 with code N in the body
  http:N      HTTP status N with an empty JSON object
  reset       the connection is reset once the request is read
  silent      the request is read and never answered
Checks come before the script: a body that is not the service's JSON gets HTTP 400, a
wrong signature or missing keyword the service's code, and past --per-minute requests in
a sliding minute the service's limit code. Each line of the messages file: kind, path,
content, timestamp, sign_ok (null when unsigned), answer (what was answered), at (seconds).
"""
import argparse
import base64
import hashlib
import hmac
import json
import os
import socket
import ssl
import struct
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

# Per kind: the body's code field and its answers (code, message).
SERVICES = {
    "wecom": {"field": "errcode", "message": "errmsg", "ok": (0, "ok"),
              "sign": (93000, "invalid webhook url"), "keyword": (93000, "invalid webhook url"),
              "limit": (45009, "api freq out of limit")},
    "dingtalk": {"field": "errcode", "message": "errmsg", "ok": (0, "ok"),
                 "sign": (310000, "sign not match"),
                 "keyword": (310000, "keywords not in content"),
                 "limit": (130101, "send too fast, exceed 20 times per minute")},
    "feishu": {"field": "code", "message": "msg", "ok": (0, "success"),
               "sign": (19021, "sign match fail or timestamp is not within one hour from "
                               "current time"),
               "keyword": (19024, "Key Words Not Found"),
               "limit": (11232, "frequency limited")},
}
# The services accept a timestamp up to an hour away from their clock.
MAX_SKEW_S = 3600


def hmac_b64(key, message):
    digest = hmac.new(key.encode(), message.encode(), hashlib.sha256).digest()
    return base64.b64encode(digest).decode()


def dingtalk_sign(secret, timestamp):
    return hmac_b64(secret, "%s\n%s" % (timestamp, secret))


def feishu_sign(secret, timestamp):
    return hmac_b64("%s\n%s" % (timestamp, secret), "")


def content_of(kind, body):
    """The text of a well-formed text message, else None."""
    if not isinstance(body, dict):
        return None
    if kind == "feishu":
        if body.get("msg_type") != "text" or not isinstance(body.get("content"), dict):
            return None
        text = body["content"].get("text")
    else:
        if body.get("msgtype") != "text" or not isinstance(body.get("text"), dict):
            return None
        text = body["text"].get("content")
    return text if isinstance(text, str) else None


def signature_ok(kind, secret, query, body):
    """(timestamp, verdict) of the request's signature; verdict None when unsigned."""
    if kind == "dingtalk":
        timestamp = query.get("timestamp", [None])[0]
        sign = query.get("sign", [None])[0]
        if timestamp is None and sign is None:
            return None, None
        try:
            fresh = abs(int(timestamp) / 1000 - time.time()) <= MAX_SKEW_S
        except (TypeError, ValueError):
            return timestamp, False
        return timestamp, fresh and sign == dingtalk_sign(secret, timestamp)
    if kind == "feishu":
        timestamp = body.get("timestamp")
        sign = body.get("sign")
        if timestamp is None and sign is None:
            return None, None
        try:
            fresh = abs(int(timestamp) - time.time()) <= MAX_SKEW_S
        except (TypeError, ValueError):
            return timestamp, False
        return timestamp, fresh and sign == feishu_sign(secret, timestamp)
    return None, None


class StandIn:
    def __init__(self, args):
        self.args = args
        self.service = SERVICES[args.kind]
        self.script = [step for step in (args.script or "").split(",") if step]
        self.lock = threading.Lock()
        self.recent = []  # times of the requests of the last minute
        self.closing = threading.Event()

    def next_step(self):
        with self.lock:
            return self.script.pop(0) if self.script else "ok"

    def over_limit(self):
        with self.lock:
            now = time.monotonic()
            self.recent = [t for t in self.recent if t > now - 60]
            self.recent.append(now)
            return self.args.per_minute > 0 and len(self.recent) > self.args.per_minute

    def record(self, entry):
        entry["at"] = time.time()
        with self.lock, open(self.args.messages, "a", encoding="utf-8") as out:
            out.write(json.dumps(entry, ensure_ascii=False) + "\n")

    def answer_for(self, path, query, body):
        """(step, HTTP status, answer body) for one request; step names what was done."""
        service = self.service
        kind = self.args.kind
        content = content_of(kind, body)
        timestamp, sign_ok = signature_ok(kind, self.args.secret or "", query, body)
        entry = {"kind": kind, "path": path, "content": content, "timestamp": timestamp,
                 "sign_ok": sign_ok}
        # The checks answer first; the script only what passed them.
        if content is None:
            step, status, reply = "bad_body", 400, {service["field"]: 400,
                                                     service["message"]: "bad request"}
        elif kind == "wecom" and self.args.wecom_key is not None and \
                query.get("key", [None])[0] != self.args.wecom_key:
            step = "sign"
        elif self.args.secret and sign_ok is not True:
            step = "sign"
        elif self.args.keyword and self.args.keyword not in content:
            step = "keyword"
        elif self.over_limit():
            step = "limit"
        else:
            step = self.next_step()
        if step in ("ok", "sign", "keyword", "limit"):
            code, message = service[step]
            status, reply = 200, {service["field"]: code, service["message"]: message}
        elif step.startswith("code:"):
            status, reply = 200, {service["field"]: int(step[5:]), service["message"]: "scripted"}
        elif step.startswith("http:"):
            status, reply = int(step[5:]), {}
        elif step not in ("reset", "silent", "bad_body"):
            raise ValueError("unknown script step " + step)
        entry["answer"] = step
        self.record(entry)
        if step in ("reset", "silent"):
            return step, None, None
        return step, status, reply


def make_handler(stand_in):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def do_POST(self):
            length = int(self.headers.get("Content-Length") or 0)
            raw = self.rfile.read(length)
            parts = urllib.parse.urlsplit(self.path)
            query = urllib.parse.parse_qs(parts.query, keep_blank_values=True)
            try:
                body = json.loads(raw.decode("utf-8"))
            except (UnicodeDecodeError, ValueError):
                body = None
            if not (self.headers.get("Content-Type") or "").startswith("application/json"):
                body = None
            step, status, reply = stand_in.answer_for(parts.path, query, body)
            if step == "reset":
                self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                           struct.pack("ii", 1, 0))
                self.close_connection = True
                self.connection.close()
                return
            if step == "silent":
                stand_in.closing.wait(600)
                self.close_connection = True
                return
            data = json.dumps(reply).encode()
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(data)))
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(data)
            self.close_connection = True

    return Handler


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kind", choices=sorted(SERVICES), required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--plain", action="store_true",
                        help="plain HTTP (for a program that cannot be made to trust a test "
                             "authority); otherwise --cert and --key are required")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--port-file")
    parser.add_argument("--messages", required=True)
    parser.add_argument("--secret")
    parser.add_argument("--keyword")
    parser.add_argument("--wecom-key", help="WeCom: the key= the address must carry")
    parser.add_argument("--script")
    parser.add_argument("--per-minute", type=int, default=20)
    parser.add_argument("--lifetime", type=float, default=600, help="seconds, then it ends")
    args = parser.parse_args()

    if not args.plain and not (args.cert and args.key):
        parser.error("--cert and --key are required without --plain")
    stand_in = StandIn(args)
    context = None
    if not args.plain:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)

    class TlsServer(ThreadingHTTPServer):
        daemon_threads = True

        # The handshake in the connection's own thread: a silent client holds no other.
        def finish_request(self, request, client_address):
            request.settimeout(30)
            if context is not None:
                request = context.wrap_socket(request, server_side=True)
            super().finish_request(request, client_address)

        def handle_error(self, request, client_address):
            pass  # a client that hung up or failed the handshake is no fault of ours

    server = TlsServer(("127.0.0.1", args.port), make_handler(stand_in))
    port = server.server_address[1]
    if args.port_file:
        with open(args.port_file + ".tmp", "w") as out:
            out.write("%d\n" % port)
        os.replace(args.port_file + ".tmp", args.port_file)
    print(port, flush=True)
    threading.Timer(args.lifetime, server.shutdown).start()
    try:
        server.serve_forever()
    finally:
        stand_in.closing.set()


if __name__ == "__main__":
    sys.exit(main())
