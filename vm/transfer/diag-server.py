#!/usr/bin/env python3
"""The VM tests' own HTTP server for remote diagnostics, on 127.0.0.1 only.

  diag-server.py --root DIR --uploads DIR --port-file FILE [--log FILE]

GET  /<path>          the file DIR/<path> (404 when missing or outside DIR)
POST /<any path>      stores the body as UPLOADS/<name>, the name taken from
                      the Content-Disposition header's filename
PUT  /<dir>/<name>    stores the body as UPLOADS/<name>
An upload whose name is empty, has a path separator or starts with a dot is
refused (400); a stored file is never overwritten (409). Every request is
one line of the log: method, path, status, body size (and the basic
authorization's user when one is sent). The server listens on a free port
of 127.0.0.1, writes it to the port file and serves until it is killed.
"""
import argparse
import base64
import http.server
import os
import re
import sys
import urllib.parse


def safe_name(name):
    if not name or name.startswith(".") or "/" in name or "\\" in name or "\0" in name:
        return None
    return name


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def record(self, status, size):
        user = ""
        auth = self.headers.get("Authorization", "")
        if auth.startswith("Basic "):
            try:
                user = " user=" + base64.b64decode(auth[6:]).decode("latin-1").split(":", 1)[0]
            except Exception:
                user = " user=?"
        with open(self.server.log_path, "a") as log:
            log.write(f"{self.command} {self.path} {status} {size}{user}\n")

    def answer(self, status, body=b""):
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        path = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path)
        root = os.path.realpath(self.server.root)
        target = os.path.realpath(os.path.join(root, path.lstrip("/")))
        if not target.startswith(root + os.sep) or not os.path.isfile(target):
            self.record(404, 0)
            self.answer(404)
            return
        with open(target, "rb") as f:
            data = f.read()
        self.record(200, len(data))
        self.answer(200, data)

    def store(self, name):
        length = int(self.headers.get("Content-Length", "0"))
        data = self.rfile.read(length)
        name = safe_name(urllib.parse.unquote(name or ""))
        if name is None:
            self.record(400, len(data))
            self.answer(400)
            return
        target = os.path.join(self.server.uploads, name)
        if os.path.exists(target):
            self.record(409, len(data))
            self.answer(409)
            return
        with open(target, "wb") as f:
            f.write(data)
        self.record(201, len(data))
        self.answer(201)

    def do_POST(self):
        match = re.search(r'filename="([^"]*)"', self.headers.get("Content-Disposition", ""))
        self.store(match.group(1) if match else None)

    def do_PUT(self):
        self.store(urllib.parse.urlsplit(self.path).path.rsplit("/", 1)[-1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--uploads", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--log", default=None)
    args = parser.parse_args()
    os.makedirs(args.uploads, exist_ok=True)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.root = args.root
    server.uploads = args.uploads
    server.log_path = args.log or os.path.join(args.uploads, "..", "requests.log")
    open(server.log_path, "w").close()
    with open(args.port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(args.port_file + ".tmp", args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
