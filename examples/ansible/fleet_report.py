#!/usr/bin/python3
# Copyright: the TAKSOR developers. GNU General Public License v3.0 or later.
"""The fleet report from a folder collected by collect_records.yml: CSV and one HTML page.

    fleet_report.py FOLDER

FOLDER holds tills.json (the collection's inventory and every till of it: its shop, the target
set, where its record was put and whether it could be collected), the tills' audit records as
taksor wrote them (in the places tills.json names) and runs/*.jsonl (the runs' reports written
by the taksor_report callback). Writes FOLDER/fleet-report.csv and FOLDER/fleet-report.html:
first whether each till holds the target set now and the tills to visit, then each till's
latest change from its own record beside its latest run's result. The page is self-contained
(no scripts, no fonts or images from anywhere) and prints on A4 landscape. Needs Jinja2
(Debian: python3-jinja2, which ansible-core depends on).
"""

import csv
import datetime
import json
import os
import re
import sys

import jinja2

HERE = os.path.dirname(os.path.abspath(__file__))


def collection_root():
    """The folder that holds ansible_collections/zefirkas/taksor: beside this file in the playbooks'
    folder (examples/ansible, or its copy), or the installed collection this file is part of."""
    inside = os.path.join("ansible_collections", "zefirkas", "taksor", "plugins", "module_utils", "taksor.py")
    for root in (os.path.join(HERE, "collections"), os.path.normpath(os.path.join(HERE, "..", "..", "..", ".."))):
        if os.path.isfile(os.path.join(root, inside)):
            return root
    return None


sys.dont_write_bytecode = True  # the collection's tree stays as it was shipped
sys.path.insert(0, collection_root() or os.path.join(HERE, "collections"))
# The rate sets and the shop rule, one definition for the modules, the playbooks and this report.
from ansible_collections.zefirkas.taksor.plugins.module_utils.taksor import SETS  # noqa: E402

# Whether a till holds the target set now, as head office asks it.
ON_TARGET, OFF_TARGET, UNKNOWN = "on", "off", "unknown"
HOLD_WORDS = {ON_TARGET: "on target", OFF_TARGET: "not on target", UNKNOWN: "unknown"}
# What came of one change, read as taksor itself reads its record (docs/audit.md).
DONE, FAILED, OPEN = "done", "failed", "open"
CHANGE_WORDS = {DONE: "done", FAILED: "FAILED", OPEN: "UNKNOWN: outcome not recorded"}

OUTCOMES = ("programmed", "mismatch", "refused", "no-ok", "failed")
RESULTS = ("attempt", "seen", "found") + OUTCOMES
# Run results whose table is what the printer held when the run ended.
RUN_TABLES = ("read", "unchanged", "programmed", "mismatch", "would-program")
RUN_KEPT_KINDS = ("refused", "no-ok")  # failed, and the printer kept the table read before

COLUMNS = ["till", "shop", "holds", "reason", "table", "table_time", "target", "change", "change_time",
           "user", "note", "set", "before", "after", "result", "printer_date", "change_id", "run_time",
           "run_result", "run_reason"]


# -- the record's lines, as taksor writes them

def is_rate(value):
    return value is None or value == "exempt" or (
        isinstance(value, (int, float)) and not isinstance(value, bool))


def is_table(value):
    return value is None or (isinstance(value, list) and all(is_rate(rate) for rate in value))


def is_time(value):
    if not isinstance(value, str):
        return False
    try:
        datetime.datetime.fromisoformat(value)
    except ValueError:
        return False
    return True


def optional(kind):
    """None, or a value of `kind` (True and False are no numbers here)."""
    return lambda value: value is None or (isinstance(value, kind) and (kind is bool or not isinstance(value, bool)))


