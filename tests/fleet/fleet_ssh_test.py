#!/usr/bin/env python3
"""The playbooks, module and report callback over real SSH: an sshd of the test's own on
127.0.0.x addresses, a user of its own in dialout, a till of every kind on its own address.

usage: fleet_ssh_test.py TAKSOR EMULATOR EXAMPLES_DIR ARTIFACT_DIR   (as root: it makes the user)
"""
import csv
import json
import os
import re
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

# Every kind of till: its shop, the emulator's faults, and what the run must say of it
# (the result, the kind, a piece of the reason). The slow one is slow by its printer's doing: it
# asks for OK, and the test cancels the change on its keypad only once every other till of the
# batch has its line in the run's report. Unanswered, it cancels by itself after SLOW_MS.
SLOW_MS = 15000
KINDS = {
    "healthy":    ("shop_rynek", [], ("programmed", None, None)),
    "slow":       ("shop_rynek", ["--ask-ok", "--ok-wait", str(SLOW_MS)],
                   ("failed", "no-ok", "nikt nie potwierdzil jej klawiszem OK")),
    "refusing":   ("shop_rynek", ["--refuse", "37"], ("failed", "refused", "Printer error code: 37")),
    "unconfirmed": ("shop_rynek", ["--unconfirmed"], ("failed", "not-confirmed", "nie potwierdzila")),
    "nopermission": ("shop_dworcowa", [], ("failed", "port", "")),
    "busy":       ("shop_dworcowa", [], ("failed", "port", "zajety")),
    "already":    ("shop_dworcowa", [], ("unchanged", None, None)),
    "noadapter":  ("shop_zamek", [], ("failed", "port", "nie ma takiego portu")),
    "keeps":      ("shop_zamek", ["--keep-rates"], ("mismatch", "mismatch", "roznia sie")),
    "six":        ("shop_zamek", ["--rates", "6"], ("programmed", None, None)),
    # The till's own words, which a terminal would have merged into stdout and lost.
    "noprogram":  ("shop_zamek", [], ("failed", "exec", "failed to run /nonexistent/taksor on the till: ")),
    "old":        ("shop_zamek", [], ("failed", "version", "the till's taksor 0.9.2 takes no --note: taksor 1.0.0")),
}


