#!/usr/bin/env python3
"""Writes the fuzz targets' seed files, fuzz/seeds/<target>/<name>: for each
reader of a file format a few well-formed files and a few damaged ones, so
that the fuzzer starts past the format's first checks. Every file is made
here; run again after a change to keep the folders in step.
Usage: make_seeds.py [SEEDS_FOLDER]"""

import os
import struct
import sys

seeds = {}


def seed(target, name, data):
    if isinstance(data, str):
        data = data.encode("latin-1")
    # The fuzz runs cut inputs at 4096 bytes (-max_len).
    assert len(data) <= 4096, (target, name, len(data))
    seeds.setdefault(target, {})[name] = data


# --- Ethernet frames, for the capture files.

HOST = bytes.fromhex("02005e000001")
PEER = bytes.fromhex("02005e000002")


def checksum(data):
    if len(data) % 2:
        data += b"\0"
    total = sum(struct.unpack("!%dH" % (len(data) // 2), data))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return ~total & 0xFFFF


def ipv4(protocol, payload, source="10.0.0.2", destination="10.0.0.1", ttl=64):
    header = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(payload), 0x1234, 0x4000, ttl,
                         protocol, 0, bytes(map(int, source.split("."))),
                         bytes(map(int, destination.split("."))))
    header = header[:10] + struct.pack("!H", checksum(header)) + header[12:]
    return header + payload


def ethernet(payload, kind=0x0800, destination=HOST, source=PEER):
    frame = destination + source + struct.pack("!H", kind) + payload
    return frame + b"\0" * max(0, 60 - len(frame))


def tcp(source_port, destination_port, flags, sequence=1000, payload=b""):
    return struct.pack("!HHIIBBHHH", source_port, destination_port, sequence, 0, 5 << 4, flags,
                       8192, 0, 0) + payload


def udp(source_port, destination_port, payload):
    return struct.pack("!HHHH", source_port, destination_port, 8 + len(payload), 0) + payload


SYN, RST, ACK, PSH = 0x02, 0x04, 0x10, 0x08
FRAMES = [
    ethernet(ipv4(6, tcp(40000, 12345, SYN))),
    ethernet(ipv4(6, tcp(12345, 40000, RST | ACK), "10.0.0.1", "10.0.0.2"), destination=PEER,
             source=HOST),
    ethernet(ipv4(6, tcp(40001, 12346, PSH | ACK, payload=b"Password;0;"))),
    ethernet(ipv4(17, udp(1024, 31337, bytes(range(40))))),
    ethernet(ipv4(1, bytes([8, 0, 0xF7, 0xFF, 0, 0, 0, 0]))),
    # An ARP request.
    ethernet(struct.pack("!HHBBH6s4s6s4s", 1, 0x0800, 6, 4, 1, PEER, bytes([10, 0, 0, 2]),
                         b"\0" * 6, bytes([10, 0, 0, 1])), kind=0x0806,
             destination=b"\xff" * 6),
]


def pcap(frames, endian="<", magic=0xA1B2C3D4, link=1, snap=65535, lengths=None):
    data = struct.pack(endian + "IHHiIII", magic, 2, 4, 0, 0, snap, link)
    for n, frame in enumerate(frames):
        captured, original = (len(frame), len(frame)) if lengths is None else lengths[n]
        data += struct.pack(endian + "IIII", 1000000000 + n, 500 * n, captured, original)
        data += frame
    return data


def pcapng_block(kind, body):
    body += b"\0" * (-len(body) % 4)
    length = 12 + len(body)
    return struct.pack("<II", kind, length) + body + struct.pack("<I", length)


def pcapng(frames):
    data = pcapng_block(0x0A0D0D0A, struct.pack("<IHHq", 0x1A2B3C4D, 1, 0, -1))
    data += pcapng_block(1, struct.pack("<HHI", 1, 0, 65535))
    for n, frame in enumerate(frames):
        data += pcapng_block(6, struct.pack("<IIIII", 0, 0, n, len(frame), len(frame)) + frame)
    return data


# Both readers of capture files: libpcap behind the device, and our block reader.
for target in ("fuzz_pcap_file", "fuzz_pcap_file_reader"):
    seed(target, "frames_le_usec.pcap", pcap(FRAMES))
    seed(target, "frames_be_usec.pcap", pcap(FRAMES[:3], endian=">"))
    seed(target, "frames_le_nsec.pcap", pcap(FRAMES[3:], magic=0xA1B23C4D))
    seed(target, "header_only.pcap", pcap([]))
    seed(target, "snapped_short.pcap", pcap(FRAMES[:2], snap=40, lengths=[(40, 60), (40, 60)]))
    seed(target, "record_cut_short.pcap", pcap(FRAMES[:2])[:-20])
    seed(target, "header_cut_short.pcap", pcap([])[:16])
    seed(target, "caplen_past_snaplen.pcap",
         pcap([FRAMES[0]], snap=128, lengths=[(300000, 60)]))
    seed(target, "raw_ip_link.pcap", pcap([FRAMES[0][14:]], link=101))
    seed(target, "frames.pcapng", pcapng(FRAMES[:4]))
    seed(target, "block_cut_short.pcapng", pcapng(FRAMES[:2])[:-30])

# --- .reg files.

target = "fuzz_reg_file"
seed(target, "regedit4.reg", "\r\n".join([
    "REGEDIT4", "",
    "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Run]",
    "\"Agent\"=\"C:\\\\WINDOWS\\\\AGENT.EXE /quiet\"",
    "@=\"default\"", "",
    "[HKEY_CURRENT_USER\\Software\\Orbanex\\Nivlor\\Settings]",
    "\"PlayWarning\"=dword:00000001",
    "\"Binary\"=hex:00,01,02,ff,\\", "  10,20,30",
    "\"Expand\"=hex(2):25,00,50,00,41,00,54,00,48,00,25,00,00,00",
    "\"Multi\"=hex(7):61,00,00,00,62,00,00,00,00,00",
    "\"Gone\"=-", "",
    "[-HKEY_CURRENT_USER\\Software\\Old]", ""]))
seed(target, "version5_utf16.reg", b"\xff\xfe" + "\r\n".join([
    "Windows Registry Editor Version 5.00", "",
    "[HKEY_CURRENT_USER\\Software\\Caf\u00e9]",
    "\"Name\"=\"quoted \\\"text\\\" here\"",
    "\"Count\"=dword:0000ffff", ""]).encode("utf-16-le"))
seed(target, "lf_lines.reg",
     "REGEDIT4\n\n[HKEY_USERS\\.DEFAULT\\Control Panel]\n\"Wallpaper\"=\"\"\n")
seed(target, "missing_equals.reg", "REGEDIT4\n\n[HKEY_CURRENT_USER\\A]\n\"Name\" \"x\"\n")
seed(target, "unterminated_string.reg", "REGEDIT4\n\n[HKEY_CURRENT_USER\\A]\n\"Name\"=\"x\n")
seed(target, "hex_past_end.reg", "REGEDIT4\n\n[HKEY_CURRENT_USER\\A]\n\"B\"=hex:01,02,\\\n")
seed(target, "bad_key.reg", "REGEDIT4\n\n[HKEY_NOWHERE\\A\n\"B\"=dword:zz\n")
seed(target, "value_outside_key.reg", "REGEDIT4\n\"B\"=dword:00000001\n")
seed(target, "lone_cr.reg", "REGEDIT4\r\r[HKEY_CURRENT_USER\\A]\r\"B\"=\"c\"\r")

# --- Signature files: a count, then 24-byte records.


def signature_record(kind, first, second, first_at, second_at):
    return struct.pack("<i5s5s2sii", kind, first, second, b"\0\0", first_at, second_at)


RECORDS = [
    signature_record(0, b"NetBu", b"s 1.7", 0x400, 0x1F20),
    signature_record(1, b"NB2Pr", b"oServ", 0x600, 0x2000),
    signature_record(2, b"\x8b\x45\x08\x50\xe8", b"BOSRV", 0x1000, 0x3456),
    signature_record(4, b"BO2K!", b"\x00\x01\x02\x03\x04", 0x800, 0x900),
]


def signature_file(count, records, limit=49):
    # A byte after the records (ignored by the reader) sets the target's limit.
    return struct.pack("<i", count) + b"".join(records) + bytes([limit])


target = "fuzz_signature_file"
seed(target, "four_records.sig", signature_file(4, RECORDS))
seed(target, "end_marker.sig", signature_file(3, [RECORDS[0], signature_record(5, b"", b"", 0, 0),
                                                  RECORDS[2]]))
seed(target, "no_records.sig", signature_file(0, []))
seed(target, "count_past_end.sig", signature_file(9, RECORDS[:2]))
seed(target, "negative_count.sig", signature_file(-3, RECORDS[:1]))
seed(target, "limit_below_count.sig", signature_file(4, RECORDS, limit=2))
seed(target, "cut_in_record.sig", struct.pack("<i", 2) + RECORDS[0] + RECORDS[1][:10])
seed(target, "cut_in_count.sig", b"\x02\x00")

# --- win.ini sections and wininit.ini.

target = "fuzz_ini_section"
seed(target, "win_crlf.ini", "[windows]\r\nload=C:\\AGENT.EXE\r\nrun=\r\n"
     "NullPort=None\r\nrun= C:\\WINDOWS\\SYSTEM\\PATCH.EXE\r\n\r\n[Desktop]\r\nWallpaper=(None)\r\n")
seed(target, "win_lf.ini", "[fonts]\nArial=arial.ttf\n[windows]\n\nrundll=x\nload  =  a b\nr=1\n")
seed(target, "section_last_no_newline.ini", "[intl]\nsCountry=UK\n[windows]\nload=A.EXE")
seed(target, "no_section.ini", "[Windows]\nload=C:\\X.EXE\n[windows ]\nrun=Y\n")
seed(target, "two_sections.ini", "[windows]\nload=FIRST\n[windows]\nload=SECOND\n")
seed(target, "blank_header.ini", "  [windows]\nload=A\n   [next]\nrun=B\n")

target = "fuzz_wininit"
seed(target, "rename_crlf.ini", "[rename]\r\nNUL=C:\\WINDOWS\\TEMP\\A.TMP\r\n\r\n[other]\r\nx=1\r\n")
seed(target, "rename_lf.ini", "[Rename]\nnul=/tmp/a\n\n\n")
seed(target, "rename_blanks.ini", "[other]\nx=1\n  [ RENAME ]  \n\nnul=b\n[last]\n")
seed(target, "no_rename.ini", "[boot]\nshell=Explorer.exe\n")
seed(target, "no_newline_at_end.ini", "[rename]\nnul=c")
seed(target, "empty.ini", "")
seed(target, "lone_header.ini", "[rename")

# --- Linux start-up files: the first byte picks the format (0 desktop entry,
# 1 unit, 2 cron table, 3 user crontab).

target = "fuzz_startup_files"
seed(target, "autostart.desktop", "\x00[Desktop Entry]\nType=Application\nName=x\n"
     "Exec=\"/opt/x y/run\" --hidden %U\n[Desktop Action New]\nExec=/other\n")
seed(target, "unit.service", "\x01[Unit]\r\nDescription=A\r\n[Service]\r\n"
     "ExecStartPre=-/bin/pre\r\nExecStart=@/usr/bin/a \\\r\n  --flag\r\n; comment\r\n")
seed(target, "crontab", "\x02SHELL=/bin/sh\n# m h dom mon dow user command\n"
     "17 *\t* * *\troot    cd / && run-parts --report /etc/cron.hourly\n@reboot root /opt/x\n")
seed(target, "user_crontab", "\x03MAILTO = me\n0 3 * * 1 /home/u/b.sh\n*/5 * * *\n@daily\n")
seed(target, "bashrc", "\x04# ~/.bashrc\n\n  # x\nHISTSIZE=1000\nrun\nrun\nlast")

# --- Windows program files: the first byte chooses how the rest is read.


def put16(data, at, value):
    data[at:at + 2] = struct.pack("<H", value & 0xFFFF)


def put32(data, at, value):
    data[at:at + 4] = struct.pack("<I", value & 0xFFFFFFFF)


def pad4(data):
    data += b"\0" * (-len(data) % 4)


def version_block(key, text, value, value_length, children):
    data = bytearray(6) + (key + "\0").encode("utf-16-le")
    pad4(data)
    data += value
    for child in children:
        pad4(data)
        data += child
    put16(data, 0, len(data))
    put16(data, 2, value_length)
    put16(data, 4, 1 if text else 0)
    return bytes(data)


def text_block(key, value):
    return version_block(key, True, (value + "\0").encode("utf-16-le"), len(value) + 1, [])


def version_resource(tables, translations):
    children = [version_block("StringFileInfo", True, b"", 0, [
        version_block(key, True, b"", 0, [text_block(n, v) for n, v in strings])
        for key, strings in tables])]
    if translations:
        pairs = b"".join(struct.pack("<HH", *pair) for pair in translations)
        children.append(version_block("VarFileInfo", True, b"", 0,
                                      [version_block("Translation", False, pairs, len(pairs), [])]))
    fixed = bytearray(52)
    put32(fixed, 0, 0xFEEF04BD)
    return version_block("VS_VERSION_INFO", False, bytes(fixed), 52, children)


def pe_image(resource=None, major=4, minor=0):
    """A PE32 image with one .rsrc section holding the version resource."""
    header, optional_size, raw, rva = 0x40, 224, 0x200, 0x1000
    optional = header + 24
    sections = optional + optional_size
    data = bytearray(raw)
    data[0:2] = b"MZ"
    put32(data, 0x3C, header)
    put32(data, header, 0x00004550)
    put16(data, header + 4, 0x14C)
    put16(data, header + 6, 1 if resource else 0)
    put16(data, header + 20, optional_size)
    put16(data, header + 22, 0x0102)
    put16(data, optional, 0x10B)
    put16(data, optional + 48, major)
    put16(data, optional + 50, minor)
    put32(data, optional + 92, 16)
    if resource is None:
        return bytes(data)
    # RT_VERSION, name 1, language 0x409, the data entry, then the resource.
    section = bytearray(88)
    for level, (name, offset) in enumerate([(16, 0x80000000 | 24), (1, 0x80000000 | 48),
                                            (0x409, 72)]):
        put16(section, level * 24 + 14, 1)
        put32(section, level * 24 + 16, name)
        put32(section, level * 24 + 20, offset)
    put32(section, 72, rva + 88)
    put32(section, 76, len(resource))
    section += resource
    pad4(section)
    put32(data, optional + 96 + 16, rva)
    put32(data, optional + 96 + 20, len(section))
    data[sections:sections + 5] = b".rsrc"
    put32(data, sections + 8, len(section))
    put32(data, sections + 12, rva)
    put32(data, sections + 16, len(section))
    put32(data, sections + 20, raw)
    return bytes(data + section)


RESOURCE = version_resource(
    [("040904E4", [("CompanyName", "Orbanex Ltd."), ("FileDescription", "Agent"),
                   ("FileVersion", "1.0.0.1"), ("OriginalFilename", "AGENT.EXE")]),
     ("040704B0", [("ProductName", "Dienst")])],
    [(0x409, 1252), (0x407, 1200)])

target = "fuzz_pe_image"
seed(target, "image_with_version.exe", b"\0" + pe_image(RESOURCE))
seed(target, "image_windows_3_10.exe", b"\0" + pe_image(None, 3, 10))
seed(target, "image_cut_in_section.exe", b"\0" + pe_image(RESOURCE)[:0x200 + 100])
seed(target, "dos_header_only.exe", b"\0" + pe_image(None)[:0x40])
seed(target, "resource.bin", b"\1" + RESOURCE)
seed(target, "resource_no_translation.bin",
     b"\1" + version_resource([("041904E3", [("Comments", "")])], []))
damaged = bytearray(RESOURCE)
put16(damaged, 0, len(damaged) + 200)
seed(target, "resource_length_past_end.bin", b"\1" + bytes(damaged))
seed(target, "resource_cut_short.bin", b"\1" + RESOURCE[:150])

# --- dpkg's status file.

target = "fuzz_dpkg_status"
seed(target, "status", "\n".join([
    "Package: libexample1",
    "Status: install ok installed",
    "Priority: optional",
    "Architecture: amd64",
    "Multi-Arch: same",
    "Version: 1.2-3",
    "Maintainer: Example Maintainers <example@example.org>",
    "Description: example library",
    " A longer text over",
    " .",
    " several lines.",
    "",
    "Package: tool",
    "Status: deinstall ok config-files",
    "Architecture: all",
    "Version: 2:0.9~rc1",
    "Description: a tool",
    "",
    ""]))
seed(target, "no_package_field.status",
     "Status: install ok installed\nVersion: 1\n\nPackage: after\nVersion: 2\n")
seed(target, "crlf.status", "Package: crlf\r\nVersion: 1\r\nDescription: ends\r\n\r\n")
seed(target, "no_newline_at_end.status", "Package: last\nDescription:  blanks around  ")
seed(target, "folded_first.status", " folded\nPackage:\nPackage: twice\nPackage: again\n")
seed(target, "blank_lines.status", "\n\n\nPackage: a\n\t\n \nPackage: b\nArchitecture:\n")

# --- /proc tables.

target = "fuzz_proc_net_table"
TCP_HEADING = ("  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt"
               "   uid  timeout inode\n")


def tcp_line(slot, local, local_port, remote, remote_port, state):
    return ("%4d: %08X:%04X %08X:%04X %02X 00000000:00000000 00:00000000 00000000  1000"
            "        0 %d 1 0000000000000000 100 0 0 10 0\n"
            % (slot, local, local_port, remote, remote_port, state, 40000 + slot))


seed(target, "tcp", TCP_HEADING + tcp_line(0, 0x0100007F, 631, 0, 0, 0x0A)
     + tcp_line(1, 0x0200000A, 22, 0x0100000A, 51000, 0x01)
     + tcp_line(2, 0, 12345, 0, 0, 0x0A) + tcp_line(3, 0x0200000A, 40000, 0x0100000A, 80, 0x06))
seed(target, "udp", "   sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt"
     "   uid  timeout inode ref pointer drops\n"
     "  120: 00000000:0044 00000000:0000 07 00000000:00000000 00:00000000 00000000     0"
     "        0 1234 2 0000000000000000 0\n")
seed(target, "heading_only", TCP_HEADING)
seed(target, "damaged_lines", TCP_HEADING + "   0: 0100007G:0277 00000000:0000 0A\n"
     "   1: 0100007F:10000 00000000:0000 0A\n   2: 0100007F 00000000:0000 0A\n"
     "   3: 0100007F:0016 00000000:0000 1FF\n   4: 0100007F:0016\n")
seed(target, "tcp6", "  sl  local_address                         remote_address"
     "                        st\n   0: 00000000000000000000000001000000:0277"
     " 00000000000000000000000000000000:0000 0A\n")

target = "fuzz_proc_stat"
FIELDS = " ".join(["S", "1", "1234", "1234", "0", "-1", "4194560", "100", "0", "0", "0",
                   "250", "75", "0", "0", "20", "-5", "1", "0", "98765", "1000000", "300",
                   "18446744073709551615", "1", "1", "0", "0", "0", "0", "0", "0", "0", "0",
                   "0", "0", "0", "17", "3", "0", "0", "0", "0", "0"])
seed(target, "plain", "1234 (nivlor) " + FIELDS + "\n")
seed(target, "name_with_parens", "77 (a (b) c) " + FIELDS + "\n")
seed(target, "realtime_policy", "9 (rt) " + FIELDS.replace(" 17 3 0 0", " 17 99 1 0", 1) + "\n")
seed(target, "no_policy", "5 (short) " + " ".join(FIELDS.split()[:20]) + "\n")
seed(target, "cut_before_start_time", "5 (cut) " + " ".join(FIELDS.split()[:15]) + "\n")
seed(target, "no_closing_paren", "6 (open " + FIELDS + "\n")
seed(target, "pid_too_large", "99999999999 (big) " + FIELDS + "\n")


def main():
    top = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    for target, files in seeds.items():
        folder = os.path.join(top, target)
        os.makedirs(folder, exist_ok=True)
        for name in os.listdir(folder):
            if name not in files:
                os.remove(os.path.join(folder, name))
        for name, data in files.items():
            with open(os.path.join(folder, name), "wb") as out:
                out.write(data)


if __name__ == "__main__":
    main()
