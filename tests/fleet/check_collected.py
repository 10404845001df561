#!/usr/bin/env python3
"""Compares what a collector gathered with what the computers reported.

Usage: check_collected.py SCRATCH COLLECTED N...

SCRATCH/pcN/out.json holds computer N's --json lines; COLLECTED holds the
collector's objects, one a line: the rsyslog collector's (host, report_id
and the rest by the --json names) or journalctl's JSON (_HOSTNAME and
NIVLOR_* fields, all texts). Every report must be collected, from its own
computer, with the same fields; repeats of a report id are dropped. Exit 0
when so, 1 when reports are missing (so far), 2 on a wrong report.
"""
import json
import sys

BOOKKEEPING = ("host", "received", "message_id", "message")


def as_text(value):
    if isinstance(value, bool):
        return "true" if value else "false"
    return str(value)


def normalised(entry):
    """(host, report_id, fields) of a collected object of either form."""
    if "_HOSTNAME" in entry:
        fields = {k[len("NIVLOR_"):].lower(): v for k, v in entry.items() if k.startswith("NIVLOR_")}
        return entry["_HOSTNAME"], fields.get("report_id"), fields, True
    fields = {k: v for k, v in entry.items() if k not in BOOKKEEPING}
    if entry.get("message_id") != entry.get("attack_type"):
        fields["message_id"] = entry.get("message_id")  # shown as a difference
    return entry.get("host"), entry.get("report_id"), fields, False


def main():
    scratch, collected, names = sys.argv[1], sys.argv[2], sys.argv[3:]
    sent = {}
    for n in names:
        with open(f"{scratch}/pc{n}/out.json") as out:
            for line in out:
                report = json.loads(line)
                sent[report["report_id"]] = (f"pc{n}", report)
    got = {}
    with open(collected) as lines:
        for line in lines:
            if line.strip():
                host, report_id, fields, texts = normalised(json.loads(line))
                if report_id is not None:
                    got.setdefault(report_id, []).append((host, fields, texts))
    for report_id, copies in got.items():
        if report_id not in sent:
            print(f"a report no computer wrote: {copies[0]}")
            return 2
        host, report = sent[report_id]
        for copy_host, fields, texts in copies:
            expected = {k: as_text(v) for k, v in report.items()} if texts else report
            if copy_host != host or fields != expected:
                print(f"collected from {copy_host}: {fields}\nreported by {host}: {report}")
                return 2
    missing = [i for i in sent if i not in got]
    if missing:
        print(f"{len(missing)} of {len(sent)} reports not collected")
        return 1
    repeats = sum(len(copies) - 1 for copies in got.values())
    print(f"{len(sent)} reports of {len(names)} computers collected, each once by report id"
          f" ({repeats} repeats dropped)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