@unittest.skipUnless(os.geteuid() == 0, "makes an SSH user and starts sshd: run as root (CI is)")
class FleetOverSsh(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        f = cls.fleet = fx.Fleet("taksor-fleet-ssh-", till_user_home=True)
        cls.user = fx.SshUser(f.till_home)
        names = list(KINDS) + ["unreachable"]
        addresses = {name: "127.0.0.%d" % (10 + i) for i, name in enumerate(names)}
        # The unreachable till's address has no sshd on it.
        cls.sshd = fx.Sshd(f.folder, [addresses[n] for n in KINDS])
        cls.keypad = os.path.join(f.folder, "slow.keys")
        for name, (shop, faults, _) in KINDS.items():
            if name == "slow":
                faults = faults + ["--control", cls.keypad]
            till = f.add(name, shop, faults, device=False if name == "noadapter" else None,
                         **cls.sshd.host_variables(addresses[name]))
            if till.process and name != "nopermission":
                os.chown(till.pty, 0, grp_id("dialout"))
                os.chmod(till.pty, 0o660)
        f.hosts["shop_zamek"]["unreachable"] = dict(cls.sshd.host_variables(addresses["unreachable"]), taksor_com=1)
        f.hosts["shop_zamek"]["noprogram"]["taksor_bin"] = "/nonexistent/taksor"
        f.hosts["shop_zamek"]["old"]["taksor_bin"] = cls.old_taksor = os.path.join(f.folder, "bin", "taksor-0.9.2")
        cls.old_ran = os.path.join(f.till_home, "old-taksor.ran")  # where the SSH user may write
        with open(cls.old_taksor, "w", encoding="utf-8") as out:
            out.write("#!/bin/sh\ncase $1 in --version) echo 'taksor 0.9.2';; --help) printf '  --com X\\n  --audit X\\n"
                      "  --program X\\n  --json X\\n';; *) touch %s;; esac\n" % cls.old_ran)
        os.chmod(cls.old_taksor, 0o755)
        # A record named from the till's home: "~" is the SSH user's, not the control machine's.
        f.hosts["shop_rynek"]["healthy"]["taksor_audit"] = "~/records/healthy/audit.jsonl"
        f.write_inventory(ansible_ssh_timeout=5)
        records = os.path.join(f.till_home, "records")
        for folder in [records] + [os.path.join(records, n) for n in os.listdir(records)]:
            cls.user.own(folder, 0o700)
        f.direct("already", "--program", "new")
        f.hold("busy")

    @classmethod
    def tearDownClass(cls):
        cls.fleet.close()
        cls.sshd.stop()
        fx.SshUser.remove()

    def test_a_till_of_every_kind_over_ssh(self):
        f = self.fleet
        # Check mode over SSH first, the slow till left out: what would change, nothing written.
        run = f.playbook("program_rates.yml", "-e", "taksor_set=new", "--check", "--diff",
                         "--limit", "all:!slow")
        lines = fx.summary(run.stdout)
        self.assertEqual(lines["healthy"], "would-program")
        self.assertEqual(lines["already"], "unchanged")
        self.assertEqual(fx.recap(run.stdout)["healthy"]["changed"], 1)
        self.assertIn("+Stawka A:   23.0 %", run.stdout)
        self.assertEqual(f.direct("healthy", "--read")["table"], OLD)

        start = time.monotonic()
        output = self.run_with_the_slow_till_cancelled_last(
            "-e", "taksor_set=new", "-e", "taksor_max_fail=100", "-e", "taksor_batch=20",
            "-e", json.dumps({"taksor_note": "over ssh"}))
        took = time.monotonic() - start
        lines = fx.summary(output)
        report = {line["till"]: line for line in f.report_lines()}
        self.assertEqual(sorted(report), sorted(list(KINDS) + ["unreachable"]))
        for name, (_, _, (result, kind, words)) in KINDS.items():
            with self.subTest(till=name):
                line = report[name]
                self.assertEqual((line["result"], line["kind"]), (result, kind), line)
                self.assertIn(words or "", line["reason"] or "")
                self.assertTrue(lines[name].startswith(result), lines[name])
                if words:
                    self.assertIn(words, lines[name])
        self.assertEqual(report["healthy"]["after"], NEW)
        self.assertFalse(os.path.exists(self.old_ran), "the old taksor ran without --note")
        # taksor's stderr apart from its JSON, with nothing of the connection in it; unreachable as such.
        refused = json.loads(re.search(r"^fatal: \[refusing\]: FAILED! => (\{.*\})$", output, re.M).group(1))
        self.assertEqual(refused["stderr"], "taksor: Problem z nowymi stawkami vat: Printer error code: 37")
        self.assertEqual(refused["cmd"][-3:], ["new", "--json", "1"])
        self.assertIn("--note", refused["cmd"])
        counts = fx.recap(output)
        self.assertEqual((counts["unreachable"]["unreachable"], counts["unreachable"]["failed"]), (1, 0))
        self.assertEqual(report["healthy"]["audit"], "written")
        self.assertEqual(report["six"]["after"], NEW[:6])
        self.assertEqual(report["refusing"]["printer_error"], 37)
        self.assertTrue(report["keeps"]["changed"])
        # Stored but never confirmed: nobody knows whether it took, and the report says so, not false.
        self.assertIsNone(report["unconfirmed"]["changed"])
        self.assertIn("(whether the rate packet was executed is not known: read the till)", lines["unconfirmed"])
        self.assertFalse(report["refusing"]["changed"])
        self.assertEqual((report["unreachable"]["result"], report["unreachable"]["kind"]),
                         ("unreachable", "unreachable"))
        self.assertTrue(lines["unreachable"].startswith("unreachable: "), lines["unreachable"])
        self.assertLess(took, 60)
        # The user's record of its own till, on the till.
        with open(f.record_path("healthy"), encoding="utf-8") as record:
            last = json.loads(record.readlines()[-1])
        self.assertEqual((last["user"], last["result"]), (fx.SSH_USER, "programmed"))

        # The records collected from the tills over SSH, and the report rendered from them.
        collected = os.path.join(f.folder, "collected")
        os.makedirs(os.path.join(f.home, "taksor-runs"))
        os.rename(f.report, os.path.join(f.home, "taksor-runs", "run-ssh.jsonl"))
        run = f.playbook("collect_records.yml", "-e", "taksor_collect=" + collected)
        with open(os.path.join(collected, "fleet-report.csv"), encoding="utf-8") as sheet:
            rows = {row["till"]: row for row in csv.DictReader(sheet)}
        self.assertEqual((rows["healthy"]["holds"], rows["healthy"]["change"]), ("on target", "done"))
        self.assertEqual(rows["healthy"]["user"], fx.SSH_USER)
        self.assertEqual((rows["refusing"]["holds"], rows["refusing"]["change"]), ("not on target", "FAILED"))
        self.assertEqual(rows["keeps"]["change"], "FAILED")
        self.assertEqual(rows["already"]["holds"], "on target")
        self.assertEqual(rows["slow"]["change"], "FAILED")
        # Unreachable at collection too: its own row, and the collection fails with it.
        self.assertEqual(rows["unreachable"]["run_result"], "unreachable")
        self.assertEqual(rows["unreachable"]["holds"], "unknown")
        self.assertTrue(rows["unreachable"]["reason"].startswith("records not collected: "), rows["unreachable"])
        self.assertNotEqual(run.returncode, 0)
        self.assertIn("records not collected: unreachable: ", run.stdout)

    def test_stopped_with_ctrl_c_over_ssh_then_ok_then_a_read(self):
        f = self.fleet
        # Ctrl+C at the control machine's terminal (the whole process group), and the till's
        # connection alone cut off (its ssh stopped first), while the slow till's printer asks.
        for how in ("ctrl-c", "connection"):
            with self.subTest(how=how):
                if os.path.exists(f.report):
                    os.unlink(f.report)
                process = subprocess.Popen(
                    ["ansible-playbook", "-i", f.inventory, os.path.join(EXAMPLES, "program_rates.yml"),
                     "-e", "taksor_set=new", "--limit", "slow"],
                    env=f.environment, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                    text=True, start_new_session=True)
                try:
                    fx.wait_for(lambda: fx.keypad(self.keypad, "display").startswith("ZAPISAC STAWKI?"),
                                "the slow till's question")
                    if how == "ctrl-c":
                        os.killpg(process.pid, signal.SIGINT)
                    else:
                        clients = subprocess.run(["pgrep", "-s", str(process.pid), "-x", "ssh"], capture_output=True,
                                                 text=True, check=True).stdout.split()
                        for client in clients:
                            os.kill(int(client), signal.SIGINT)
                    output, _ = process.communicate(timeout=fx.DEADLINE)
                finally:
                    if process.poll() is None:
                        os.killpg(process.pid, signal.SIGKILL)
                        process.wait()
                line = fx.summary(output)["slow"]
                self.assertTrue(line.startswith("interrupted: the run stopped while taksor ran"), output)
                self.assertEqual([(l["till"], l["result"], l["kind"], l["changed"]) for l in f.report_lines()],
                                 [("slow", "interrupted", "interrupted", None)])
                if how == "ctrl-c":  # nobody answers this one: the printer keeps its table
                    self.assertEqual(fx.keypad(self.keypad, "cancel"), "ZMIANA STAWEK ANULOWANA")

        # The shop presses OK after all; a later read on the till records what the printer holds.
        self.assertEqual(fx.keypad(self.keypad, "ok"), "STAWKI ZAPISANE")
        record = f.record_path("slow")
        with open(record, encoding="utf-8") as lines:
            lines = [json.loads(text) for text in lines]
        change = [l for l in lines if l["result"] == "attempt"][-1]["id"]
        # Stopped on the till by the connection's end, as a terminal's hang-up would stop it.
        self.assertEqual([(l["result"], l["code"]) for l in lines if l["id"] == change][1:], [("failed", -12)])

        def read_and_collect(folder):
            # On the till, as its user, on its own record; then collected.
            run = subprocess.run(["runuser", "-u", fx.SSH_USER, "--", f.wrapper, "--com", "1=" + f.tills["slow"].link,
                                  "--audit", record, "--read", "--json", "1"],
                                 stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=fx.DEADLINE)
            self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
            with open(record, encoding="utf-8") as lines:
                results = [json.loads(text)["result"] for text in lines if json.loads(text)["id"] == change]
            run = f.playbook("collect_records.yml", "-e", "taksor_collect=" + os.path.join(f.folder, folder),
                             "--limit", "slow")
            self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
            with open(os.path.join(f.folder, folder, "fleet-report.csv"), encoding="utf-8") as sheet:
                return results, {r["till"]: r for r in csv.DictReader(sheet)}["slow"]

        # At once: the printer may still have been asking, so the read is seen, and the till unknown.
        results, row = read_and_collect("collected-at-once")
        self.assertEqual(results[1:], ["failed", "seen"])
        self.assertEqual((row["holds"], row["change"]), ("unknown", "UNKNOWN: outcome not recorded"), row)
        # Past the printer's window (the record's times moved back, as the clock would have): found.
        backdate(record, 20)
        results, row = read_and_collect("collected-later")
        self.assertEqual(results[1:], ["failed", "seen", "found"])
        self.assertEqual((row["holds"], row["change"], row["table"]),
                         ("on target", "done", "23 / 8 / 0 / 5 / - / - / zw."))
        self.assertTrue(row["result"].startswith("found later"), row)

    def run_with_the_slow_till_cancelled_last(self, *arguments):
        """program_rates.yml in the background; once every till but the slow one has its line in
        the report (in one batch, each line as soon as its till is done), the slow till's change
        is cancelled on its keypad. The run's output."""
        f = self.fleet
        if os.path.exists(f.report):
            os.unlink(f.report)
        process = subprocess.Popen(
            ["ansible-playbook", "-i", f.inventory, os.path.join(EXAMPLES, "program_rates.yml"), *arguments],
            env=f.environment, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
            text=True)
        quick = set(KINDS) - {"slow"} | {"unreachable"}

        def reported():
            try:
                return {line["till"] for line in f.report_lines()} if os.path.exists(f.report) else set()
            except ValueError:  # a line being written
                return set()
        try:
            fx.wait_for(lambda: quick <= reported(), "the quick tills' lines")
            self.assertNotIn("slow", reported(), "the quick tills were held up by the slow till")
            fx.wait_for(lambda: fx.keypad(self.keypad, "display").startswith("ZAPISAC STAWKI?"),
                        "the slow till's question")
            self.assertEqual(fx.keypad(self.keypad, "cancel"), "ZMIANA STAWEK ANULOWANA")
            output, _ = process.communicate(timeout=fx.DEADLINE)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
        return output


def grp_id(name):
    import grp
    return grp.getgrnam(name).gr_gid


def backdate(path, seconds):
    """Every line's time moved `seconds` back, in place: the same length, so the record's index of
    open changes still points at its lines."""
    import datetime
    with open(path, "r+", encoding="utf-8") as record:
        lines = record.read().splitlines(keepends=True)
        out = []
        for text in lines:
            line = json.loads(text)
            moved = datetime.datetime.fromisoformat(line["time"]) - datetime.timedelta(seconds=seconds)
            stamp = moved.isoformat(timespec="milliseconds")
            out.append(text.replace('"time":"%s"' % line["time"], '"time":"%s"' % stamp, 1))
            assert len(out[-1]) == len(text), (text, out[-1])
        record.seek(0)
        record.write("".join(out))


def fx_time(line):
    import datetime
    return datetime.datetime.fromisoformat(line["time"]).timestamp()


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
