#!/usr/bin/env python3
"""The client side of the tunnel tests, run inside the client namespace with no proxy settings:
  digest HOST PORT BYTES      sends BYTES of data, ends sending, prints whether the server's
                              SHA-256 of what it got matches ("match" or "mismatch ...")
  echo HOST PORT BYTES        sends and receives at the same time; prints "match" when the echo
                              is byte-exact
  late HOST PORT BYTES SECONDS asks a source server for BYTES, ends sending, waits SECONDS
                              before reading; prints "match" when all BYTES came
  parallel HOST PORT COUNT    opens COUNT connections at once, one line echoed on each, prints
                              "open", waits for a line on standard input, closes all, "closed"
  udp HOST PORT SIZE...       one datagram per size; prints "match" when every echo is exact
  dns HOST NAME               asks for NAME's A record on port 53, prints the address
"""
import hashlib
import os
import socket
import struct
import sys
import threading
import time


def data(n):
    return hashlib.sha256(b"seed").digest() * (n // 32) + os.urandom(n % 32)


def digest(host, port, n):
    payload = data(n)
    s = socket.create_connection((host, port), timeout=30)
    s.sendall(payload)
    s.shutdown(socket.SHUT_WR)
    answer = b""
    while not answer.endswith(b"\n"):
        chunk = s.recv(100)
        if not chunk:
            break
        answer += chunk
    expected = hashlib.sha256(payload).hexdigest()
    print("match" if answer.decode().strip() == expected else "mismatch " + answer.decode())


def echo(host, port, n):
    payload = data(n)
    s = socket.create_connection((host, port), timeout=30)
    received = []

    def reader():
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            received.append(chunk)

    t = threading.Thread(target=reader)
    t.start()
    s.sendall(payload)
    s.shutdown(socket.SHUT_WR)
    t.join()
    got = b"".join(received)
    print("match" if got == payload else "mismatch %d of %d bytes" % (len(got), len(payload)))


def late(host, port, n, seconds):
    s = socket.create_connection((host, port), timeout=30)
    s.sendall(b"%d\n" % n)
    s.shutdown(socket.SHUT_WR)
    time.sleep(seconds)
    got = 0
    while True:
        chunk = s.recv(65536)
        if not chunk:
            break
        got += len(chunk)
    print("match" if got == n else "mismatch: %d of %d bytes" % (got, n))


def parallel(host, port, count):
    socks = []
    for i in range(count):
        socks.append(socket.create_connection((host, port), timeout=30))
    for i, s in enumerate(socks):
        s.sendall(b"line %d\n" % i)
    for i, s in enumerate(socks):
        expected = b"line %d\n" % i
        got = b""
        while len(got) < len(expected):
            chunk = s.recv(100)
            if not chunk:
                break
            got += chunk
        if got != expected:
            print("mismatch on connection %d" % i, flush=True)
            return
    print("open", flush=True)
    sys.stdin.readline()
    for s in socks:
        s.close()
    print("closed", flush=True)


def udp(host, port, sizes):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.settimeout(5)
    for size in sizes:
        payload = data(size)
        s.sendto(payload, (host, port))
        got, _ = s.recvfrom(65536)
        if got != payload:
            print("mismatch at size %d (%d bytes back)" % (size, len(got)))
            return
    print("match")


def dns(host, name):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.settimeout(5)
    question = b"".join(bytes([len(p)]) + p.encode() for p in name.split(".")) + b"\0"
    s.sendto(struct.pack("!HHHHHH", 0x4242, 0x0100, 1, 0, 0, 0) + question + struct.pack("!HH", 1, 1),
             (host, 53))
    answer, _ = s.recvfrom(512)
    qid, flags, _, count = struct.unpack("!HHHH", answer[:8])
    print(socket.inet_ntoa(answer[-4:]) if qid == 0x4242 and count == 1 else "no answer")


def main():
    mode, host = sys.argv[1], sys.argv[2]
    if mode == "dns":
        dns(host, sys.argv[3])
    elif mode == "late":
        late(host, int(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5]))
    elif mode == "udp":
        udp(host, int(sys.argv[3]), [int(a) for a in sys.argv[4:]])
    else:
        {"digest": digest, "echo": echo, "parallel": parallel}[mode](host, int(sys.argv[3]),
                                                                     int(sys.argv[4]))


if __name__ == "__main__":
    main()
