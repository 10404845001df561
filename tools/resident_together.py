#!/usr/bin/env python3
"""Resident memory of processes together: each physical page they have
resident counted once, so that the pages of a library both map (libc,
libpcap) count one time, as they take memory one time. Reads
/proc/PID/pagemap, whose frame numbers only root is shown.

Usage: resident_together.py PID [PID ...]   prints kB
"""
import struct
import sys

PAGE = 4096
PRESENT = 1 << 63
FRAME_MASK = (1 << 55) - 1


def frames_of(pid):
    frames = set()
    with open(f"/proc/{pid}/maps") as maps, open(f"/proc/{pid}/pagemap", "rb") as pagemap:
        for line in maps:
            start, end = (int(x, 16) for x in line.split()[0].split("-"))
            if line.rstrip().endswith("[vsyscall]"):
                continue
            pagemap.seek(start // PAGE * 8)
            data = pagemap.read((end - start) // PAGE * 8)
            for (entry,) in struct.iter_unpack("<Q", data):
                if entry & PRESENT:
                    frame = entry & FRAME_MASK
                    if frame == 0:
                        raise SystemExit("page frame numbers are hidden: run as root")
                    frames.add(frame)
    return frames


def main():
    pids = sys.argv[1:]
    if not pids:
        raise SystemExit(__doc__)
    together = set()
    for pid in pids:
        together |= frames_of(pid)
    print(len(together) * PAGE // 1024)


if __name__ == "__main__":
    main()
