#!/usr/bin/env python3
"""A loopback web server for the update check's HTTPS test: answers every GET with status 202
("update available") and an empty body, on 127.0.0.1, and ends by itself after a while.

  https_server.py <port file> <seconds> [<certificate.pem> <key.pem>]

Without a certificate it speaks plain HTTP. The port it listens on is written to the port file."""
import http.server
import ssl
import sys
import threading


class Answer(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(202)
        self.send_header('Content-Length', '0')
        self.end_headers()

    def log_message(self, *args):
        pass


def main():
    if len(sys.argv) not in (3, 5):
        print(__doc__, file=sys.stderr)
        return 2
    server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Answer)
    if len(sys.argv) == 5:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[3], sys.argv[4])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Timer(float(sys.argv[2]), server.shutdown).start()
    with open(sys.argv[1], 'w') as f:
        f.write(str(server.server_address[1]))
    server.serve_forever()
    return 0


if __name__ == '__main__':
    sys.exit(main())
