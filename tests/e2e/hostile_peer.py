#!/usr/bin/env python3
"""A stranger on the network and a paired sender, against the sync receiver of a running program.

Each command prints one line of "name=value" figures for the calling test to check and report:

  hostile_peer.py idle <pid> <count>        open <count> idle connections at once; how many the
                                            program holds (its open files before, during: median and
                                            peak, after) and how many it closed
  hostile_peer.py bodies <pid> <count>      <count> pushes without the token, each declaring
                                            32 MiB - 1 and sending it; statuses, seconds to the
                                            answer, resident memory before and at most during
  hostile_peer.py slow                      a head sent one byte a second: when the receiver closes
  hostile_peer.py bare-lf                   a head whose lines end in a bare LF
  hostile_peer.py verify <token> <pin>      POST /sync/verify: the status
  hostile_peer.py data <token>              GET /sync/data: the status and the body's length, or
                                            "refused" when nobody listens
"""
import json
import os
import resource
import select
import socket
import sys
import threading
import time

HOST = "127.0.0.1"
PORT = 45892
BODY = 32 * 1024 * 1024 - 1


def open_files(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


def resident_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def status_of(data):
    if data.startswith(b"HTTP/1.1 "):
        return int(data[9:12])
    return 0


def read_answer(sock, limit):
    """Whatever comes until the server closes or `limit` seconds pass."""
    sock.settimeout(limit)
    data = b""
    try:
        while True:
            chunk = sock.recv(65536)
            if not chunk:
                break
            data += chunk
    except (socket.timeout, ConnectionResetError):
        pass
    return data


def request(method, path, body=b"", headers=()):
    head = f"{method} {path} HTTP/1.1\r\nhost: {HOST}\r\n"
    for header in headers:
        head += header + "\r\n"
    if body or method == "POST":
        head += f"content-length: {len(body)}\r\n"
    return head.encode() + b"\r\n" + body


def exchange(data, limit=10):
    try:
        sock = socket.create_connection((HOST, PORT), timeout=5)
    except ConnectionRefusedError:
        return None
    with sock:
        sock.sendall(data)
        return read_answer(sock, limit)


def idle(pid, count):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, count + 256), hard))
    before = open_files(pid)
    sockets = []
    for _ in range(count):
        sock = socket.socket()
        sock.setblocking(False)
        sock.connect_ex((HOST, PORT))
        sockets.append(sock)
    # Time for the connections past the listen queue's room to be tried again and reach the
    # receiver. The program's open files, sampled meanwhile: the median is what it holds, the
    # peak includes connections taken from the system and closed again at once.
    samples = []
    end = time.monotonic() + 8
    while time.monotonic() < end:
        samples.append(open_files(pid))
        time.sleep(0.05)
    samples.sort()
    during = samples[len(samples) // 2]
    peak = samples[-1]
    held = closed = pending = 0
    for sock in sockets:
        try:
            sock.getpeername()
        except OSError:
            pending += 1  # never connected
            continue
        # A connection the receiver closed reads as the end of the stream (or a reset).
        poller = select.poll()
        poller.register(sock, select.POLLIN)
        if not poller.poll(0):
            held += 1
            continue
        try:
            held += 1 if sock.recv(1) else 0
        except (BlockingIOError, ConnectionResetError, OSError):
            pass
    closed = count - held - pending
    for sock in sockets:
        sock.close()
    time.sleep(1)
    after = open_files(pid)
    # "open_unanswered" counts what the client sees as connected and not closed: the receiver's
    # own connections and those still waiting in the system's accept queue, which the program
    # has not taken (its open files show what it holds).
    print(f"connections={count} held_by_program={during - before} closed_by_receiver={closed} "
          f"open_unanswered={held} never_connected={pending} files_before={before} "
          f"median_files_during={during} peak_files_during={peak} files_after={after}")


def bodies(pid, count):
    before = resident_kib(pid)
    peak = [before]
    done = threading.Event()

    def watch():
        while not done.is_set():
            peak[0] = max(peak[0], resident_kib(pid))
            time.sleep(0.05)

    results = [None] * count

    def push(index):
        start = time.monotonic()
        sock = socket.create_connection((HOST, PORT), timeout=30)
        head = (f"POST /sync/receive HTTP/1.1\r\nhost: {HOST}\r\ncontent-type: application/json"
                f"\r\ncontent-length: {BODY}\r\n\r\n").encode()
        answered = [None]

        def listen():
            data = read_answer(sock, 60)
            answered[0] = (status_of(data), time.monotonic() - start)

        listener = threading.Thread(target=listen)
        listener.start()
        sent = 0
        try:
            sock.sendall(head)
            block = b"x" * 65536
            while sent < BODY:
                sent += sock.send(block[:min(len(block), BODY - sent)])
        except OSError:
            pass
        listener.join()
        sock.close()
        results[index] = (answered[0][0], answered[0][1], sent)

    watcher = threading.Thread(target=watch)
    watcher.start()
    pushers = [threading.Thread(target=push, args=(i,)) for i in range(count)]
    for pusher in pushers:
        pusher.start()
    for pusher in pushers:
        pusher.join()
    time.sleep(1)
    done.set()
    watcher.join()
    after = resident_kib(pid)
    statuses = ",".join(str(r[0]) for r in results)
    slowest = max(r[1] for r in results)
    sent = max(r[2] for r in results)
    print(f"statuses={statuses} slowest_answer_s={slowest:.2f} most_body_sent={sent} "
          f"rss_before_kib={before} rss_peak_kib={peak[0]} rss_after_kib={after}")


def slow():
    head = request("GET", "/sync/data")
    sock = socket.create_connection((HOST, PORT), timeout=5)
    start = time.monotonic()
    received = b""
    sent = 0
    sock.setblocking(False)
    for byte in head:
        try:
            sock.send(bytes([byte]))
            sent += 1
        except OSError:
            break
        readable, _, _ = select.select([sock], [], [], 1)
        if readable:
            try:
                chunk = sock.recv(4096)
            except OSError:
                chunk = b""
            received += chunk
            if not chunk:
                break
    closed_after = time.monotonic() - start
    sock.close()
    print(f"status={status_of(received)} closed_after_s={closed_after:.1f} "
          f"head_bytes_sent={sent}/{len(head)}")


def bare_lf():
    start = time.monotonic()
    data = exchange(b"GET /sync/data HTTP/1.1\nhost: 127.0.0.1\n\n", limit=30)
    print(f"status={status_of(data or b'')} answered_after_s={time.monotonic() - start:.2f}")


def verify(token, pin):
    body = json.dumps({"token": token, "passcode": pin}).encode()
    data = exchange(request("POST", "/sync/verify", body, ["content-type: application/json"]))
    print("refused" if data is None else f"status={status_of(data)}")


def data(token):
    answer = exchange(request("GET", "/sync/data", b"", [f"x-sync-token: {token}"]))
    if answer is None:
        print("refused")
        return
    body = answer.split(b"\r\n\r\n", 1)[-1]
    print(f"status={status_of(answer)} length={len(body)}")


def main():
    command, args = sys.argv[1], sys.argv[2:]
    if command == "idle":
        idle(int(args[0]), int(args[1]))
    elif command == "bodies":
        bodies(int(args[0]), int(args[1]))
    elif command == "slow":
        slow()
    elif command == "bare-lf":
        bare_lf()
    elif command == "verify":
        verify(args[0], args[1])
    elif command == "data":
        data(args[0])
    else:
        sys.exit(f"unknown command {command}")


if __name__ == "__main__":
    main()
