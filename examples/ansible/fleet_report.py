#!/usr/bin/python3
# Copyright: the TAKSOR developers. GNU General Public License v3.0 or later.
"""The fleet report from a folder collected by collect_records.yml: CSV and one HTML page.

    fleet_report.py FOLDER

FOLDER holds tills.json (every till of the run with its inventory groups), tills/TILL/audit.jsonl (each till's audit record, as taksor wrote it) and
runs/*.jsonl (the runs' reports written by the taksor_report callback). Writes
FOLDER/fleet-report.csv and FOLDER/fleet-report.html: a row per till with its latest change
(from its own record) beside its latest run's result. The page is self-contained (no scripts,
no fonts or images from anywhere) and prints on A4 landscape.
"""

import csv
import datetime
import html
import json
import os
import sys

SETS = {"new": [23, 8, 0, 5, None, None, "exempt"], "old": [22, 7, 0, 3, None, None, "exempt"]}
# The state of a till's latest change, as head office reads it.
OK, FAILED, UNKNOWN, NONE = "ok", "failed", "unknown", "none"
STATE_WORDS = {OK: "done", FAILED: "FAILED", UNKNOWN: "UNKNOWN: outcome not recorded", NONE: "no change recorded"}
COLUMNS = ["till", "shop", "state", "change_time", "user", "note", "set", "before", "after", "result",
           "printer_date", "change_id", "run_time", "run_result", "run_reason"]


def read_lines(path):
    """The JSON lines of a file; a torn last line (a till that lost power) is left out."""
    rows = []
    with open(path, encoding="utf-8", errors="replace") as lines:
        for line in lines:
            line = line.strip()
            if not line:
                continue
            try:
                rows.append(json.loads(line))
            except ValueError:
                continue
    return rows


def changes(records):
    """Each change once, in the record's order: its attempt, its outcome, and what was found later."""
    by_id, order = {}, []
    for number, line in enumerate(records):
        key = line.get("id") or ("line", number)
        if key not in by_id:
            by_id[key] = {"attempt": None, "outcome": None, "found": None}
            order.append(key)
        slot = {"attempt": "attempt", "found": "found"}.get(line.get("result"), "outcome")
        by_id[key][slot] = line
    return [(key, by_id[key]) for key in order]


def latest_change(records):
    """The till's latest change as one row: what was asked, what came of it, and its state."""
    found = changes(records)
    if not found:
        return {"state": NONE}
    key, change = found[-1]
    first = change["attempt"] or change["outcome"] or change["found"]
    last = change["outcome"] or change["found"] or change["attempt"]
    row = {
        "change_time": first.get("time"), "user": first.get("user"), "note": first.get("note"),
        "set": first.get("set"), "before": first.get("before"),
        "change_id": key if isinstance(key, str) else None,
        "printer_date": last.get("printer_date") or first.get("printer_date"),
    }
    if change["outcome"] is not None:
        result = change["outcome"].get("result")
        row["after"] = change["outcome"].get("after")
        row["result"] = result
        row["state"] = OK if result == "programmed" else FAILED
    elif change["found"] is not None:
        # Nobody saw the outcome; a later read on the till found this table.
        after = row["after"] = change["found"].get("after", change["found"].get("table"))
        holds = after is not None and first.get("set") in SETS and after == SETS[first["set"]][:len(after)]
        row["result"] = "found later, " + ("holding the set" if holds else "without the set")
        row["state"] = OK if holds else FAILED
    else:
        row["after"] = None
        row["result"] = "attempt, no outcome"
        row["state"] = UNKNOWN
    return row


def time_words(stamp):
    """2027-01-01T06:00:01.214+01:00 as 2027-01-01 06:00:01 +01:00, for the page."""
    if not stamp or len(stamp) < 19:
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
            words.append(("%g" % rate))
    return " / ".join(words)


def collect(folder):
    runs = {}
    runs_folder = os.path.join(folder, "runs")
    if os.path.isdir(runs_folder):
        for name in sorted(os.listdir(runs_folder)):
            if name.endswith(".jsonl"):
                for line in read_lines(os.path.join(runs_folder, name)):
                    if "till" in line:
                        previous = runs.get(line["till"])
                        if previous is None or (line.get("time") or "") >= (previous.get("time") or ""):
                            runs[line["till"]] = line
    tills = set(runs)
    shops = {}
    listed = os.path.join(folder, "tills.json")
    if os.path.isfile(listed):
        with open(listed, encoding="utf-8") as names:
            for till, groups in json.load(names).items():
                tills.add(till)
                shops[till] = next((g for g in groups if g != "tills"), None)
    tills_folder = os.path.join(folder, "tills")
    if os.path.isdir(tills_folder):
        tills.update(os.listdir(tills_folder))
    rows = []
    for till in sorted(tills):
        record = os.path.join(tills_folder, till, "audit.jsonl")
        row = latest_change(read_lines(record)) if os.path.isfile(record) else {"state": NONE}
        run = runs.get(till, {})
        if not row.get("note") and row["state"] != NONE:
            row["note"] = run.get("note")  # a taksor that keeps no note in its record
        row.update(till=till, shop=run.get("shop") or shops.get(till), run_time=run.get("time"),
                   run_result=run.get("result"), run_reason=run.get("reason"))
        rows.append(row)
    return rows


