#!/usr/bin/env python3
"""The example playbooks, module and report callback, unchanged, against emulated tills on this
machine over Ansible's local connection; then the fleet report, opened in headless Chromium.

usage: fleet_test.py TAKSOR EMULATOR EXAMPLES_DIR ARTIFACT_DIR [TEST_NAME]
  Without a name every case runs, each in a process of its own and all at once: they share
  nothing (each has its own folder, tills, ports and inventory), and most of their time is
  Ansible starting up.
"""
import datetime
import hashlib
import html.parser
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time
import unittest

sys.dont_write_bytecode = True  # nothing written beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fleet_fixture as fx  # noqa: E402

EXAMPLES, ARTIFACTS = fx.configure(sys.argv[1:5])
NEW, OLD = fx.NEW, fx.OLD
# A change the printer cancelled for want of OK: its error number and JSON kind, and the record's
# result, as taksor gives them. The till that nobody confirms has a short OK window of its own
# (NEVER_OK_MS; the printer's is 15 s): taksor waits for its answer as for the full window.
CANCELLED = (40, "no-ok")
CANCELLED_RECORD = "no-ok"
CANCELLED_REASON = "drukarka anulowala zmiane: nikt nie potwierdzil jej klawiszem OK na drukarce"
NEVER_OK_MS = 500
# A till nobody can reach: ssh to a port where nothing listens.
UNREACHABLE = {"ansible_connection": "ssh", "ansible_host": "127.0.0.1", "ansible_port": None,
               "ansible_ssh_common_args": "-o ConnectTimeout=5 -o StrictHostKeyChecking=no "
                                          "-o UserKnownHostsFile=/dev/null"}


def unreachable():
    return dict(UNREACHABLE, ansible_port=fx.free_port())


def tills_to_visit_query():
    """The jq query that docs/fleet.md gives for the tills to visit."""
    with open(os.path.join(EXAMPLES, "..", "..", "docs", "fleet.md"), encoding="utf-8") as doc:
        text = doc.read()
    found = re.search(r"<!-- tills to visit -->\s*```sh\n(jq .*?)\n```", text, re.S)
    assert found, "docs/fleet.md lost its tills-to-visit query"
    return found.group(1)


