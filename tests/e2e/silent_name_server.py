#!/usr/bin/env python3
"""A name server that reads every query and answers none, as a resolver that never answers.

    silent_name_server.py LOG READY [ADDRESS]

Listens on UDP port 53 of ADDRESS (127.0.0.1 unless given), writes READY once it does, and appends one line per query to LOG:
seconds on the monotonic clock, the asker's port (one per resolution of the program), the
query id and the name asked for.
"""
import socket
import struct
import sys
import time


def question_name(packet: bytes) -> str:
    labels, pos = [], 12
    while pos < len(packet) and packet[pos] != 0 and len(labels) < 128:
        length = packet[pos]
        labels.append(packet[pos + 1:pos + 1 + length].decode("ascii", "replace"))
        pos += 1 + length
    return ".".join(labels).lower()


def main() -> None:
    log_path, ready_path = sys.argv[1], sys.argv[2]
    server = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    address = sys.argv[3] if len(sys.argv) > 3 else "127.0.0.1"
    server.bind((address, 53))
    open(ready_path, "w").close()
    with open(log_path, "a", buffering=1) as log:
        while True:
            packet, (_, port) = server.recvfrom(4096)
            if len(packet) < 12:
                continue
            qid = struct.unpack(">H", packet[:2])[0]
            log.write(f"{time.monotonic():.3f} {port} {qid} {question_name(packet)}\n")


if __name__ == "__main__":
    main()
