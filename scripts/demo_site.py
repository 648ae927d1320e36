#!/usr/bin/env python3
"""The demo's vendor site on 127.0.0.1: a catalogue in code page 936 and a few small
images, served slowly enough that the download page shows its progress.

    demo_site.py [PORT]      (default 28936, the port the demo build fetches from)
"""
import http.server
import sys
import time

PORT = int(sys.argv[1]) if len(sys.argv) > 1 else 28936
BASE = "http://127.0.0.1:%d" % PORT

IMAGES = [
    # section, name, reference, date, size in bytes
    ("win7x64", "Windows 7 旗舰版 64位", "演示镜像：纯净安装，自动激活", "2026-01-01", 3 * 1024 * 1024),
    ("win10x64", "Windows 10 专业版 64位", "演示镜像：常用运行库已装好", "2026-02-01", 4 * 1024 * 1024),
    ("winxp", "Windows XP 专业版", "演示镜像：经典老系统", "2026-03-01", 2 * 1024 * 1024),
]
SIZES = {"/images/%s.gho" % s: n for s, _, _, _, n in IMAGES}
RATE = 1024 * 1024  # bytes per second


def catalogue():
    lines = ["[list]", "list=" + "|".join(s for s, *_ in IMAGES)]
    for section, name, reference, date, size in IMAGES:
        lines += ["[%s]" % section, "name=" + name, "Reference=" + reference, "Date=" + date,
                  "Volume=%dMB" % (size // (1024 * 1024)), "http=%s/images/%s.gho" % (BASE, section)]
    return ("\r\n".join(lines) + "\r\n").encode("cp936")


class Site(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def send_body(self, body_length, chunks, start=0, status=200):
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(body_length))
        if status == 206:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, start + body_length - 1, self.total))
        self.send_header("Accept-Ranges", "bytes")
        self.end_headers()
        if self.command == "HEAD":
            return
        for chunk in chunks:
            self.wfile.write(chunk)

    def do_GET(self):
        if self.path == "/config.txt":
            body = catalogue()
            self.send_body(len(body), [body])
            return
        size = SIZES.get(self.path)
        if size is None:
            self.send_error(404)
            return
        self.total = size
        start, status = 0, 200
        rng = self.headers.get("Range", "")
        if rng.startswith("bytes=") and "-" in rng:
            first = rng[6:].split("-")[0]
            if first.isdigit() and int(first) < size:
                start, status = int(first), 206
        piece = 64 * 1024

        def chunks():
            pos = start
            while pos < size:
                n = min(piece, size - pos)
                yield bytes((i * 31 + 7) & 0xFF for i in range(pos, pos + n))
                pos += n
                time.sleep(n / RATE)

        self.send_body(size - start, chunks(), start, status)

    do_HEAD = do_GET

    def log_message(self, fmt, *args):
        sys.stderr.write("demo site: " + (fmt % args) + "\n")


if __name__ == "__main__":
    http.server.ThreadingHTTPServer(("127.0.0.1", PORT), Site).serve_forever()