# Each field taksor writes and what it may hold; a field may be missing (an older taksor).
FIELDS = {
    "time": is_time,
    "id": lambda value: isinstance(value, str) and value != "",
    "result": lambda value: isinstance(value, str) and value in RESULTS,
    "set": lambda value: isinstance(value, str) and value in SETS,
    "host": optional(str), "user": optional(str), "source": optional(str), "device": optional(str),
    "note": optional(str), "printer_date": optional(str), "version": optional(str),
    "port": optional(int), "code": optional(int), "changed": optional(bool),
    "printer_error": optional((int, float)),
    "before": is_table, "after": is_table,
}
REQUIRED = ("time", "id", "result", "set")


def line_fault(line):
    """Why a line parsed from JSON is not one that taksor writes; None when it is."""
    if not isinstance(line, dict):
        return "not an object"
    for name in REQUIRED:
        if name not in line:
            return "no %s" % name
    for name, valid in FIELDS.items():
        if name in line and not valid(line[name]):
            return "%s is %s" % (name, json.dumps(line[name])[:40])
    return None


class Record:
    """A till's audit record: its good lines, and those that are not taksor's."""

    def __init__(self, path, shown):
        self.shown, self.lines, self.unreadable, self.torn = shown, [], [], []
        with open(path, "rb") as data:
            for number, raw in enumerate(data, 1):
                if not raw.strip():
                    continue
                try:
                    line = json.loads(raw.decode("utf-8"))
                except ValueError:
                    # A line cut short by a full disk or a power cut; taksor skips it too.
                    self.torn.append(number)
                    continue
                fault = line_fault(line)
                if fault:
                    self.unreadable.append("line %d: %s" % (number, fault))
                else:
                    line["_index"] = len(self.lines)
                    self.lines.append(line)

    def unreadable_words(self):
        """The lines that are not taksor's, the first few of them by number: None when none."""
        if not self.unreadable:
            return None
        more = len(self.unreadable) - 3
        return "%s %s%s" % (self.shown, "; ".join(self.unreadable[:3]),
                            " and %d more" % more if more > 0 else "")

    def torn_words(self):
        if not self.torn:
            return None
        shown = ", ".join(str(number) for number in self.torn[:5]) + (", ..." if len(self.torn) > 5 else "")
        return "%d torn line%s skipped (%s line %s)" % (len(self.torn), "" if len(self.torn) == 1 else "s",
                                                      self.shown, shown)

    def ids(self):
        return {line["id"] for line in self.lines}


def holds_set(table, name):
    """Every slot the printer has holds the set's value, as taksor compares them: numbers to two
    decimals, not in use for not in use, exempt for exempt; a slot beyond the set's is not in use."""
    if not isinstance(table, list) or name not in SETS:
        return False
    wanted = SETS[name]
    for slot, held in enumerate(table):
        want = wanted[slot] if slot < len(wanted) else None
        if isinstance(held, str) or isinstance(want, str):
            if not (isinstance(held, str) and isinstance(want, str)):
                return False
        elif held is None or want is None:
            if held is not want:
                return False
        elif round(held * 100) != round(want * 100):
            return False
    return True


def changes(lines):
    """Each change once, in the record's order, with what came of it.

    An attempt is open until a line with its id other than `failed` or `seen` follows: programmed,
    mismatch, refused, no-ok or found (what the first table read afterwards saw), as taksor's
    own reading of the record has it. A `seen` line is a table read while the printer may still
    have taken the change (someone may yet press OK): it closes nothing.
    """
    by_id, order = {}, []
    for line in lines:
        change = by_id.get(line["id"])
        if change is None:
            change = by_id[line["id"]] = {"id": line["id"], "attempt": None, "outcome": None, "found": None,
                                          "failed": None, "seen": None}
            order.append(change)
        result = line["result"]
        if result == "attempt":
            change["attempt"] = change["attempt"] or line
        elif result == "failed":
            change["failed"] = line
        elif result == "seen":
            change["seen"] = line
        elif result == "found":
            change["found"] = change["found"] or line
        elif change["outcome"] is None:
            change["outcome"] = line
    for change in order:
        change.update(verdict(change))
    return order


