#!/usr/bin/env python3
"""Sends one Back Orifice ping, enciphered with a key, to ADDRESS port 31337."""
import socket
import struct
import sys

MAGIC = b"*!*QWTY?"
PING = 0x01


def encipher(data: bytes, key: int) -> bytes:
    state = key
    out = bytearray()
    for byte in data:
        state = (state * 214013 + 2531011) & 0xFFFFFFFF
        out.append(byte ^ ((state >> 16) & 0xFF))
    return bytes(out)


def main() -> None:
    address = sys.argv[1]
    key = int(sys.argv[2]) if len(sys.argv) > 2 else 4242
    body = b"\0\0"
    packet = MAGIC + struct.pack("<II", 17 + len(body), 1) + bytes([PING]) + body
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sender:
        sender.sendto(encipher(packet, key), (address, 31337))


if __name__ == "__main__":
    main()
