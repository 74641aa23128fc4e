#!/usr/bin/env python3
"""The servers at the far end of the tunnel tests, all in one process, each on HOST:PORT:
  --tcp-echo P     echoes every byte; on the client's end of sending it ends its own
  --tcp-digest P   reads until the client ends sending, then answers the SHA-256 (hex) and closes
  --udp-echo P     answers each datagram with the same bytes
  --dns P          answers A questions with the host's address, anything else with "not found"
  --socks-refuse P a SOCKS5 server that answers every CONNECT with "connection refused"
  --tcp-source P   reads a decimal byte count and a newline, sends that many bytes, closes
  --tcp-sink P     reads a decimal byte count and a newline, then that many bytes, answers
                   "done" and closes (no half-close needed: v2ray does not carry one)
  --socks P        a SOCKS5 server (CONNECT to IPv4 only) that passes a half-close on, which
                   v2ray does not (it ends the whole connection a second after one side ends)
Prints "ready" once every server listens; runs until killed."""
import argparse
import hashlib
import socket
import socketserver
import struct
import sys
import threading


class Threaded(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 512


class Echo(socketserver.BaseRequestHandler):
    def handle(self):
        while True:
            data = self.request.recv(65536)
            if not data:
                break
            self.request.sendall(data)
        self.request.shutdown(socket.SHUT_WR)


class Digest(socketserver.BaseRequestHandler):
    def handle(self):
        h = hashlib.sha256()
        while True:
            data = self.request.recv(65536)
            if not data:
                break
            h.update(data)
        self.request.sendall((h.hexdigest() + "\n").encode())


BLOCK = bytes(range(256)) * 4096  # 1 MiB


class Source(socketserver.BaseRequestHandler):
    def handle(self):
        line = b""
        while not line.endswith(b"\n"):
            chunk = self.request.recv(32)
            if not chunk:
                return
            line += chunk
        left = int(line)
        view = memoryview(BLOCK)
        while left > 0:
            n = min(left, len(BLOCK))
            self.request.sendall(view[:n])
            left -= n


class Sink(socketserver.BaseRequestHandler):
    def handle(self):
        buffer = bytearray(1 << 20)
        line = b""
        while not line.endswith(b"\n"):
            chunk = self.request.recv(1)
            if not chunk:
                return
            line += chunk
        left = int(line)
        while left > 0:
            n = self.request.recv_into(buffer, min(left, len(buffer)))
            if not n:
                return
            left -= n
        self.request.sendall(b"done\n")


class Refuse(socketserver.BaseRequestHandler):
    def handle(self):
        s = self.request
        s.recv(3)
        s.sendall(b"\x05\x00")
        s.recv(262)
        s.sendall(b"\x05\x05\x00\x01\x00\x00\x00\x00\x00\x00")


class Relay(socketserver.BaseRequestHandler):
    def handle(self):
        s = self.request
        s.recv(3)
        s.sendall(b"\x05\x00")
        request = s.recv(10)
        if len(request) != 10 or request[1] != 1 or request[3] != 1:
            s.sendall(b"\x05\x08\x00\x01\x00\x00\x00\x00\x00\x00")
            return
        try:
            out = socket.create_connection((socket.inet_ntoa(request[4:8]),
                                            struct.unpack("!H", request[8:10])[0]), timeout=10)
        except OSError:
            s.sendall(b"\x05\x05\x00\x01\x00\x00\x00\x00\x00\x00")
            return
        out.settimeout(None)
        s.sendall(b"\x05\x00\x00\x01" + b"\x00" * 6)

        def pump(a, b):
            while True:
                data = a.recv(65536)
                if not data:
                    break
                b.sendall(data)
            b.shutdown(socket.SHUT_WR)

        t = threading.Thread(target=pump, args=(out, s))
        t.start()
        pump(s, out)
        t.join()
        out.close()


def udp_loop(sock, answer):
    while True:
        data, peer = sock.recvfrom(65536)
        reply = answer(data)
        if reply is not None:
            sock.sendto(reply, peer)


def dns_answer(host):
    address = socket.inet_aton(host)

    def answer(query):
        if len(query) < 12:
            return None
        (qid,) = struct.unpack("!H", query[:2])
        end = 12
        while end < len(query) and query[end] != 0:
            end += query[end] + 1
        question = query[12:end + 5]
        qtype = struct.unpack("!H", query[end + 1:end + 3])[0] if end + 3 <= len(query) else 0
        if qtype == 1:
            header = struct.pack("!HHHHHH", qid, 0x8180, 1, 1, 0, 0)
            record = b"\xc0\x0c" + struct.pack("!HHIH", 1, 1, 60, 4) + address
            return header + question + record
        return struct.pack("!HHHHHH", qid, 0x8183, 1, 0, 0, 0) + question

    return answer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", default="0.0.0.0")
    for name in ("tcp-echo", "tcp-digest", "tcp-source", "tcp-sink", "udp-echo", "dns",
                 "socks-refuse", "socks"):
        parser.add_argument("--" + name, type=int)
    args = parser.parse_args()

    for port, handler in ((args.tcp_echo, Echo), (args.tcp_digest, Digest),
                          (args.tcp_source, Source), (args.tcp_sink, Sink),
                          (args.socks_refuse, Refuse), (args.socks, Relay)):
        if port:
            server = Threaded((args.host, port), handler)
            threading.Thread(target=server.serve_forever, daemon=True).start()
    for port, answer in ((args.udp_echo, lambda d: d), (args.dns, dns_answer(args.host))):
        if port:
            sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            sock.bind((args.host, port))
            threading.Thread(target=udp_loop, args=(sock, answer), daemon=True).start()
    print("ready", flush=True)
    threading.Event().wait()


if __name__ == "__main__":
    sys.exit(main())
