#!/usr/bin/env python3
"""A TCP listener on 127.0.0.1 for the end-to-end tests, on a free port.

It logs every connection ("CONNECT") and the first line of its request ("REQUEST GET /x HTTP/1.1")
to --log, answers the paths given with --serve PATH=FILE with that file's bytes (read at request
time), and never answers any other request: it holds such a connection open, as a grammar server
does that accepts and then hangs. It writes its port to --port-file once it listens, and ends when
the process --parent is gone.
"""
import argparse
import os
import selectors
import socket
import sys


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--parent", type=int, required=True)
    parser.add_argument("--serve", action="append", default=[], help="PATH=FILE")
    args = parser.parse_args()
    served = dict(entry.split("=", 1) for entry in args.serve)

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    log = open(args.log, "a", buffering=1)
    temporary = args.port_file + ".tmp"
    with open(temporary, "w") as out:
        out.write("%d\n" % listener.getsockname()[1])
    os.rename(temporary, args.port_file)

    selector = selectors.DefaultSelector()
    selector.register(listener, selectors.EVENT_READ)
    received = {}
    while True:
        try:
            os.kill(args.parent, 0)
        except ProcessLookupError:
            return 0
        for key, _ in selector.select(timeout=0.2):
            if key.fileobj is listener:
                client, _ = listener.accept()
                log.write("CONNECT\n")
                received[client] = b""
                selector.register(client, selectors.EVENT_READ)
                continue
            client = key.fileobj
            data = client.recv(4096)
            if not data:
                selector.unregister(client)
                received.pop(client, None)
                client.close()
                continue
            if client not in received:
                continue  # already answered, or held unanswered
            received[client] += data
            if b"\r\n" not in received[client]:
                continue
            line = received.pop(client).split(b"\r\n", 1)[0].decode("latin-1")
            log.write("REQUEST %s\n" % line)
            parts = line.split(" ")
            path = parts[1] if len(parts) > 1 else ""
            if path in served:
                with open(served[path], "rb") as source:
                    body = source.read()
                client.sendall(b"HTTP/1.0 200 OK\r\nContent-Length: %d\r\n\r\n" % len(body) + body)
                selector.unregister(client)
                client.close()


if __name__ == "__main__":
    sys.exit(main())
