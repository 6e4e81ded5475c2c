#!/usr/bin/env python3
"""Serves the demo board on 127.0.0.1: "/" the quote board, "/mini" the
compact board, other paths as static files of this folder."""
import argparse
import functools
import http.server
import os


class Handler(http.server.SimpleHTTPRequestHandler):
    ROUTES = {"/": "/index.html", "/mini": "/mini.html"}

    def do_GET(self):
        path, _, query = self.path.partition("?")
        self.path = self.ROUTES.get(path, path) + ("?" + query if query else "")
        super().do_GET()

    def end_headers(self):
        self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def log_message(self, fmt, *args):
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=8765)
    args = parser.parse_args()
    handler = functools.partial(Handler, directory=os.path.dirname(os.path.abspath(__file__)))
    with http.server.ThreadingHTTPServer(("127.0.0.1", args.port), handler) as server:
        print(f"demo service on http://127.0.0.1:{args.port}/", flush=True)
        server.serve_forever()


if __name__ == "__main__":
    main()