def verdict(change):
    """The change's state, the table it left (None when unknown) and its result in words."""
    first = change["attempt"] or change["failed"] or change["outcome"] or change["seen"] or change["found"]
    if change["outcome"] is not None:
        outcome = change["outcome"]
        result = outcome["result"]
        after = outcome.get("after")
        if result == "programmed" and after is None:
            after = SETS[outcome["set"]]  # confirmed by the printer; the menu reads nothing back
        elif result in ("refused", "no-ok") and after is None:
            after = first.get("before")  # the printer kept the table it had, when one was read
        state = DONE if result == "programmed" else FAILED
        return {"state": state, "table": after, "result": result, "last": outcome}
    if change["found"] is not None:
        found = change["found"]
        holds = holds_set(found.get("after"), first["set"])
        stopped = " after an unknown outcome" if change["failed"] else ""
        return {"state": DONE if holds else FAILED, "table": found.get("after"), "last": found,
                "result": "found later%s, %s" % (stopped, "holding the set" if holds else "without the set")}
    result = "failed" if change["failed"] else "attempt, no outcome"
    if change["seen"] is not None:
        result += ", read while the printer could still take it (seen), no read since"
    elif change["failed"]:
        result += ", no read since"
    return {"state": OPEN, "table": None, "last": change["failed"] or first, "result": result}


# -- what head office asks

def natural(name):
    return [(0, int(part), "") if part.isdigit() else (1, 0, part.lower())
            for part in re.split(r"(\d+)", name or "") if part]


def when(stamp):
    try:
        moment = datetime.datetime.fromisoformat(stamp)
    except (TypeError, ValueError):
        return None
    if moment.tzinfo is None:
        moment = moment.astimezone()
    return moment


def run_table(line):
    """The table a run's line says the till held at its end, or None."""
    result = line.get("result")
    if result in RUN_TABLES or (result == "failed" and line.get("kind") in RUN_KEPT_KINDS):
        for name in ("table", "after", "before") if result != "would-program" else ("before",):
            if is_table(line.get(name)) and line.get(name) is not None:
                return line[name]
    return None


def holding(till):
    """On target, not on target or unknown, the reason, and the latest table known."""
    target = till["target"]
    if till.get("not_collected"):
        return UNKNOWN, "records not collected: " + till["not_collected"], None, None
    if till.get("shared"):
        return UNKNOWN, ("its record holds the same changes as %s's: one record cannot prove two tills "
                         "(give each till its own taksor_audit)" % ", ".join(till["shared"])), None, None
    if till.get("unreadable"):
        return UNKNOWN, "record unreadable: " + till["unreadable"], None, None
    table, stamp, source, settled = None, None, None, -1
    for change in till["changes"]:
        if change["state"] != OPEN and change["table"] is not None and change["last"]["_index"] > settled:
            table, stamp, source, settled = change["table"], change["last"]["time"], "record", change["last"]["_index"]
    # A change with no outcome after the latest table the record knows: the printer may hold either.
    open_after = [change for change in till["changes"] if change["state"] == OPEN
                  and (change["attempt"] or change["last"])["_index"] > settled]
    if open_after:
        latest = open_after[-1]
        return UNKNOWN, "change of %s (set %s): %s; read the till" % (
            time_words(latest["last"]["time"]), latest["last"]["set"], latest["result"]), None, None
    last_record = when(till["lines"][-1]["time"]) if till["lines"] else None
    for line in till["runs"]:
        moment, table_seen = when(line.get("time")), run_table(line)
        if table_seen is not None and moment is not None and (last_record is None or moment > last_record):
            table, stamp, source, last_record = table_seen, line["time"], "run", moment
    if table is None:
        if not till["has_record"]:
            return UNKNOWN, "no record, and no run read its table", None, None
        return UNKNOWN, "no table in its record, and no run read it", None, None
    if holds_set(table, target):
        return ON_TARGET, None, table, (stamp, source)
    return OFF_TARGET, "holds %s, not the %s set" % (table_words(table), target), table, (stamp, source)


