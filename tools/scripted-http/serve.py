#!/usr/bin/env python3
"""A scripted HTTP server for the download tests: plays byte-exact answers, one per connection.

  serve.py --bind ADDRESS --script FILE --record DIR [--tls CERT KEY]

Listens on ADDRESS (127.0.0.1 or ::1) and a free port, prints "PORT <n>" once it listens, and
serves until it is terminated or its standard input closes. The script is JSON:

  {"connections": [{"read": true, "reply": [PIECE, ...], "then": "close"}, ...]}

Connection i gets entry i; connections past the end get the last entry. "read" (default true)
reads the request head and a Content-Length body first and records the bytes as DIR/conn-<i>.bin.
Each PIECE is a string, sent as Latin-1 bytes with "{port}" replaced by the port; each piece goes
out in one write, so over TLS in records of its own.
"then" is "close" (default), "hold" (keep the connection until the client closes it) or "reset".
"""

import argparse
import json
import os
import socket
import ssl
import struct
import sys
import threading


def read_request(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            return data
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
    while len(body) < length:
        chunk = conn.recv(65536)
        if not chunk:
            break
        body += chunk
    return head + b"\r\n\r\n" + body


def piece_bytes(piece, port):
    return piece.replace("{port}", str(port)).encode("latin-1")


def serve(conn, index, entry, args, port):
    try:
        if args.tls:
            conn = args.context.wrap_socket(conn, server_side=True)
        if entry.get("read", True):
            request = read_request(conn)
            with open(os.path.join(args.record, "conn-%d.bin" % index), "wb") as f:
                f.write(request)
        for piece in entry.get("reply", []):
            conn.sendall(piece_bytes(piece, port))
        then = entry.get("then", "close")
        if then == "hold":
            conn.settimeout(60)
            while conn.recv(65536):
                pass
        elif then == "reset":
            conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    except (OSError, ssl.SSLError):
        pass
    finally:
        conn.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bind", required=True)
    parser.add_argument("--script", required=True)
    parser.add_argument("--record", required=True)
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    args = parser.parse_args()
    with open(args.script) as f:
        entries = json.load(f)["connections"]
    if args.tls:
        args.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        args.context.load_cert_chain(args.tls[0], args.tls[1])
    family = socket.AF_INET6 if ":" in args.bind else socket.AF_INET
    listener = socket.socket(family, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((args.bind, 0))
    listener.listen(16)
    port = listener.getsockname()[1]
    print("PORT %d" % port, flush=True)
    # The test's end of standard input closing ends the server with it.
    threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()
    index = 0
    while True:
        conn, _ = listener.accept()
        entry = entries[min(index, len(entries) - 1)]
        threading.Thread(target=serve, args=(conn, index, entry, args, port), daemon=True).start()
        index += 1


if __name__ == "__main__":
    main()