def write_csv(rows, path):
    with open(path, "w", encoding="utf-8", newline="") as out:
        writer = csv.writer(out)
        writer.writerow(COLUMNS)
        for row in rows:
            values = dict(row, state=STATE_WORDS[row["state"]],
                          before=table_words(row.get("before")), after=table_words(row.get("after")))
            writer.writerow(["" if values.get(c) is None else values.get(c) for c in COLUMNS])


STYLE = """
body { font-family: sans-serif; margin: 1.5em; color: #000; }
h1 { font-size: 1.4em; margin: 0 0 .3em; }
p.when { margin: 0 0 1em; }
ul.counts { list-style: none; padding: 0; margin: 0 0 1em; display: flex; flex-wrap: wrap; gap: .6em; }
ul.counts li { border: 1px solid #555; padding: .3em .7em; }
ul.counts b { font-size: 1.3em; }
table { border-collapse: collapse; width: 100%; font-size: .85em; }
th, td { border: 1px solid #777; padding: .25em .4em; text-align: left; vertical-align: top; }
th { background: #ddd; }
tr.failed td { background: #f8d0d0; }
tr.unknown td { background: #fbe8b0; }
tr.failed td.state, tr.unknown td.state { font-weight: bold; }
td.table { white-space: nowrap; font-family: monospace; }
@page { size: A4 landscape; margin: 12mm; }
@media print {
  body { margin: 0; }
  tr { break-inside: avoid; }
  thead { display: table-header-group; }
  tr.failed td, tr.unknown td, th { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
}
"""


def write_html(rows, path, made):
    e = lambda value: html.escape("" if value is None else str(value))
    count = lambda state: sum(1 for r in rows if r["state"] == state)
    counts = [("tills", len(rows), "tills"), ("done", count(OK), "ok"), ("failed", count(FAILED), "failed"),
              ("unknown", count(UNKNOWN), "unknown"), ("no change recorded", count(NONE), "none")]
    runs = {}
    for row in rows:
        if row.get("run_result"):
            runs[row["run_result"]] = runs.get(row["run_result"], 0) + 1
    out = ["<!DOCTYPE html>", '<html lang="en">', "<head>", '<meta charset="utf-8">',
           "<title>TAKSOR fleet report</title>", "<style>" + STYLE + "</style>", "</head>", "<body>",
           "<h1>TAKSOR fleet report</h1>", '<p class="when">Made %s from each till\'s own audit record '
           "and the runs' reports.</p>" % e(made), '<ul class="counts" id="counts">']
    for words, number, key in counts:
        out.append('<li data-count="%s"><b>%d</b> %s</li>' % (key, number, e(words)))
    out.append("</ul>")
    if runs:
        out.append('<p class="runs" id="runs">Latest run: ' + ", ".join(
            "%d %s" % (n, e(r)) for r, n in sorted(runs.items())) + "</p>")
    out.append('<table id="tills"><thead><tr><th>Till</th><th>Shop</th><th>State</th><th>Time</th>'
               "<th>User</th><th>Note</th><th>Set</th><th>Before</th><th>After</th><th>Result</th>"
               "<th>Printer's date</th><th>Latest run</th></tr></thead><tbody>")
    for row in rows:
        run = row.get("run_result") or ""
        if row.get("run_reason"):
            run += ": " + row["run_reason"]
        out.append(
            '<tr class="%s" data-till="%s"><td>%s</td><td>%s</td><td class="state">%s</td><td>%s</td>'
            '<td>%s</td><td>%s</td><td>%s</td><td class="table">%s</td><td class="table">%s</td>'
            "<td>%s</td><td>%s</td><td>%s</td></tr>" % (
                row["state"], e(row["till"]), e(row["till"]), e(row.get("shop")), e(STATE_WORDS[row["state"]]),
                e(time_words(row.get("change_time"))), e(row.get("user")), e(row.get("note")), e(row.get("set")),
                e(table_words(row.get("before"))), e(table_words(row.get("after"))), e(row.get("result")),
                e(row.get("printer_date")), e(run)))
    out += ["</tbody></table>", "</body>", "</html>"]
    with open(path, "w", encoding="utf-8") as page:
        page.write("\n".join(out) + "\n")


def main(argv):
    if len(argv) != 2 or not os.path.isdir(argv[1]):
        print("usage: fleet_report.py FOLDER (made by collect_records.yml)", file=sys.stderr)
        return 2
    folder = argv[1]
    rows = collect(folder)
    made = datetime.datetime.now().astimezone().isoformat(timespec="seconds")
    write_csv(rows, os.path.join(folder, "fleet-report.csv"))
    write_html(rows, os.path.join(folder, "fleet-report.html"), made)
    print(os.path.join(folder, "fleet-report.html"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
