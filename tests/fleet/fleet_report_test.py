#!/usr/bin/env python3
"""The fleet report (fleet_report.py) on folders made here: each change's verdict beside taksor's
own reading of the same record, lines that are not taksor's, the CSV a spreadsheet opens, the
page's escaping, one record for two tills, and the page's first question.

usage: fleet_report_test.py TAKSOR EMULATOR EXAMPLES_DIR ARTIFACT_DIR
"""
import csv
import datetime
import html.parser
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # nothing written beside the sources
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import fleet_fixture as fx  # noqa: E402

EXAMPLES, ARTIFACTS = fx.configure(sys.argv[1:5])
NEW, OLD = fx.NEW, fx.OLD
VERDICTS = os.path.join(HERE, "verdicts")

sys.path.insert(0, EXAMPLES)
import fleet_report as report  # noqa: E402  (found through the path set just above)

# Each record fixture (verdicts/NAME.jsonl; @DEVICE@ is the till's port, @RECENT@ a moment ago),
# the table the printer holds when taksor then reads it, and what must be said before and after
# that read: the latest change's state and whether the till holds the new set. Before the read, a
# change is open (UNKNOWN) exactly when taksor's own read writes a line for it: found, or seen
# when the change ended so recently that the printer may still take it (which leaves it open).
CASES = [
    # fixture                       printer  before: change, holds      after the read                  read writes
    ("attempt-only",                NEW, (report.OPEN, report.UNKNOWN), (report.DONE, report.ON_TARGET), "found"),
    ("failed-signal",               OLD, (report.OPEN, report.UNKNOWN), (report.FAILED, report.OFF_TARGET), "found"),
    ("failed-signal",               NEW, (report.OPEN, report.UNKNOWN), (report.DONE, report.ON_TARGET), "found"),
    ("failed-signal-found-holding", NEW, (report.DONE, report.ON_TARGET), (report.DONE, report.ON_TARGET), None),
    ("failed-found-without",        OLD, (report.FAILED, report.OFF_TARGET), (report.FAILED, report.OFF_TARGET), None),
    ("attempt-found-holding",       NEW, (report.DONE, report.ON_TARGET), (report.DONE, report.ON_TARGET), None),
    ("programmed",                  NEW, (report.DONE, report.ON_TARGET), (report.DONE, report.ON_TARGET), None),
    ("refused",                     OLD, (report.FAILED, report.OFF_TARGET), (report.FAILED, report.OFF_TARGET), None),
    ("no-ok",                       OLD, (report.FAILED, report.OFF_TARGET), (report.FAILED, report.OFF_TARGET), None),
    ("mismatch",                    OLD, (report.FAILED, report.OFF_TARGET), (report.FAILED, report.OFF_TARGET), None),
    # An unknown change, then one through the menu that the printer confirmed: the later one says
    # what the printer holds, and the read still completes the first.
    ("open-then-menu-programmed",   NEW, (report.DONE, report.ON_TARGET), (report.DONE, report.ON_TARGET), "found"),
    # Back to the old set, never finished: whichever the printer holds, it is not known.
    ("programmed-then-open",        OLD, (report.OPEN, report.UNKNOWN), (report.DONE, report.OFF_TARGET), "found"),
    ("torn-line-between",           OLD, (report.OPEN, report.UNKNOWN), (report.FAILED, report.OFF_TARGET), "found"),
    # A seen line closes nothing, whatever table it saw: the found after it says.
    ("failed-signal-seen",          OLD, (report.OPEN, report.UNKNOWN), (report.FAILED, report.OFF_TARGET), "found"),
    ("failed-signal-seen",          NEW, (report.OPEN, report.UNKNOWN), (report.DONE, report.ON_TARGET), "found"),
    ("attempt-seen-found",          NEW, (report.DONE, report.ON_TARGET), (report.DONE, report.ON_TARGET), None),
    # Stopped a moment ago: someone may still press OK, so the read is seen and the change stays open.
    ("failed-signal-recent",        NEW, (report.OPEN, report.UNKNOWN), (report.OPEN, report.UNKNOWN), "seen"),
]

