#!/usr/bin/env python3
"""Answers ICMP echo requests to some addresses of this network namespace after a fixed delay of each,
as a line of that length would, with no jitter of its own beyond the scheduler's (the lab's kernel has
no netem): run it at a real-time priority (chrt -f) on a busy machine. The namespace's kernel must not answer them itself: net.ipv4.icmp_echo_ignore_all=1.

Options: --host ADDRESS=MILLISECONDS (one per address), --lifetime SECONDS (how long; bounded).
Prints how many echoes it answered per address, and the largest lateness of a reply, when it ends.
"""
import argparse
import heapq
import select
import socket
import struct
import time


def checksum(data):
    if len(data) % 2:
        data += b"\0"
    total = sum(struct.unpack(f"!{len(data) // 2}H", data))
    total = (total >> 16) + (total & 0xFFFF)
    total += total >> 16
    return ~total & 0xFFFF


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", action="append", required=True)
    parser.add_argument("--lifetime", type=float, default=600)
    args = parser.parse_args()
    delays, sockets = {}, {}
    for spec in args.host:
        address, milliseconds = spec.split("=")
        delays[address] = float(milliseconds) / 1000
        # Bound to the address: it hears the echoes sent to it, and its replies come from it.
        s = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_ICMP)
        s.bind((address, 0))
        sockets[s] = address
    end = time.monotonic() + args.lifetime
    pending, order = [], 0  # (due, order, socket, client, reply)
    answered = {a: 0 for a in delays}
    late = 0.0
    while time.monotonic() < end:
        now = time.monotonic()
        # The last stretch before a reply is due is spun, not slept: a wake-up from select comes late
        # by as much as the scheduler pleases.
        if pending and pending[0][0] - now < 0.001:
            while time.monotonic() < pending[0][0]:
                pass
            now = time.monotonic()
        while pending and pending[0][0] <= now:
            due, _, s, client, reply = heapq.heappop(pending)
            s.sendto(reply, (client, 0))
            late = max(late, time.monotonic() - due)
            answered[sockets[s]] += 1
        wait = min(end - now, pending[0][0] - now - 0.001 if pending else 0.5)
        ready, _, _ = select.select(list(sockets), [], [], max(0.0, wait))
        for s in ready:
            packet, (client, _) = s.recvfrom(65535)
            arrived = time.monotonic()
            icmp = packet[(packet[0] & 0x0F) * 4:]
            if len(icmp) < 8 or icmp[0] != 8 or socket.inet_ntoa(packet[16:20]) != sockets[s]:
                continue
            reply = b"\0\0\0\0" + icmp[4:]
            reply = reply[:2] + struct.pack("!H", checksum(reply)) + reply[4:]
            order += 1
            heapq.heappush(pending, (arrived + delays[sockets[s]], order, s, client, reply))
    print(f"answered {answered}, latest reply {late * 1000:.3f} ms behind its time", flush=True)


if __name__ == "__main__":
    main()
