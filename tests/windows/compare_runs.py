#!/usr/bin/env python3
"""Compares the runs of one case by the Linux program and by taksor.exe (scripted_compare.sh).

Each folder holds, for run N, out.N (the JSON), err.N, status.N, and the case's audit.jsonl
and wire.log. What may differ, and why:
  - the device's name: /dev/pts/N on Linux, \\\\.\\COM12 on Windows (in the JSON, the record's
    lines and stderr);
  - in the record, each line's time, change id, host and user (this machine's and Wine's);
  - in the wire log, the header line (time, pid, device) and each line's pid and time.
Everything else is the same, byte for byte.
"""
import json
import pathlib
import re
import sys

RECORD_OWN = {"time", "id", "host", "user", "device"}
WIRE_LINE = re.compile(r"^\d+\s+\d+\.\d+ (.*)$")


def runs(folder):
    numbers = sorted(int(p.suffix[1:]) for p in folder.glob("status.*"))
    return [
        {
            "status": int((folder / f"status.{n}").read_text()),
            "out": (folder / f"out.{n}").read_text(),
            "err": (folder / f"err.{n}").read_text(),
        }
        for n in numbers
    ]


def device_of(run):
    try:
        return json.loads(run["out"]).get("device") or ""
    except json.JSONDecodeError:
        return ""


def record(folder):
    path = folder / "audit.jsonl"
    if not path.exists():
        return []
    return [json.loads(line) for line in path.read_text().splitlines()]


def wire(folder):
    path = folder / "wire.log"
    if not path.exists():
        return []
    lines = []
    for line in path.read_text().splitlines():
        if line.startswith("#"):
            continue
        found = WIRE_LINE.match(line)
        lines.append(found.group(1) if found else line)
    return lines


def ids_hold_together(lines):
    """Every outcome, found or seen line names an attempt before it."""
    attempts = set()
    for line in lines:
        if line["result"] == "attempt":
            attempts.add(line["id"])
        elif line["id"] not in attempts:
            return False
    return True


def main():
    linux_dir, windows_dir = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    faults = []
    linux_runs, windows_runs = runs(linux_dir), runs(windows_dir)
    if len(linux_runs) != len(windows_runs) or not linux_runs:
        faults.append(f"runs: {len(linux_runs)} on Linux, {len(windows_runs)} on Windows")
    for n, (lx, win) in enumerate(zip(linux_runs, windows_runs), 1):
        if lx["status"] != win["status"]:
            faults.append(f"run {n}: exit status {lx['status']} on Linux, {win['status']} on Windows")
        try:
            lj, wj = json.loads(lx["out"]), json.loads(win["out"])
        except json.JSONDecodeError as error:
            faults.append(f"run {n}: no JSON ({error}): {lx['out']!r} / {win['out']!r}")
            continue
        for key in sorted(set(lj) | set(wj)):
            if key == "device":
                continue
            if lj.get(key, "(none)") != wj.get(key, "(none)"):
                faults.append(f"run {n}: {key}: {lj.get(key, '(none)')!r} on Linux, "
                              f"{wj.get(key, '(none)')!r} on Windows")
        lerr = lx["err"].replace(device_of(lx) or "\0", "DEVICE")
        werr = win["err"].replace(device_of(win) or "\0", "DEVICE")
        if lerr != werr:
            faults.append(f"run {n}: stderr {lerr!r} on Linux, {werr!r} on Windows")
        print(f"run {n}: status {lx['status']}, {lx['out'].strip()}")

    lrec, wrec = record(linux_dir), record(windows_dir)
    if len(lrec) != len(wrec):
        faults.append(f"record: {len(lrec)} lines on Linux, {len(wrec)} on Windows")
    for n, (ll, wl) in enumerate(zip(lrec, wrec), 1):
        for key in sorted((set(ll) | set(wl)) - RECORD_OWN):
            if ll.get(key, "(none)") != wl.get(key, "(none)"):
                faults.append(f"record line {n}: {key}: {ll.get(key)!r} on Linux, "
                              f"{wl.get(key)!r} on Windows")
        print(f"record line {n}: {ll['result']}")
    for build, lines in (("Linux", lrec), ("Windows", wrec)):
        if not ids_hold_together(lines):
            faults.append(f"record on {build}: a line whose id no attempt before it has")
        if any(not line.get("host") or not line.get("user") for line in lines):
            faults.append(f"record on {build}: a line without its host or user")

    lwire, wwire = wire(linux_dir), wire(windows_dir)
    if lwire != wwire:
        faults.append("wire log:\n  Linux:   " + "\n           ".join(lwire) +
                      "\n  Windows: " + "\n           ".join(wwire))
    print(f"wire log: {len(lwire)} lines")

    for fault in faults:
        print("DIFFERENT:", fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