LINE = {"time": "2027-01-01T06:00:00.000+01:00", "id": "c0ffee00-0000-4000-8000-000000000001", "host": "till07",
        "user": "anna", "source": "script", "port": 1, "device": "/dev/ttyUSB0", "set": "new", "note": None,
        "printer_date": "2027-01-01", "before": OLD, "after": NEW, "changed": True, "result": "programmed",
        "code": 0, "printer_error": 0, "version": "1.0.0"}


def line(**fields):
    return json.dumps(dict(LINE, **fields))


class Folder:
    """A collected folder as collect_records.yml makes it: tills.json, records, runs."""

    def __init__(self, test):
        self.path = tempfile.mkdtemp(prefix="taksor-report-")
        test.addCleanup(shutil.rmtree, self.path, True)
        self.tills, self.inventory = {}, ["/fleet/inventory.yml"]

    def till(self, name, lines=None, shop="shop_rynek", target="new", folder=None, not_collected=None):
        record = None
        if lines is not None:
            record = "tills/%s/audit.jsonl" % (folder or name)
            os.makedirs(os.path.dirname(os.path.join(self.path, record)), exist_ok=True)
            with open(os.path.join(self.path, record), "w", encoding="utf-8") as out:
                out.write("".join(text + "\n" for text in lines))
        self.tills[name] = {"shop": shop, "target": target, "record": record, "not_collected": not_collected}

    def run(self, name, lines):
        os.makedirs(os.path.join(self.path, "runs"), exist_ok=True)
        with open(os.path.join(self.path, "runs", name), "w", encoding="utf-8") as out:
            out.write("".join(json.dumps(text) + "\n" for text in lines))

    def render(self):
        """fleet_report.py run as collect_records.yml runs it: (CSV rows by till, page, stdout)."""
        with open(os.path.join(self.path, "tills.json"), "w", encoding="utf-8") as out:
            json.dump({"inventory": self.inventory, "tills": self.tills}, out)
        run = subprocess.run([sys.executable, os.path.join(EXAMPLES, "fleet_report.py"), self.path],
                             capture_output=True, text=True, timeout=fx.DEADLINE, check=False,
                             env=dict(os.environ, PYTHONDONTWRITEBYTECODE="1"))
        if run.returncode != 0:
            raise AssertionError("fleet_report.py failed: " + run.stderr)
        with open(os.path.join(self.path, "fleet-report.csv"), encoding="utf-8", newline="") as sheet:
            rows = list(csv.DictReader(sheet))
        with open(os.path.join(self.path, "fleet-report.html"), encoding="utf-8") as page:
            return rows, Page(page.read())


class Page(html.parser.HTMLParser):
    """The page as a browser's parser reads it: the counts, the visit list, each till's row."""

    def __init__(self, text):
        super().__init__()
        self.text = text
        self.counts, self.rows, self.visit, self.headers, self.ids = {}, {}, {}, [], {}
        self._count = self._row = self._cell = None
        self._in_th = False
        self._current_id = None
        self.feed(text)

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if "id" in attrs:
            self._current_id = attrs["id"]
            self.ids[attrs["id"]] = ""
        if tag == "li" and "data-count" in attrs:
            self._count = attrs["data-count"]
        elif tag == "tr" and ("data-till" in attrs or "data-visit" in attrs):
            target = self.rows if "data-till" in attrs else self.visit
            self._row = target[attrs.get("data-till") or attrs.get("data-visit")] = {
                "class": attrs.get("class"), "cells": []}
        elif tag == "td" and self._row is not None:
            self._cell = ""
        elif tag == "th" and self._current_id == "tills":
            self._in_th = True
            self.headers.append("")

    def handle_endtag(self, tag):
        if tag == "td" and self._row is not None and self._cell is not None:
            self._row["cells"].append(self._cell)
            self._cell = None
        elif tag == "tr":
            self._row = None
        elif tag == "li":
            self._count = None
        elif tag == "th":
            self._in_th = False

    def handle_data(self, data):
        if self._current_id in self.ids:
            self.ids[self._current_id] += data
        if self._cell is not None:
            self._cell += data
        elif self._count is not None and data.strip().isdigit():
            self.counts[self._count] = int(data)
        elif self._in_th:
            self.headers[-1] += data


