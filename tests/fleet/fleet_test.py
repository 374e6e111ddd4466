#!/usr/bin/env python3
"""The example playbooks, unchanged, against four emulated tills on this machine.

Each till is a fiscal-printer-emulator on a pseudo-terminal of its own, reached through a
symlink in the test's folder (as a till reaches its adapter through /dev/serial/by-id), so a
till's printer can be replaced without touching the inventory. Ansible runs with a local
connection and keeps everything it writes in the test's folder.

usage: fleet_test.py TAKSOR EMULATOR EXAMPLES_DIR
"""
import fcntl
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ElementTree

TAKSOR, EMULATOR, EXAMPLES = (os.path.abspath(a) for a in sys.argv[1:4])
NEW_TABLE = [23, 8, 0, 5, None, None, "exempt"]
SILENT_BOUND = 4  # seconds the silent till may take in the test's inventory
DEADLINE = 60     # seconds any one step of the test may take at most


class Till:
    """One emulated printer, reached through `link`."""

    def __init__(self, link, *faults):
        self.link = link
        self.process = subprocess.Popen(
            [EMULATOR, "--pty", *faults], stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True)
        path = self.process.stdout.readline().strip()  # the emulator's first line; it then serves
        if not path.startswith("/dev/"):
            raise RuntimeError(f"emulator gave no pty: {path!r}")
        if os.path.lexists(link):
            os.unlink(link)
        os.symlink(path, link)

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=DEADLINE)
        self.process.stdout.close()


