#!/usr/bin/env python3
"""Sends one command line to the test module's socket and prints the answer."""
import socket
import sys

path, command = sys.argv[1], " ".join(sys.argv[2:])
with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
    s.settimeout(5)
    s.connect(path)
    s.sendall((command + "\n").encode())
    answer = b""
    while not answer.endswith(b"\n"):
        chunk = s.recv(64)
        if not chunk:
            break
        answer += chunk
print(answer.decode().strip())