def time_words(stamp):
    """2027-01-01T06:00:01.214+01:00 as 2027-01-01 06:00:01 +01:00, for the page."""
    if not isinstance(stamp, str) or len(stamp) < 19:
        return stamp
    zone = stamp[-6:] if stamp[-6] in "+-" else ""
    return stamp[:10] + " " + stamp[11:19] + (" " + zone if zone else "")


def table_words(table):
    if table is None:
        return ""
    words = []
    for rate in table:
        if rate is None:
            words.append("-")
        elif rate == "exempt":
            words.append("zw.")
        else:
            words.append("%g" % rate)
    return " / ".join(words)


def same_sources(sources):
    """An inventory's sources, each file or folder by its real path: one inventory however named."""
    return sorted(os.path.realpath(source) if isinstance(source, str) and os.path.exists(source) else str(source)
                  for source in sources)


def read_runs(folder, inventory):
    """The runs' lines of this inventory's tills, latest last; and what was left out."""
    kept, other_inventory, unreadable = [], set(), []
    runs_folder = os.path.join(folder, "runs")
    names = sorted(os.listdir(runs_folder)) if os.path.isdir(runs_folder) else []
    for name in names:
        if not name.endswith(".jsonl"):
            continue
        with open(os.path.join(runs_folder, name), "rb") as data:
            for number, raw in enumerate(data, 1):
                try:
                    line = json.loads(raw.decode("utf-8"))
                except ValueError:
                    line = None
                if not raw.strip():
                    continue
                if not isinstance(line, dict) or not isinstance(line.get("till"), str) or when(line.get("time")) is None:
                    unreadable.append("runs/%s line %d" % (name, number))
                    continue
                sources = line.get("inventory")
                if inventory and isinstance(sources, list) and same_sources(sources) != same_sources(inventory):
                    other_inventory.add(line["till"])
                    continue
                kept.append(line)
    kept.sort(key=lambda line: when(line["time"]))
    return kept, other_inventory, unreadable


def load_tills(folder):
    with open(os.path.join(folder, "tills.json"), encoding="utf-8") as listed:
        data = json.load(listed)
    tills = {}
    for name, about in (data.get("tills") or {}).items():
        about = about if isinstance(about, dict) else {}
        target = about.get("target") if about.get("target") in SETS else "new"
        tills[name] = {"name": name, "shop": about.get("shop"), "target": target,
                       "record_file": about.get("record"), "not_collected": about.get("not_collected")}
    return tills, [str(source) for source in data.get("inventory") or []]


def collect(folder):
    """Every till of the collection's inventory with its record read, and what was left out."""
    tills, inventory = load_tills(folder)
    runs, other_inventory, runs_unreadable = read_runs(folder, inventory)
    left_out = {"not_inventory": sorted({line["till"] for line in runs if line["till"] not in tills}, key=natural),
                "other_inventory": sorted(other_inventory, key=natural)}
    owners = {}
    for till in tills.values():
        till.update(lines=[], changes=[], unreadable=None, torn=None, shared=[], has_record=False,
                    runs=[line for line in runs if line["till"] == till["name"]])
        relative = till["record_file"]
        # The record's place comes from tills.json, never from the till's name.
        path = os.path.join(folder, relative) if isinstance(relative, str) and not os.path.isabs(relative) \
            and ".." not in relative.split("/") else None
        if till["not_collected"] or path is None or not os.path.isfile(path):
            continue
        record = Record(path, relative)
        till.update(lines=record.lines, unreadable=record.unreadable_words(), torn=record.torn_words(), has_record=True,
                    changes=changes(record.lines))
        for change_id in record.ids():
            owners.setdefault(change_id, set()).add(till["name"])
    for names in owners.values():
        for name in names:
            tills[name]["shared"] = sorted(set(tills[name]["shared"]) | (names - {name}), key=natural)
    rows = []
    for till in tills.values():
        rows.append(row_of(till))
    rows.sort(key=lambda row: (row["shop"] is None, natural(row["shop"]), natural(row["till"])))
    return rows, left_out, runs_unreadable


