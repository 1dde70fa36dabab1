#!/usr/bin/env python3
"""Loopback HTTPS server for the launcher tests.

Serves the files below --root. A file "routes.json" in the root, read at every request, can
change what a path does: {"/path": {"status": 404}}, {"redirect": "https://..."},
{"stall": seconds} (no answer), {"stall_body": seconds} (headers and a few bytes, then nothing),
{"trickle": [bytes, seconds]} (the body in pieces of that size, one every so many seconds),
or {"close": true} (drops the connection). Every request line is appended to --log.
Prints the chosen port on the first line of standard output.
"""

import argparse
import http.server
import json
import os
import ssl
import sys
import time
import urllib.parse


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--log", required=True)
    args = parser.parse_args()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *unused):
            pass

        def routes(self):
            try:
                with open(os.path.join(args.root, "routes.json"), encoding="utf-8") as f:
                    return json.load(f)
            except FileNotFoundError:
                return {}

        def send_body(self, status, body, extra=()):
            self.send_response(status)
            self.send_header("Content-Length", str(len(body)))
            for name, value in extra:
                self.send_header(name, value)
            self.end_headers()
            self.wfile.write(body)

        def do_GET(self):
            with open(args.log, "a", encoding="utf-8") as log:
                # The raw target: the handler folds a leading "//" in self.path.
                log.write(self.requestline.split(" ")[1] + "\n")
            route = self.routes().get(self.path, {})
            if "stall" in route:
                time.sleep(route["stall"])
                return
            if route.get("close"):
                self.close_connection = True
                return
            if "status" in route:
                self.send_body(route["status"], b"no\n")
                return
            if "redirect" in route:
                self.send_body(302, b"", [("Location", route["redirect"])])
                return
            local = os.path.join(args.root, urllib.parse.unquote(self.path).lstrip("/"))
            if not os.path.isfile(local):
                self.send_body(404, b"not found\n")
                return
            with open(local, "rb") as f:
                body = f.read()
            if "trickle" in route:
                size, pause = route["trickle"]
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                for start in range(0, len(body), size):
                    self.wfile.write(body[start:start + size])
                    self.wfile.flush()
                    time.sleep(pause)
                return
            if "stall_body" in route:
                self.send_response(200)
                self.send_header("Content-Length", str(len(body) + 1000))
                self.end_headers()
                self.wfile.write(body[:10])
                self.wfile.flush()
                time.sleep(route["stall_body"])
                return
            self.send_body(200, body)

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    sys.exit(0)


if __name__ == "__main__":
    main()
