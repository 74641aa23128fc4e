#!/usr/bin/env python3
"""The measuring client of run_tunnel_bench, run in the client namespace. VIA is "tunnel" (a plain
connection, carried by the TUN device) or "socks" (a SOCKS5 CONNECT straight to the proxy).
  download VIA HOST PORT BYTES   prints the seconds a BYTES download took
  upload VIA HOST PORT BYTES     prints the seconds a BYTES upload took (until the server says done)
  setup VIA HOST PORT COUNT      COUNT connections one after another, each timed from connect to
                                 the first echoed byte; prints the median and mean in ms
  hold HOST PORT COUNT           opens COUNT connections through the tunnel, prints "open", waits
                                 for a line on standard input, closes them
"""
import socket
import statistics
import sys
import time

SOCKS = ("198.18.1.2", 1080)


def connect(via, host, port):
    if via == "tunnel":
        return socket.create_connection((host, port), timeout=60)
    s = socket.create_connection(SOCKS, timeout=60)
    s.sendall(b"\x05\x01\x00")
    assert s.recv(2) == b"\x05\x00"
    s.sendall(b"\x05\x01\x00\x01" + socket.inet_aton(host) + port.to_bytes(2, "big"))
    reply = b""
    while len(reply) < 10:
        reply += s.recv(10 - len(reply))
    assert reply[1] == 0, reply
    return s


def download(via, host, port, n):
    buffer = bytearray(1 << 20)
    start = time.monotonic()
    s = connect(via, host, port)
    s.sendall(b"%d\n" % n)
    got = 0
    while True:
        k = s.recv_into(buffer)
        if not k:
            break
        got += k
    elapsed = time.monotonic() - start
    assert got == n, (got, n)
    print("%.4f" % elapsed)


def upload(via, host, port, n):
    block = bytes(1 << 20)
    view = memoryview(block)
    start = time.monotonic()
    s = connect(via, host, port)
    s.sendall(b"%d\n" % n)
    left = n
    while left > 0:
        k = min(left, len(block))
        s.sendall(view[:k])
        left -= k
    answer = s.recv(100)
    elapsed = time.monotonic() - start
    assert answer == b"done\n", answer
    print("%.4f" % elapsed)


def setup(via, host, port, count):
    times = []
    for _ in range(count):
        start = time.monotonic()
        s = connect(via, host, port)
        s.sendall(b"x")
        assert s.recv(1) == b"x"
        times.append((time.monotonic() - start) * 1000)
        s.close()
    print("%.3f %.3f" % (statistics.median(times), statistics.mean(times)))


def hold(host, port, count):
    socks = [connect("tunnel", host, port) for _ in range(count)]
    for s in socks:
        s.sendall(b"x")
    for s in socks:
        assert s.recv(1) == b"x"
    print("open", flush=True)
    sys.stdin.readline()
    for s in socks:
        s.close()


def main():
    mode = sys.argv[1]
    if mode == "hold":
        hold(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
    else:
        {"download": download, "upload": upload, "setup": setup}[mode](
            sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5]))


if __name__ == "__main__":
    main()