def port_is_free(link):
    """True when nobody holds the port's lock: what a second taksor would find."""
    fd = os.open(link, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        return True
    except BlockingIOError:
        return False
    finally:
        os.close(fd)


class FleetTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="taksor-fleet-")
        cls.tills = {
            "till1": Till(os.path.join(cls.folder, "till1.tty")),
            "till2": Till(os.path.join(cls.folder, "till2.tty")),
            "till3": Till(os.path.join(cls.folder, "till3.tty"), "--refuse", "37"),
            "till4": Till(os.path.join(cls.folder, "till4.tty"), "--silent"),
        }
        python = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
        hosts = {
            "till1": {"taksor_com": 1}, "till2": {"taksor_com": 2},
            "till3": {"taksor_com": 3}, "till4": {"taksor_com": 1, "taksor_timeout": SILENT_BOUND},
        }
        for name, till in cls.tills.items():
            hosts[name]["taksor_device"] = till.link
        inventory = {"all": {
            "vars": {"ansible_connection": "local", "ansible_python_interpreter": python,
                     "taksor_bin": TAKSOR, "taksor_timeout": 60},
            "children": {"tills": {"children": {
                "shop_rynek": {"hosts": {"till1": hosts["till1"], "till2": hosts["till2"]}},
                "shop_dworcowa": {"hosts": {"till3": hosts["till3"], "till4": hosts["till4"]}},
            }}}}}
        cls.inventory = os.path.join(cls.folder, "inventory.json")
        with open(cls.inventory, "w", encoding="utf-8") as out:
            json.dump(inventory, out)
        config = os.path.join(cls.folder, "ansible.cfg")
        open(config, "w", encoding="utf-8").close()
        cls.environment = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": cls.folder,
            "LANG": "C.UTF-8",
            "ANSIBLE_CONFIG": config,
            "ANSIBLE_HOME": os.path.join(cls.folder, "ansible"),
            "ANSIBLE_LOCAL_TEMP": os.path.join(cls.folder, "ansible-local"),
            "ANSIBLE_REMOTE_TEMP": os.path.join(cls.folder, "ansible-remote"),
            "ANSIBLE_NOCOLOR": "1",
            "ANSIBLE_RETRY_FILES_ENABLED": "0",
            "ANSIBLE_FORKS": "10",
            "ANSIBLE_CALLBACKS_ENABLED": "ansible.builtin.junit",
            "JUNIT_OUTPUT_DIR": os.path.join(cls.folder, "junit"),
            "JUNIT_TASK_CLASS": "yes",
        }

    @classmethod
    def tearDownClass(cls):
        for till in cls.tills.values():
            till.stop()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def playbook(self, name, *arguments):
        shutil.rmtree(self.environment["JUNIT_OUTPUT_DIR"], ignore_errors=True)
        run = subprocess.run(
            ["ansible-playbook", "-i", self.inventory, os.path.join(EXAMPLES, name), *arguments],
            env=self.environment, stdin=subprocess.DEVNULL, capture_output=True, text=True,
            timeout=DEADLINE, check=False)
        return run

    def summary(self, run):
        """The summary task's lines: {till: 'outcome[: reason]'}."""
        found = re.search(r'"msg": \[\n(.*?)\n\s*\]', run.stdout, re.S)
        self.assertIsNotNone(found, run.stdout + run.stderr)
        lines = [json.loads(line.strip().rstrip(",")) for line in found.group(1).splitlines()]
        return dict(line.split(": ", 1) for line in lines)

    def recap(self, run):
        """PLAY RECAP counters per host: {till: {'changed': n, 'failed': n, ...}}."""
        rows = re.findall(r"^(till\d)\s+: (.*)$", run.stdout, re.M)
        return {host: {k: int(v) for k, v in re.findall(r"(\w+)=(\d+)", counts)} for host, counts in rows}

    def program_task_seconds(self):
        """How long each till's taksor ran, from the junit callback's report."""
        seconds = {}
        for report in os.listdir(self.environment["JUNIT_OUTPUT_DIR"]):
            tree = ElementTree.parse(os.path.join(self.environment["JUNIT_OUTPUT_DIR"], report))
            for case in tree.iter("testcase"):
                task = re.search(r"\[(till\d)\] .*Program the rate set", case.get("name", ""))
                if task:
                    seconds[task.group(1)] = float(case.get("time"))
        return seconds

    def read_table(self, till):
        """The till's table as taksor reads it, straight from its printer."""
        run = subprocess.run(
            [TAKSOR, "--com", f"1={self.tills[till].link}", "--read", "--json", "1"],
            stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=DEADLINE, check=False)
        self.assertEqual(run.returncode, 0, run.stderr)
        return json.loads(run.stdout)["table"]

    def test_a_fleet_is_programmed_then_left_alone_then_checked_and_reported(self):
        # First run: the healthy tills are programmed, the refusing one fails with its reason,
        # the silent one is stopped at its bound without holding the others up.
        run = self.playbook("program_rates.yml", "-e", "taksor_set=new")
        self.assertNotEqual(run.returncode, 0, "failed tills must fail the run")
        summary = self.summary(run)
        self.assertEqual(summary["till1"], "programmed")
        self.assertEqual(summary["till2"], "programmed")
        self.assertTrue(summary["till3"].startswith("failed: "), summary["till3"])
        self.assertIn("37", summary["till3"])
        self.assertTrue(summary["till4"].startswith(f"failed: no result within {SILENT_BOUND} s"),
                        summary["till4"])
        recap = self.recap(run)
        self.assertEqual([recap[t]["changed"] for t in ("till1", "till2", "till3", "till4")], [1, 1, 0, 0])
        self.assertEqual([recap[t]["failed"] for t in ("till1", "till2", "till3", "till4")], [0, 0, 1, 1])
        seconds = self.program_task_seconds()
        self.assertGreaterEqual(seconds["till4"], SILENT_BOUND)
        for till in ("till1", "till2", "till3"):
            self.assertLess(seconds[till], SILENT_BOUND, f"{till} was held up")
        self.assertTrue(port_is_free(self.tills["till4"].link), "the stopped till still holds its port")
        self.assertEqual(subprocess.run(["pgrep", "-f", self.tills["till4"].link], check=False).returncode, 1,
                         "a taksor of the silent till is still running")

        # The refusal cleared (a new printer behind the same name): only that till is written.
        self.tills["till3"].stop()
        self.tills["till3"] = Till(self.tills["till3"].link)
        run = self.playbook("program_rates.yml", "-e", "taksor_set=new")
        summary = self.summary(run)
        self.assertEqual([summary[t] for t in ("till1", "till2", "till3")], ["unchanged", "unchanged", "programmed"])
        recap = self.recap(run)
        self.assertEqual([recap[t]["changed"] for t in ("till1", "till2", "till3")], [0, 0, 1])

        # Check mode: says what would change and writes nothing.
        run = self.playbook("program_rates.yml", "--check", "-e", "taksor_set=old")
        summary = self.summary(run)
        self.assertEqual([summary[t] for t in ("till1", "till2", "till3")], ["would-program"] * 3)
        for till in ("till1", "till2", "till3"):
            self.assertEqual(self.read_table(till), NEW_TABLE, f"check mode wrote to {till}")

        # The read-only report: a row for every till, with its table or its failure.
        report = os.path.join(self.folder, "rates.jsonl")
        run = self.playbook("read_rates.yml", "-e", f"taksor_report={report}")
        with open(report, encoding="utf-8") as rows:
            by_till = {row["till"]: row for row in map(json.loads, rows)}
        self.assertEqual(sorted(by_till), ["till1", "till2", "till3", "till4"])
        for till in ("till1", "till2", "till3"):
            self.assertEqual((by_till[till]["result"], by_till[till]["table"]), ("read", NEW_TABLE))
        self.assertEqual(by_till["till1"]["shop"], "shop_rynek")
        self.assertEqual(by_till["till4"]["result"], "failed")
        self.assertTrue(by_till["till4"]["error"].startswith(f"no result within {SILENT_BOUND} s"))
        self.assertIsNone(by_till["till4"]["table"])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
