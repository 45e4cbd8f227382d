#!/usr/bin/python3
"""A session bus that accepts and never answers: listens on a unix socket, takes every
connection and holds it open without reading or writing a byte, until it is stopped.
    silent_session_bus.py PATH
The address to give a program is unix:path=PATH."""
import os
import socket
import sys

path = sys.argv[1]
if os.path.exists(path):
    os.unlink(path)
listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
listener.bind(path)
listener.listen(64)
held = []
while True:
    connection, _ = listener.accept()
    held.append(connection)