def by_till(rows):
    return {row["till"]: row for row in rows}


class VerdictsTest(unittest.TestCase):
    """The report's verdict and taksor's own reading of one record, case by case."""

    def test_the_report_reads_a_record_as_taksor_does(self):
        work = tempfile.mkdtemp(prefix="taksor-verdicts-")
        self.addCleanup(shutil.rmtree, work, True)
        os.chmod(work, 0o700)
        till = fx.Till(work, "till")
        self.addCleanup(till.stop)
        wrapper = os.path.join(work, "taksor")
        with open(wrapper, "w", encoding="utf-8") as out:
            out.write('#!/bin/sh\nexec %s %s "$@"\n' % (fx.TAKSOR, " ".join(
                "--com %d=%s" % (n, fx.MISSING % n) for n in range(1, 5))))
        os.chmod(wrapper, 0o755)

        def taksor(*arguments):
            run = subprocess.run([wrapper, "--com", "1=" + till.link, *arguments, "--json", "1"],
                                 stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=fx.DEADLINE,
                                 check=False)
            self.assertIn(run.returncode, (0,), run.stdout + run.stderr)
            return json.loads(run.stdout)

        for number, (name, printer, before, after, writes) in enumerate(CASES):
            with self.subTest(fixture=name, printer=printer):
                recent = (datetime.datetime.now().astimezone() - datetime.timedelta(seconds=1))
                with open(os.path.join(VERDICTS, name + ".jsonl"), encoding="utf-8") as fixture:
                    text = fixture.read().replace("@DEVICE@", till.link).replace(
                        "@RECENT@", recent.isoformat(timespec="milliseconds"))
                record = os.path.join(work, "record-%d.jsonl" % number)
                with open(os.open(record, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600), "w",
                          encoding="utf-8") as out:
                    out.write(text)
                taksor("--no-audit", "--program", "new" if printer == NEW else "old")

                read = report.Record(record, name)
                self.assertEqual(read.unreadable, [])
                open_ids = {c["id"] for c in report.changes(read.lines) if c["state"] == report.OPEN}
                self.assertEqual(self.latest(record), before)

                self.assertEqual(taksor("--audit", record, "--read")["table"], printer)
                with open(record, encoding="utf-8") as written:
                    found = [json.loads(t) for t in written.read()[len(text):].splitlines()]
                self.assertEqual([(f["result"], f["after"]) for f in found], [(writes, printer)] * len(open_ids))
                self.assertEqual({f["id"] for f in found}, open_ids,
                                 "the changes taksor read for are not those the report calls unknown")
                self.assertEqual(self.latest(record), after)

    def latest(self, record):
        read = report.Record(record, "record")
        found = report.changes(read.lines)
        till = {"name": "till", "target": "new", "changes": found, "lines": read.lines, "runs": [],
                "has_record": True, "unreadable": None, "shared": [], "not_collected": None}
        return found[-1]["state"], report.holding(till)[0]


