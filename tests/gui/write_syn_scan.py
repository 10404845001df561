#!/usr/bin/env python3
"""Writes a pcap file of TCP connection requests (SYN), one per port, from
SOURCE_IP to TARGET_IP, each from its own source port counting up from
FIRST_SOURCE_PORT, framed from SOURCE_MAC to TARGET_MAC: a port scan to be
replayed with tcpreplay.

Usage: write_syn_scan.py OUT SOURCE_MAC TARGET_MAC SOURCE_IP TARGET_IP FIRST_SOURCE_PORT PORT...
"""
import socket
import struct
import sys


def checksum(data: bytes) -> int:
    if len(data) % 2:
        data += b"\0"
    total = sum(struct.unpack(f"!{len(data) // 2}H", data))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return ~total & 0xFFFF


def syn_frame(source_mac, target_mac, source_ip, target_ip, source_port, port, sequence):
    tcp = struct.pack("!HHIIBBHHH", source_port, port, sequence, 0, 5 << 4, 0x02, 64240, 0, 0)
    pseudo = source_ip + target_ip + struct.pack("!BBH", 0, socket.IPPROTO_TCP, len(tcp))
    tcp = tcp[:16] + struct.pack("!H", checksum(pseudo + tcp)) + tcp[18:]
    ip = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(tcp), sequence & 0xFFFF, 0x4000, 64,
                     socket.IPPROTO_TCP, 0, source_ip, target_ip)
    ip = ip[:10] + struct.pack("!H", checksum(ip)) + ip[12:]
    return target_mac + source_mac + b"\x08\x00" + ip + tcp


def main() -> None:
    out, source_mac, target_mac, source_ip, target_ip, first = sys.argv[1:7]
    ports = [int(port) for port in sys.argv[7:]]
    macs = [bytes.fromhex(mac.replace(":", "")) for mac in (source_mac, target_mac)]
    addresses = [socket.inet_aton(address) for address in (source_ip, target_ip)]
    with open(out, "wb") as pcap:
        pcap.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, 1))
        for n, port in enumerate(ports):
            frame = syn_frame(macs[0], macs[1], addresses[0], addresses[1], int(first) + n, port,
                              1000 + n)
            pcap.write(struct.pack("<IIII", 1700000000 + n, 0, len(frame), len(frame)) + frame)


if __name__ == "__main__":
    main()