def row_of(till):
    holds, reason, table, seen = holding(till)
    run = till["runs"][-1] if till["runs"] else {}
    row = {"till": till["name"], "shop": till["shop"] or run.get("shop"), "holds": holds, "reason": reason,
           "table": table, "table_time": seen[0] if seen else None, "table_source": seen[1] if seen else None,
           "target": till["target"], "torn": till["torn"], "run_time": run.get("time"),
           "run_result": run.get("result"), "run_reason": run.get("reason"), "change": None}
    if till["changes"] and not (till["shared"] or till["unreadable"]):
        change = till["changes"][-1]
        first = change["attempt"] or change["failed"] or change["outcome"] or change["seen"] or change["found"]
        last = change["last"]
        row.update(change=change["state"], change_time=first.get("time"), user=first.get("user"),
                   note=first.get("note") or run.get("note"), set=first.get("set"), before=first.get("before"),
                   after=change["table"] if change["state"] != OPEN else None, result=change["result"],
                   printer_date=last.get("printer_date") or first.get("printer_date"), change_id=change["id"])
    return row


# -- the CSV and the page

def cell(value):
    """A cell that no spreadsheet runs: a text that begins like a formula gets a quote before it."""
    text = "" if value is None else str(value)
    if text[:1] in ("=", "+", "-", "@", "\t", "\r"):
        return "'" + text
    return text


def write_csv(rows, path):
    with open(path, "w", encoding="utf-8", newline="") as out:
        writer = csv.writer(out, quoting=csv.QUOTE_ALL)
        writer.writerow(COLUMNS)
        for row in rows:
            values = dict(row, holds=HOLD_WORDS[row["holds"]],
                          change=CHANGE_WORDS.get(row["change"], ""),
                          table=table_words(row.get("table")), before=table_words(row.get("before")),
                          after=table_words(row.get("after")))
            writer.writerow([cell(values.get(column)) for column in COLUMNS])


def write_html(rows, left_out, runs_unreadable, path, made):
    environment = jinja2.Environment(loader=jinja2.FileSystemLoader(HERE), autoescape=True,
                                     undefined=jinja2.StrictUndefined, trim_blocks=True, lstrip_blocks=True)
    environment.filters.update(table=table_words, time=time_words)
    counts = {state: sum(1 for row in rows if row["holds"] == state) for state in HOLD_WORDS}
    runs = {}
    for row in rows:
        if row.get("run_result"):
            runs[row["run_result"]] = runs.get(row["run_result"], 0) + 1
    targets = sorted({row["target"] for row in rows})
    page = environment.get_template("fleet_report.html.j2").render(
        rows=rows, visit=[row for row in rows if row["holds"] != ON_TARGET], counts=counts,
        hold_words=HOLD_WORDS, change_words=CHANGE_WORDS, runs=sorted(runs.items()), made=made,
        left_out=left_out, runs_unreadable=runs_unreadable, targets=[(name, SETS[name]) for name in targets])
    with open(path, "w", encoding="utf-8") as out:
        out.write(page)


def main(argv):
    if len(argv) != 2 or not os.path.isfile(os.path.join(argv[1], "tills.json")):
        print("usage: fleet_report.py FOLDER (made by collect_records.yml, with its tills.json)", file=sys.stderr)
        return 2
    folder = argv[1]
    rows, left_out, runs_unreadable = collect(folder)
    made = datetime.datetime.now().astimezone().isoformat(timespec="seconds")
    write_csv(rows, os.path.join(folder, "fleet-report.csv"))
    write_html(rows, left_out, runs_unreadable, os.path.join(folder, "fleet-report.html"), made)
    print(os.path.join(folder, "fleet-report.html"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