class ReportTest(unittest.TestCase):
    def test_lines_that_are_not_taksors_make_their_till_unknown_and_the_rest_is_made(self):
        bad = {
            "number": "123",
            "list": "[1]",
            "text": '"attempt"',
            "null": "null",
            "rate-as-text": line(after=["23"]),
            "table-not-a-list": line(before=23),
            "numeric-time": line(time=1735707600),
            "time-not-a-time": line(time="yesterday"),
            "list-id": line(id=["c0ffee00"]),
            "list-set": line(set=["new"]),
            "unknown-set": line(set="newer"),
            "unknown-result": line(result="done"),
            "port-true": line(port=True),
            "note-number": line(note=4711),
            "no-id": json.dumps({k: v for k, v in LINE.items() if k != "id"}),
        }
        folder = Folder(self)
        folder.till("good", [line()])
        for number, (name, text) in enumerate(bad.items()):
            # Each till's own change id, in its bad line too: no two tills share a change.
            own = "c0ffee00-0000-4000-8000-%012d" % (number + 100)
            folder.till(name, [line(id=own), text.replace(LINE["id"], own)])
        rows, page = folder.render()
        rows = by_till(rows)
        self.assertEqual(rows["good"]["holds"], "on target")
        for name in bad:
            with self.subTest(line=name):
                self.assertEqual(rows[name]["holds"], "unknown")
                self.assertTrue(rows[name]["reason"].startswith("record unreadable: tills/%s/audit.jsonl line 2: "
                                                                % name), rows[name]["reason"])
                self.assertEqual(page.rows[name]["class"], "unknown")
                self.assertIn(name, page.visit)

    def test_csv_cells_a_spreadsheet_would_run_are_text_and_a_name_is_never_a_path(self):
        hostile = ["=1+1", "+SUM(A1)", "-2+3", "@SUM(A1:A9)", "\t=1", "\r=1", "=HYPERLINK(\"http://x.example\")"]
        folder = Folder(self)
        for number, text in enumerate(hostile):
            folder.till(text, [line(id="c0ffee00-0000-4000-8000-%012d" % number, note=text, user=text)],
                        shop=text, folder="till-%d" % number)
        folder.till("rynek/kasa1", [line(id="c0ffee00-0000-4000-8000-000000000099")], folder="till-slash")
        folder.till("../kasa2", None)
        rows, _ = folder.render()
        self.assertEqual(len(rows), len(hostile) + 2)
        for row in rows:
            for column, value in row.items():
                self.assertNotIn(value[:1], ("=", "+", "-", "@", "\t", "\r"), (column, value))
        by_name = {row["till"]: row for row in rows}
        for text in hostile:
            with self.subTest(cell=text):
                self.assertEqual((by_name["'" + text]["note"], by_name["'" + text]["user"]), ("'" + text,) * 2)
        self.assertEqual(by_name["rynek/kasa1"]["holds"], "on target")
        self.assertEqual(by_name["../kasa2"]["reason"], "no record, and no run read its table")
        # Every cell quoted: a cell is one cell whatever it holds.
        with open(os.path.join(folder.path, "fleet-report.csv"), encoding="utf-8", newline="") as sheet:
            records = sheet.read().split("\r\n")
        self.assertEqual(records[-1], "")
        self.assertTrue(all(r.startswith('"') and r.endswith('"') for r in records[:-1]), records)

    def test_the_page_escapes_what_it_shows(self):
        probe = "A</td><td>B"
        folder = Folder(self)
        folder.till("kasa1", [line(note=probe, user="<b>anna</b>")], shop="<i>rynek</i>")
        folder.run("run-1.jsonl", [{"time": "2027-01-01T07:00:00+01:00", "till": "kasa1", "result": "failed",
                                     "reason": "</td></tr><tr><td>x", "inventory": folder.inventory}])
        _, page = folder.render()
        row = page.rows["kasa1"]
        self.assertEqual(len(row["cells"]), len(page.headers), row["cells"])
        cells = dict(zip(page.headers, row["cells"]))
        self.assertEqual(cells["Note"], probe)
        self.assertEqual(cells["User"], "<b>anna</b>")
        self.assertEqual(cells["Shop"], "<i>rynek</i>")
        self.assertEqual(cells["Latest run"], "failed: </td></tr><tr><td>x")
        self.assertNotIn("<b>anna", page.text)

    def test_one_record_is_not_two_tills_proof(self):
        shared = [line(id="c0ffee00-0000-4000-8000-000000000001"),
                  line(id="c0ffee00-0000-4000-8000-000000000002", time="2027-01-01T06:01:00.000+01:00",
                       device="/dev/ttyUSB1")]
        folder = Folder(self)
        folder.till("emu1", shared)
        folder.till("emu2", shared)
        folder.till("own", [line(id="c0ffee00-0000-4000-8000-000000000003")])
        rows, page = folder.render()
        rows = by_till(rows)
        for name, other in (("emu1", "emu2"), ("emu2", "emu1")):
            self.assertEqual(rows[name]["holds"], "unknown")
            self.assertIn("holds the same changes as %s's" % other, rows[name]["reason"])
            self.assertEqual(rows[name]["change_id"], "")
        self.assertEqual(rows["own"]["holds"], "on target")

    def test_the_page_leads_with_who_holds_the_target_set(self):
        folder = Folder(self)
        stamp = "2027-01-01T06:%02d:00.000+01:00"
        folder.till("kasa10", [line(id="c0ffee00-0000-4000-8000-000000000010")])
        folder.till("kasa2", [line(id="c0ffee00-0000-4000-8000-000000000002", result="refused", after=OLD,
                                   printer_error=37)])
        folder.till("kasa1", [line(id="c0ffee00-0000-4000-8000-000000000001", result="attempt", after=None)])
        # No record, but a run found the set there already; and one that nothing knows of.
        folder.till("kasa3", None, shop="shop_dworcowa")
        folder.till("kasa4", None, shop="shop_dworcowa")
        folder.till("kasa5", None, shop="shop_dworcowa", not_collected="Failed to connect to the host via ssh")
        # The run named its inventory through a link; the collection by its own path: one inventory.
        folder.inventory = [os.path.join(folder.path, "inventory.yml")]
        with open(folder.inventory[0], "w", encoding="utf-8") as out:
            out.write("all: {}\n")
        os.symlink(folder.inventory[0], os.path.join(folder.path, "linked.yml"))
        this = {"inventory": [os.path.join(folder.path, "linked.yml")], "run": "r1"}
        folder.run("run-1.jsonl", [
            dict(this, time=stamp % 1, till="kasa3", shop="shop_dworcowa", result="unchanged", before=NEW, after=NEW),
            # The run's older line of a till that holds the set on its record is no news.
            dict(this, time="2026-12-01T06:00:00+01:00", till="kasa10", result="read", table=OLD),
        ])
        # A run from another inventory, and a till that is not this inventory's: left out.
        folder.run("run-2.jsonl", [
            {"time": stamp % 2, "till": "kasa4", "result": "read", "table": NEW, "inventory": ["/other/inv.yml"]},
            dict(this, time=stamp % 2, till="kasa99", result="programmed", after=NEW),
        ])
        rows, page = folder.render()
        self.assertEqual([row["till"] for row in rows], ["kasa3", "kasa4", "kasa5", "kasa1", "kasa2", "kasa10"])
        rows = by_till(rows)
        self.assertEqual({name: row["holds"] for name, row in rows.items()},
                         {"kasa10": "on target", "kasa2": "not on target", "kasa1": "unknown", "kasa3": "on target",
                          "kasa4": "unknown", "kasa5": "unknown"})
        self.assertEqual(rows["kasa2"]["reason"], "holds 22 / 7 / 0 / 3 / - / - / zw., not the new set")
        self.assertTrue(rows["kasa1"]["reason"].startswith("change of 2027-01-01 06:00:00 +01:00 (set new)"),
                        rows["kasa1"]["reason"])
        self.assertEqual(rows["kasa5"]["reason"], "records not collected: Failed to connect to the host via ssh")
        self.assertEqual(rows["kasa4"]["reason"], "no record, and no run read its table")
        self.assertEqual(page.counts, {"tills": 6, "on": 2, "off": 1, "unknown": 3})
        self.assertEqual(list(page.visit), ["kasa4", "kasa5", "kasa1", "kasa2"])
        self.assertEqual(page.visit["kasa5"]["cells"][3], rows["kasa5"]["reason"])
        self.assertIn("not in this inventory (kasa99)", page.ids["left-out"])
        self.assertIn("another inventory (kasa4)", page.ids["left-out"])
        # The question comes before the history, and every mark is explained.
        text = page.text
        self.assertLess(text.index('id="visit"'), text.index('id="tills"'))
        for mark in ("on target", "not on target", "unknown", "done", "FAILED", "UNKNOWN", "zw.", "-"):
            self.assertIn("<dt>%s</dt>" % mark, text)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[5:], verbosity=2)