class FleetTest(unittest.TestCase):
    def setUp(self):
        self.fleet = fx.Fleet("taksor-fleet-")

    def tearDown(self):
        self.fleet.close()

    def by_till(self):
        return {line["till"]: line for line in self.fleet.report_lines()}

    def test_check_and_diff_then_a_real_run_then_nothing_left_to_do(self):
        f = self.fleet
        f.add("healthy", "shop_rynek")
        f.add("six", "shop_rynek", ["--rates", "6"])
        f.add("keeps", "shop_rynek", ["--keep-rates"])
        f.add("refusing", "shop_dworcowa", ["--refuse", "37"])
        f.add("already", "shop_dworcowa")
        f.write_inventory()
        self.assertEqual(f.direct("already", "--program", "new")["result"], "programmed")

        # Check mode: what would change is changed, nothing is written, --diff shows the tables.
        run = f.playbook("program_rates.yml", "-e", "taksor_set=new", "--check", "--diff")
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        counts = fx.recap(run.stdout)
        self.assertEqual({t: counts[t]["changed"] for t in f.tills},
                         {"healthy": 1, "six": 1, "keeps": 1, "refusing": 1, "already": 0})
        # Shops side by side by default: one batch, both shops told at once.
        self.assertEqual(run.stdout.count("nobody needs to stand by in"), 1, run.stdout)
        self.assertIn("nobody needs to stand by in shop_rynek (healthy, six, keeps); shop_dworcowa (refusing, already)",
                      run.stdout)
        lines = fx.summary(run.stdout)
        self.assertEqual(lines, {"healthy": "would-program", "six": "would-program", "keeps": "would-program",
                                 "refusing": "would-program", "already": "unchanged"})
        for till in ("healthy", "keeps", "refusing"):
            self.assertEqual(f.direct(till, "--read")["table"], OLD, "check mode wrote to " + till)
        healthy_diff = re.search(r"--- before: \S*healthy\.tty COM1 before\n\+\+\+ after: .*?\n(.*?)\n\n",
                                 run.stdout, re.S)
        self.assertIsNotNone(healthy_diff, run.stdout)
        changed = healthy_diff.group(1).splitlines()
        for line in ("-Stawka A:   22.0 %", "+Stawka A:   23.0 %", "-Stawka D:   3.0 %", "+Stawka D:   5.0 %",
                     " Stawka C:   0.0 %", " Stawka G:   zwolniona"):
            self.assertIn(line, changed)
        six_diff = re.search(r"--- before: \S*six\.tty COM1 before\n.*?\n\n", run.stdout, re.S).group(0)
        self.assertNotIn("Stawka G", six_diff)
        self.assertEqual(self.by_till()["healthy"]["set"], "new")

        # The real run: each till's own outcome, the mismatch counted as a change that failed; and
        # one more till, whose record cannot be written.
        f.add("full", "shop_dworcowa", taksor_audit="/dev/full")
        f.write_inventory()
        run = f.playbook("program_rates.yml", "-e", "taksor_set=new", "-e", "taksor_max_fail=100",
                         "-e", json.dumps({"taksor_note": "ticket 4711"}))
        self.assertNotEqual(run.returncode, 0, "failed tills must fail the run")
        lines = fx.summary(run.stdout)
        self.assertEqual(lines["healthy"], "programmed")
        self.assertEqual(lines["six"], "programmed")
        self.assertEqual(lines["already"], "unchanged")
        self.assertEqual(lines["refusing"], "failed: Printer error code: 37 [refused]")
        self.assertTrue(lines["keeps"].startswith("mismatch: ") and "(a rate packet was executed)" in lines["keeps"],
                        lines["keeps"])
        report = self.by_till()
        self.assertEqual(sorted(report), sorted(f.tills))
        self.assertEqual((report["healthy"]["before"], report["healthy"]["after"]), (OLD, NEW))
        self.assertEqual(report["six"]["after"], NEW[:6])
        self.assertEqual(report["healthy"]["audit"], "written")
        self.assertEqual((report["refusing"]["kind"], report["refusing"]["printer_error"]), ("refused", 37))
        self.assertEqual((report["keeps"]["result"], report["keeps"]["changed"]), ("mismatch", True))
        self.assertEqual(report["healthy"]["shop"], "shop_rynek")
        self.assertEqual(report["healthy"]["note"], "ticket 4711")
        for line in report.values():
            for field in ("time", "till", "shop", "set", "result", "reason", "kind", "before", "after",
                          "audit", "printer_date", "note"):
                self.assertIn(field, line)
        self.assertIn('"changed": true', re.search(r"fatal: \[keeps\].*", run.stdout).group(0))
        # A record that could not be written is said in the till's line and its report.
        self.assertIn("/dev/full", lines["full"])
        self.assertIn("/dev/full", json.dumps(report["full"]))

        # The docs' query lists exactly the tills to visit: the refused one and the mismatch.
        query = subprocess.run(["sh", "-c", tills_to_visit_query() + " " + f.report], capture_output=True,
                               text=True, check=True)
        visit = sorted(line.split(":")[0] for line in query.stdout.splitlines())
        self.assertEqual(visit, sorted(["keeps", "refusing"] + ([] if lines["full"].startswith("programmed") else ["full"])),
                         query.stdout)

        # Again: only what still differs is written.
        run = f.playbook("program_rates.yml", "-e", "taksor_set=new", "-e", "taksor_max_fail=100")
        lines = fx.summary(run.stdout)
        self.assertEqual([lines[t] for t in ("healthy", "six", "already")], ["unchanged"] * 3)
        self.assertEqual(fx.recap(run.stdout)["healthy"]["changed"], 0)

        # The read-only run: every till's table in the report, nothing written, nobody to visit.
        run = f.playbook("read_rates.yml")
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        report = self.by_till()
        self.assertEqual({t: (report[t]["result"], report[t]["table"]) for t in ("healthy", "keeps", "six")},
                         {"healthy": ("read", NEW), "keeps": ("read", OLD), "six": ("read", NEW[:6])})
        self.assertEqual(fx.summary(run.stdout)["refusing"], "read")
        query = subprocess.run(["sh", "-c", tills_to_visit_query() + " " + f.report], capture_output=True,
                               text=True, check=True)
        self.assertEqual(query.stdout, "")

    def test_the_module_alone_without_its_action_plugin(self):
        # As Ansible runs a module it has no action plugin for: sent to the till, run there.
        f = self.fleet
        f.add("healthy", "shop_rynek")
        f.add("refusing", "shop_rynek", ["--refuse", "37"])
        f.add("already", "shop_rynek")
        f.write_inventory()
        self.assertEqual(f.direct("already", "--program", "new")["result"], "programmed")
        # The collection without its action plugins: Ansible sends the module and runs it there.
        collections = os.path.join(f.folder, "collections")
        shutil.copytree(os.path.join(EXAMPLES, "collections"), collections,
                        ignore=lambda folder, names: ["action"] if folder.endswith("plugins") else [])
        alone = dict(f.environment, ANSIBLE_COLLECTIONS_PATH=collections)
        module_file = os.path.join(collections, "ansible_collections", "zefirkas", "taksor", "plugins", "modules",
                                   "rates.py")
        # Each till's own device and record, from the inventory.
        arguments = json.dumps({"set": "new", "device": "{{ taksor_device }}", "executable": "{{ taksor_bin }}",
                                "audit": "{{ taksor_audit }}"})

        def module(tills, *options):
            run = subprocess.run(["ansible", "-i", f.inventory, ",".join(tills), "-m", "zefirkas.taksor.rates",
                                  "-a", arguments, "-o", "-vvv", *options], env=alone, stdin=subprocess.DEVNULL,
                                 capture_output=True, text=True, timeout=fx.DEADLINE, check=False)
            self.assertEqual(run.stdout.count("Using module file " + module_file), len(tills), run.stdout + run.stderr)
            results = {}
            for till in tills:
                found = re.search(r"^%s \| (\S+)[^=]*=> (\{.*\})$" % till, run.stdout, re.M)
                self.assertIsNotNone(found, run.stdout + run.stderr)
                results[till] = found.group(1), json.loads(found.group(2))
            return results

        status, result = module(["healthy"], "--check", "--diff")["healthy"]
        self.assertEqual((status, result["result"], result["changed"]), ("CHANGED", "would-program", True))
        self.assertEqual(result["cmd"][-5:], ["--program", "new", "--check", "--json", "1"])
        self.assertEqual(f.direct("healthy", "--read")["table"], OLD)
        results = module(["healthy", "refusing", "already"])
        status, result = results["healthy"]
        self.assertEqual((status, result["result"], result["after"]), ("CHANGED", "programmed", NEW))
        status, result = results["already"]
        self.assertEqual((status, result["result"]), ("SUCCESS", "unchanged"))
        status, result = results["refusing"]
        self.assertEqual((status, result["kind"], result["printer_error"], result["msg"]),
                         ("FAILED!", "refused", 37, "Printer error code: 37"))

    def test_every_till_has_a_true_line_whatever_ends_the_run(self):
        f = self.fleet
        # Batches of whole shops, at most two tills: shop_zamek alone (three tills), then the others.
        f.hosts["shop_zamek"] = {"gone": dict(unreachable(), taksor_com=1)}
        f.add("first", "shop_zamek")
        f.add("noadapter", "shop_zamek", device=False)
        f.add("second", "shop_rynek")
        f.add("third", "shop_rynek")
        f.add("last", "shop_dworcowa")
        f.write_inventory()
        rest = ("second", "third", "last")

        # A typo in the set: the run stops before any till with the real reason, every till not run.
        start = time.monotonic()
        run = f.playbook("program_rates.yml", "-e", "taksor_set=nowe")
        self.assertNotEqual(run.returncode, 0)
        self.assertLess(time.monotonic() - start, 30)
        lines = fx.summary(run.stdout)
        self.assertEqual(set(lines), {"gone", "first", "noadapter", "second", "third", "last"})
        for line in lines.values():
            self.assertEqual(line, 'not run: the run stopped before this till\'s batch: '
                                   'taksor_set must be new or old, not "nowe"')
        self.assertEqual(f.direct("first", "--read")["table"], OLD)

        # An unreachable till is unreachable, as Ansible has it, and counts toward the failure limit
        # with the failed one: 2 of 3 is not over 70 %, so the run goes on to the other shops.
        run = f.playbook("program_rates.yml", "-e", "taksor_set=new", "-e", "taksor_batch=2",
                         "-e", "taksor_max_fail=70")
        lines = fx.summary(run.stdout)
        counts = fx.recap(run.stdout)
        self.assertEqual((counts["gone"]["unreachable"], counts["gone"]["failed"]), (1, 0), run.stdout)
        self.assertTrue(lines["gone"].startswith("unreachable: "), lines["gone"])
        self.assertTrue(lines["noadapter"].startswith("failed: "), lines["noadapter"])
        self.assertEqual([lines[t] for t in ("first",) + rest], ["programmed"] * 4)
        report = self.by_till()
        self.assertEqual((report["gone"]["result"], report["gone"]["kind"]), ("unreachable", "unreachable"))

        # Over the failure limit (2 of 3 is over 30 %): the run stops, and the lines say why.
        run = f.playbook("program_rates.yml", "-e", "taksor_set=old", "-e", "taksor_batch=2",
                         "-e", "taksor_max_fail=30")
        self.assertNotEqual(run.returncode, 0)
        lines = fx.summary(run.stdout)
        self.assertEqual(lines["first"], "programmed")
        for till in rest:
            self.assertEqual(lines[till], "not run: the run stopped before this till's batch: the failure limit "
                                          "stopped the run (taksor_max_fail, or every till of a batch failed or was "
                                          "unreachable)", run.stdout)
        self.assertIn("the failure limit stops the run: 2 of 3 tills of this batch failed or were unreachable, "
                      "over taksor_max_fail (30 %)", run.stdout)
        self.assertEqual(self.by_till()["third"]["result"], "not run")

        # The unreachable till last in Ansible's order, one batch, the free strategy: one block, all true.
        f.hosts["shop_zamek"].pop("gone")
        f.hosts["shop_zzz"] = {"gone": dict(unreachable(), taksor_com=1)}
        f.write_inventory()
        run = f.playbook("program_rates.yml", "-e", "taksor_set=new", "-e", "taksor_max_fail=100",
                         environment={"ANSIBLE_STRATEGY": "free"})
        lines = fx.summary(run.stdout)
        self.assertEqual(list(lines)[-1], "gone")
        self.assertTrue(lines["gone"].startswith("unreachable: "), lines["gone"])
        self.assertEqual([lines[t] for t in ("first",) + rest], ["programmed", "unchanged", "unchanged", "unchanged"])

        # --limit: the tills left out are not the run's, so they are not listed at all.
        run = f.playbook("program_rates.yml", "-e", "taksor_set=old", "--limit", "second,third")
        self.assertEqual(fx.summary(run.stdout), {"second": "programmed", "third": "programmed"})
        self.assertEqual(sorted(self.by_till()), ["second", "third"])

    def test_a_till_without_a_shop_or_tills_sharing_a_record_stop_the_run_first(self):
        f = self.fleet
        f.add("a1", "shop_rynek")
        f.add("b1", "shop_dworcowa")
        f.add("stray", "shop_rynek")
        f.write_inventory()
        # Every till also in a parent group of its system, and one till moved out of its shop.
        with open(f.inventory, encoding="utf-8") as text:
            inventory = json.load(text)
        tills = inventory["all"]["children"]["tills"]["children"]
        stray = tills["shop_rynek"]["hosts"].pop("stray")
        tills["unsorted"] = {"hosts": {"stray": stray}}
        inventory["all"]["children"]["debian12"] = {"children": {"tills": {}}}
        with open(f.inventory, "w", encoding="utf-8") as out:
            json.dump(inventory, out)
        run = f.playbook("program_rates.yml", "-e", "taksor_set=new")
        self.assertNotEqual(run.returncode, 0)
        self.assertIn("no shop for stray: put each till in exactly one group whose name begins with shop_",
                      run.stdout + run.stderr)
        for till in ("a1", "b1", "stray"):
            self.assertEqual(f.direct(till, "--read")["table"], OLD, till)
        # Two tills on one machine with one record (taksor's default, or the same file named twice).
        for a1_record, b1_record, shared in ((None, None, "taksor's default record"),
                                             ("/tmp/one.jsonl", "/tmp/one.jsonl", "/tmp/one.jsonl")):
            for till, record in (("a1", a1_record), ("b1", b1_record)):
                hosts = tills["shop_rynek" if till == "a1" else "shop_dworcowa"]["hosts"]
                hosts[till] = {k: v for k, v in hosts[till].items() if k != "taksor_audit"}
                hosts[till].update({"taksor_audit": record} if record else {})
            with open(f.inventory, "w", encoding="utf-8") as out:
                json.dump(inventory, out)
            run = f.playbook("program_rates.yml", "-e", "taksor_set=new", "--limit", "a1,b1")
            self.assertNotEqual(run.returncode, 0)
            self.assertIn("a1, b1 would share %s on the control machine: give each till a taksor_audit of its own"
                          % shared, run.stdout)
            self.assertEqual(f.direct("a1", "--read")["table"], OLD)
        f.write_inventory()
        # Without it, the shops are the shop_ groups, whatever other groups hold the tills.
        run = f.playbook("program_rates.yml", "-e", "taksor_set=new", "--limit", "a1,b1")
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertIn("press OK: shop_rynek (a1); shop_dworcowa (b1)", run.stdout)
        self.assertEqual({t: l["shop"] for t, l in self.by_till().items()}, {"a1": "shop_rynek", "b1": "shop_dworcowa"})

    def test_the_emulated_tills_recipe(self):
        f = self.fleet
        script = os.path.join(EXAMPLES, "emulated_tills.sh")
        folder = os.path.join(f.folder, "try-fleet")
        env = dict(f.environment, TAKSOR=f.wrapper, EMULATOR=fx.EMULATOR)
        started = subprocess.run([script, "start", "4", folder], env=env, capture_output=True, text=True,
                                 timeout=fx.DEADLINE, check=False)
        self.assertEqual(started.returncode, 0, started.stderr)
        with open(os.path.join(folder, "pids"), encoding="utf-8") as listed:
            pids = [int(line) for line in listed]
        try:
            f.inventory = started.stdout.strip()
            run = f.playbook("program_rates.yml", "-e", "taksor_set=new")
            self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
            self.assertEqual(fx.summary(run.stdout), {"kasa%d" % i: "programmed" for i in range(1, 5)})
            self.assertIn("shop_1 (kasa1, kasa2, kasa3); shop_2 (kasa4)", run.stdout)
            # Each till's change in its own record, and only there.
            for i in range(1, 5):
                with open(os.path.join(folder, "records", "kasa%d" % i, "audit.jsonl"), encoding="utf-8") as record:
                    lines = [json.loads(line) for line in record]
                self.assertEqual({line.get("device") for line in lines if line.get("device")},
                                 {os.path.join(folder, "kasa%d.tty" % i)}, lines)
        finally:
            stopped = subprocess.run([script, "stop", folder], env=env, capture_output=True, text=True,
                                     timeout=fx.DEADLINE, check=False)
        self.assertEqual(stopped.returncode, 0, stopped.stderr)

        def gone():
            for pid in pids:
                try:
                    os.waitpid(pid, os.WNOHANG)
                except ChildProcessError:
                    pass
                try:
                    os.kill(pid, 0)
                    return False
                except ProcessLookupError:
                    pass
            return True
        fx.wait_for(gone, "the emulated tills to end", 10)

    def test_group_vars_beside_the_playbooks_are_used(self):
        # The inventory elsewhere, the playbooks' folder copied as docs/fleet.md says, with a
        # group_vars file of its own beside them.
        f = self.fleet
        f.add("healthy", "shop_rynek")
        f.write_inventory()
        copied = os.path.join(f.folder, "fleet")
        shutil.copytree(EXAMPLES, copied, ignore=shutil.ignore_patterns("__pycache__"))
        os.makedirs(os.path.join(copied, "group_vars"))
        with open(os.path.join(copied, "group_vars", "tills.yml"), "w", encoding="utf-8") as out:
            out.write("taksor_note: from the playbooks' group_vars\n")
        run = subprocess.run(["ansible-playbook", "-i", f.inventory, os.path.join(copied, "program_rates.yml"),
                              "-e", "taksor_set=new"], env=dict(f.environment, ANSIBLE_CONFIG=os.path.join(
                                  copied, "ansible.cfg")), stdin=subprocess.DEVNULL, capture_output=True, text=True,
                             timeout=fx.DEADLINE, check=False)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertEqual(self.by_till()["healthy"]["note"], "from the playbooks' group_vars")

    def test_interrupted_run_says_which_till_is_unknown(self):
        # A terminal's Ctrl+C (SIGINT to the whole foreground process group), and SIGTERM to the
        # control machine's ansible-playbook alone.
        for how in ("ctrl-c", "sigterm"):
            with self.subTest(how=how):
                f = fx.Fleet("taksor-fleet-")
                try:
                    self.interrupt(f, how)
                finally:
                    f.close()

    def interrupt(self, f, how):
        f.add("quick", "shop_rynek")
        f.add("silent", "shop_rynek", ["--silent"])
        f.add("later", "shop_dworcowa")
        f.write_inventory()
        process = subprocess.Popen(
            ["ansible-playbook", "-i", f.inventory, os.path.join(EXAMPLES, "program_rates.yml"),
             "-e", "taksor_set=new", "-e", "taksor_batch=shop"],
            env=f.environment, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
            text=True, start_new_session=True)
        try:
            fx.wait_for(lambda: os.path.exists(f.report) and any(l["till"] == "quick" for l in f.report_lines()),
                        "quick's line")
            fx.wait_for(lambda: subprocess.run(["pgrep", "-f", "1=" + f.tills["silent"].link],
                                               capture_output=True).returncode == 0, "the silent till's taksor")
            if how == "ctrl-c":
                os.killpg(process.pid, signal.SIGINT)
            else:
                process.send_signal(signal.SIGTERM)
            output, _ = process.communicate(timeout=fx.DEADLINE)
        finally:
            if process.poll() is None:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
        lines = fx.summary(output)
        self.assertEqual(lines["quick"], "programmed")
        self.assertTrue(lines["silent"].startswith("interrupted: the run stopped while taksor ran"), lines["silent"])
        self.assertTrue(lines["later"].startswith("not run: the run stopped before this till's batch"), lines["later"])
        if how == "sigterm":
            self.assertIn("stopped by signal 15", lines["silent"])
        self.assertEqual({l["till"]: l["result"] for l in f.report_lines()},
                         {"quick": "programmed", "silent": "interrupted", "later": "not run"})
        if how == "ctrl-c":  # taksor had the Ctrl+C too: it gave up its wait and freed the port
            fx.wait_for(lambda: fx.port_is_free(f.tills["silent"].link), "the silent till's port to be free", 10)

    def test_one_shop_at_a_time_and_the_printer_asks_for_ok(self):
        f = self.fleet
        keypad = os.path.join(f.folder, "asks.keys")
        f.add("asks", "shop_rynek", ["--ask-ok", "--control", keypad])
        f.add("never", "shop_rynek", ["--ask-ok", "--ok-wait", str(NEVER_OK_MS)])
        f.add("due", "shop_dworcowa", ["--report-due", "41"])
        f.add("plain", "shop_dworcowa")
        f.write_inventory()
        if os.path.exists(f.report):
            os.unlink(f.report)
        process = subprocess.Popen(
            ["ansible-playbook", "-i", f.inventory, os.path.join(EXAMPLES, "program_rates.yml"),
             "-e", "taksor_set=new", "-e", "taksor_max_fail=100", "-e", "taksor_batch=shop"],
            env=f.environment, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
            text=True)
        try:
            # OK on the printer's keypad once its display asks, as the person at the till would.
            fx.wait_for(lambda: fx.keypad(keypad, "display").startswith("ZAPISAC STAWKI?"), "the question")
            self.assertEqual(fx.keypad(keypad, "ok"), "STAWKI ZAPISANE")
            output, _ = process.communicate(timeout=fx.DEADLINE)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
        lines = fx.summary(output)
        self.assertEqual(lines["asks"], "programmed")
        self.assertEqual(lines["plain"], "programmed")
        self.assertEqual(lines["never"], "failed: %s [%s]" % (CANCELLED_REASON, CANCELLED[1]))
        self.assertEqual(lines["due"], "failed: Printer error code: 41 [refused]")
        # One shop a batch, as asked: each announced before any of its tills is touched.
        first = output.index("stand by now, the daily report made and someone at the printer to press OK: "
                             "shop_rynek (asks, never)")
        second = output.index("stand by now, the daily report made and someone at the printer to press OK: "
                              "shop_dworcowa (due, plain)")
        self.assertLess(first, output.index("changed: [asks]"))
        self.assertLess(output.index("changed: [asks]"), second)
        self.assertLess(second, output.index("changed: [plain]"))
        report = self.by_till()
        self.assertEqual((report["never"]["kind"], report["never"]["printer_error"]), (CANCELLED[1], CANCELLED[0]))
        self.assertEqual((report["due"]["kind"], report["due"]["printer_error"]), ("refused", 41))
        for till, number in (("never", CANCELLED[0]), ("due", 41)):
            with open(f.record_path(till), encoding="utf-8") as record:
                last = json.loads(record.readlines()[-1])
            self.assertEqual((last["result"], last["printer_error"]), (CANCELLED_RECORD if till == "never" else "refused",
                                                                       number), last)

    def test_one_run_one_report_file(self):
        f = self.fleet
        f.add("kasa1", "shop_rynek")
        f.add("kasa2", "shop_rynek")
        f.write_inventory()
        runs = os.path.join(f.folder, "runs")
        # A path without {time}, twice; then two runs at once, in the same second or not (each on a
        # till of its own: one printer's port takes one program at a time).
        for path in ("fixed.jsonl", "fixed.jsonl"):
            run = f.playbook("read_rates.yml", "--limit", "kasa1",
                             environment={"TAKSOR_RUN_REPORT": os.path.join(runs, path)})
            self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        together = [subprocess.Popen(
            ["ansible-playbook", "-i", f.inventory, os.path.join(EXAMPLES, "read_rates.yml"), "--limit", till],
            env=dict(f.environment, TAKSOR_RUN_REPORT=os.path.join(runs, "run-{time}.jsonl")),
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            for till in ("kasa1", "kasa2")]
        for process in together:
            output, _ = process.communicate(timeout=fx.DEADLINE)
            self.assertEqual(process.returncode, 0, output)
        files = sorted(os.listdir(runs))
        self.assertEqual(len(files), 4, files)
        self.assertEqual(files[:2], ["fixed-2.jsonl", "fixed.jsonl"])
        ids, tills = set(), []
        for name in files:
            with open(os.path.join(runs, name), encoding="utf-8") as lines:
                lines = [json.loads(line) for line in lines]
            self.assertEqual(len(lines), 1, name)
            tills.append(lines[0]["till"])
            self.assertEqual(lines[0]["result"], "read", name)
            self.assertEqual(lines[0]["inventory"], [f.inventory])
            ids.add(lines[0]["run"])
        self.assertEqual(len(ids), 4)
        self.assertEqual(sorted(tills), ["kasa1", "kasa1", "kasa1", "kasa2"])

    def test_a_windows_tills_record_is_fetched_from_its_local_application_data(self):
        # No Windows host here: the tills' shell stands in for one. It answers the question for
        # the record's place as PowerShell would (the folder of the local application data, a
        # variable, a leading ~), from what the command carries as base64; the fetch after it then
        # fails (this machine has no PowerShell), which shows where it looked, and makes the row.
        f = self.fleet
        shell = os.path.join(f.folder, "bin", "windows-sh")
        with open(shell, "w", encoding="utf-8") as out:
            out.write("#!/usr/bin/python3\nimport base64, os, re, sys\n"
                      "words = sys.argv[2].split()\n"
                      "if words[:4] != ['PowerShell', '-NoProfile', '-NonInteractive', '-EncodedCommand']:\n"
                      "    os.execv('/bin/sh', ['/bin/sh'] + sys.argv[1:])\n"
                      "script = base64.b64decode(words[4]).decode('utf-16-le')\n"
                      "local, home = 'C:\\\\Users\\\\anna\\\\AppData\\\\Local', 'C:\\\\Users\\\\anna'\n"
                      "given = re.findall(r\"FromBase64String\\('([^']*)'\\)\", script)\n"
                      "if \"GetFolderPath('LocalApplicationData')\" in script and not given:\n"
                      "    print(local + '\\\\taksor\\\\audit.jsonl')\n"
                      "else:\n"
                      "    path = base64.b64decode(given[0]).decode().replace('%LOCALAPPDATA%', local)\n"
                      "    print(home + path[1:] if path.startswith('~') else path)\n")
        os.chmod(shell, 0o755)
        f.hosts["shop_rynek"] = {
            "ps": {"ansible_shell_type": "powershell"},
            "cmd": {"ansible_shell_type": "cmd"},
            "own": {"ansible_shell_type": "powershell", "taksor_audit": "D:\\taksor\\audit.jsonl"},
            "variable": {"ansible_shell_type": "cmd", "taksor_audit": "%LOCALAPPDATA%\\kasa\\audit.jsonl"},
            "home": {"ansible_shell_type": "powershell", "taksor_audit": "~\\records\\audit.jsonl"}}
        f.write_inventory()
        # A region group made before the shops, holding a till too: the shop is still its shop_ group.
        with open(f.inventory, encoding="utf-8") as given:
            inventory = json.load(given)
        inventory["all"]["children"] = dict({"region_south": {"hosts": {"ps": {}}}}, **inventory["all"]["children"])
        with open(f.inventory, "w", encoding="utf-8") as out:
            json.dump(inventory, out)
        collected = os.path.join(f.folder, "collected")
        run = f.playbook("collect_records.yml", "-e", "taksor_collect=" + collected,
                         environment={"ANSIBLE_EXECUTABLE": shell})
        self.assertEqual(run.returncode, 2, run.stdout + run.stderr)
        with open(os.path.join(collected, "tills.json"), encoding="utf-8") as listed:
            tills = json.load(listed)["tills"]
        for till, where in (("ps", "C:\\Users\\anna\\AppData\\Local\\taksor\\audit.jsonl"),
                            ("cmd", "C:\\Users\\anna\\AppData\\Local\\taksor\\audit.jsonl"),
                            ("own", "D:\\taksor\\audit.jsonl"),
                            ("variable", "C:\\Users\\anna\\AppData\\Local\\kasa\\audit.jsonl"),
                            ("home", "C:\\Users\\anna\\records\\audit.jsonl")):
            with self.subTest(till=till):
                self.assertIn("(%s)" % where, tills[till]["not_collected"] or "", run.stdout)
                self.assertEqual(tills[till]["shop"], "shop_rynek")
        with open(os.path.join(collected, "fleet-report.csv"), encoding="utf-8") as sheet:
            import csv
            rows = {row["till"]: row for row in csv.DictReader(sheet)}
        self.assertTrue(rows["ps"]["reason"].startswith("records not collected: "), rows["ps"])

    def test_fleet_report_from_the_tills_records_in_a_browser(self):
        f = self.fleet
        f.add("healthy", "shop_rynek")
        f.add("refusing", "shop_rynek", ["--refuse", "37"])
        f.add("keeps", "shop_dworcowa", ["--keep-rates"])
        f.add("cut", "shop_dworcowa")
        f.add("found", "shop_dworcowa")
        f.add("untouched", "shop_dworcowa")
        # A till whose name is no file name, with a record of its own; and one nobody reaches.
        odd = os.path.join(f.folder, "odd-record.jsonl")
        f.hosts["shop_zamek"] = {"zamek/kasa10": {"taksor_com": 1, "taksor_audit": odd},
                                 "gone": dict(unreachable(), taksor_com=1)}
        f.write_inventory()
        runs = os.path.join(f.home, "taksor-runs")
        probe = "A</td><td>B"
        run = f.playbook("program_rates.yml", "-e", "taksor_set=new", "-e", "taksor_max_fail=100",
                         "-e", json.dumps({"taksor_note": probe}),
                         "--limit", "healthy,refusing,keeps,cut,found", environment={"TAKSOR_RUN_REPORT": os.path.join(runs, "run-{time}.jsonl")})
        self.assertIn("TAKSOR: every till", run.stdout)
        # A power cut during the rate packet: the record holds an attempt and no outcome.
        # Another, and the table that a later read found there, which holds that change's set.
        # Both after the run, as a later change would be.
        now = datetime.datetime.now().astimezone().isoformat(timespec="milliseconds")
        found = {"time": now, "id": "found-1", "set": "old", "after": OLD, "result": "found"}
        for till, later in (("cut", []), ("found", [found])):
            attempt = {"time": now, "user": "serwis", "id": till + "-1", "set": "old",
                       "before": NEW, "result": "attempt", "note": "cut"}
            with open(f.record_path(till), "a", encoding="utf-8") as record:
                record.writelines(json.dumps(line) + "\n" for line in [attempt] + later)
        with open(odd, "w", encoding="utf-8") as record:
            record.write(json.dumps({"time": "2027-01-01T06:00:00.000+01:00", "id": "odd-1", "set": "new",
                                     "result": "programmed", "after": NEW}) + "\n")
        collected = os.path.join(f.folder, "collected")
        run = f.playbook("collect_records.yml", "-e", "taksor_collect=" + collected)
        # The till nobody reached is said, and fails the run, once the report is made.
        self.assertEqual(run.returncode, 2, run.stdout + run.stderr)
        self.assertRegex(run.stdout, r"records not collected: gone: .*ssh")
        self.assertTrue(os.path.isfile(os.path.join(collected, "tills", "healthy", "audit.jsonl")))
        self.assertEqual(sorted(os.listdir(os.path.join(collected, "tills"))),
                         sorted(set(f.tills) - {"untouched"} | {"till-" + hashlib.sha1(b"zamek/kasa10").hexdigest()[:16]}))
        self.assertTrue(os.listdir(os.path.join(collected, "runs")))

        with open(os.path.join(collected, "fleet-report.csv"), encoding="utf-8") as sheet:
            import csv
            rows = {row["till"]: row for row in csv.DictReader(sheet)}
        self.assertEqual(sorted(rows), sorted(list(f.tills) + ["zamek/kasa10", "gone"]))
        self.assertEqual((rows["healthy"]["holds"], rows["healthy"]["change"]), ("on target", "done"))
        self.assertEqual(rows["healthy"]["after"], "23 / 8 / 0 / 5 / - / - / zw.")
        self.assertEqual((rows["refusing"]["holds"], rows["refusing"]["change"]), ("not on target", "FAILED"))
        self.assertEqual((rows["keeps"]["holds"], rows["keeps"]["result"]), ("not on target", "mismatch"))
        self.assertEqual(rows["cut"]["holds"], "unknown")
        self.assertTrue(rows["cut"]["change"].startswith("UNKNOWN"))
        self.assertEqual((rows["found"]["change"], rows["found"]["result"], rows["found"]["holds"]),
                         ("done", "found later, holding the set", "not on target"))
        self.assertEqual((rows["untouched"]["holds"], rows["untouched"]["reason"]),
                         ("unknown", "no record, and no run read its table"))
        self.assertEqual(rows["zamek/kasa10"]["holds"], "on target")
        self.assertEqual(rows["gone"]["holds"], "unknown")
        self.assertRegex(rows["gone"]["reason"], r"^records not collected: .*ssh")

        # --limit to a till without a record: its row, nothing else fails.
        alone = os.path.join(f.folder, "alone")
        run = f.playbook("collect_records.yml", "-e", "taksor_collect=" + alone, "--limit", "untouched")
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        with open(os.path.join(alone, "fleet-report.csv"), encoding="utf-8") as sheet:
            self.assertEqual([(r["till"], r["holds"]) for r in csv.DictReader(sheet)], [("untouched", "unknown")])

        page = os.path.join(collected, "fleet-report.html")
        with open(page, encoding="utf-8") as text:
            source = text.read()
        self.assertNotRegex(source, r"(?i)<script|<link|<img|<iframe|@import|url\(|https?:")
        if fx.chromium() is None:
            self.skipTest("no chromium (scripts/setup.sh installs it)")
        # One browser run: the DOM as it shows it, a screenshot and the page printed.
        os.makedirs(ARTIFACTS, exist_ok=True)
        shot = os.path.join(ARTIFACTS, "fleet-report.png")
        printed = os.path.join(ARTIFACTS, "fleet-report.pdf")
        for made in (shot, printed):
            if os.path.exists(made):
                os.unlink(made)
        dom = fx.browser(page, f.folder, "--dump-dom", "--screenshot=" + shot, "--window-size=1400,900",
                         "--hide-scrollbars", "--print-to-pdf=" + printed, "--no-pdf-header-footer")
        shown = Page(dom)
        self.assertEqual(shown.counts, {"tills": 8, "on": 2, "off": 3, "unknown": 3})
        self.assertEqual(shown.rows["healthy"]["class"], "on")
        self.assertEqual(shown.rows["refusing"]["class"], "off")
        self.assertEqual(shown.rows["keeps"]["class"], "off")
        self.assertEqual(shown.rows["cut"]["class"], "unknown")
        # The note, a cell end in it, stays one cell.
        self.assertEqual(len(shown.rows["healthy"]["cells"]), 15)
        self.assertEqual(shown.rows["healthy"]["cells"][8], probe)
        self.assertIn("UNKNOWN", shown.rows["cut"]["cells"][5])
        self.assertEqual(shown.rows["refusing"]["cells"][14], "failed: Printer error code: 37")
        colours = fx.png_colours(shot)
        self.assertIn(bytes([0xF8, 0xD0, 0xD0]), colours, "no row off target to be seen")
        self.assertIn(bytes([0xFB, 0xE8, 0xB0]), colours, "no unknown row to be seen")
        shutil.copy(page, os.path.join(ARTIFACTS, "fleet-report.html"))
        # Printed, it is A4 landscape, as its page style asks.
        with open(printed, "rb") as pdf:
            data = pdf.read()
        self.assertTrue(data.startswith(b"%PDF"))
        boxes = re.findall(rb"/MediaBox\s*\[\s*0 0 ([\d.]+) ([\d.]+)\s*\]", data)
        self.assertTrue(boxes, "no page in the printed report")
        for width, height in boxes:
            self.assertAlmostEqual(float(width), 841.9, delta=2)
            self.assertAlmostEqual(float(height), 595.3, delta=2)


class Page(html.parser.HTMLParser):
    """What the browser's DOM holds: the counts and each till's row."""

    def __init__(self, dom):
        super().__init__()
        self.counts, self.rows = {}, {}
        self._count = self._row = self._cell = None
        self.feed(dom)

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "li" and "data-count" in attrs:
            self._count = attrs["data-count"]
        elif tag == "tr" and "data-till" in attrs:
            self._row = self.rows[attrs["data-till"]] = {"class": attrs.get("class"), "cells": []}
        elif tag == "td" and self._row is not None:
            self._cell = ""

    def handle_endtag(self, tag):
        if tag == "td" and self._row is not None and self._cell is not None:
            self._row["cells"].append(self._cell)
            self._cell = None
        elif tag == "tr":
            self._row = None
        elif tag == "li":
            self._count = None

    def handle_data(self, data):
        if self._cell is not None:
            self._cell += data
        elif self._count is not None and data.strip().isdigit():
            self.counts[self._count] = int(data)


def run_side_by_side():
    names = unittest.TestLoader().getTestCaseNames(FleetTest)
    runs = [(name, subprocess.Popen([sys.executable, os.path.abspath(__file__), *sys.argv[1:5], name],
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True))
            for name in names]
    failed = []
    for name, run in runs:
        output, _ = run.communicate()
        print("==== %s (exit %d)\n%s" % (name, run.returncode, output), flush=True)
        if run.returncode != 0:
            failed.append(name)
    print("%d cases, %d failed%s" % (len(names), len(failed), ": " + ", ".join(failed) if failed else ""))
    return 1 if failed else 0


if __name__ == "__main__":
    if len(sys.argv) > 5:
        unittest.main(argv=sys.argv[:1] + ["FleetTest." + sys.argv[5]], verbosity=2)
    else:
        sys.exit(run_side_by_side())
