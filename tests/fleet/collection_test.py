#!/usr/bin/env python3
"""The zefirkas.taksor collection on its own: its batches of shops, the command it builds for each
kind of till (sh, PowerShell, cmd) with hostile notes, the till-side checks of taksor's version,
and the collection built and installed offline from its tarball.

usage: collection_test.py EXAMPLES_DIR SOURCE_DIR
"""
import base64
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True

if __name__ == "__main__":
    try:
        import ansible  # noqa: F401
    except ImportError:  # run again with the Python that Ansible itself runs on
        with open(shutil.which("ansible-playbook"), encoding="utf-8") as script:
            interpreter = script.readline()[2:].split()
        os.execv(interpreter[0], interpreter + [os.path.abspath(__file__)] + sys.argv[1:])

from ansible.plugins.loader import shell_loader  # noqa: E402
from ansible.utils.collection_loader._collection_finder import _AnsibleCollectionFinder  # noqa: E402

EXAMPLES, SOURCE = (os.path.abspath(a) for a in sys.argv[1:3])
_AnsibleCollectionFinder(paths=[os.path.join(EXAMPLES, "collections")])._install()
from ansible_collections.zefirkas.taksor.plugins.module_utils import taksor  # noqa: E402

DEADLINE = 120

# Notes that would run something if they were ever parsed as code by sh, PowerShell or cmd.
HOSTILE = [
    "ticket 4711",
    "'; touch PWNED; echo '",
    '"; touch PWNED; echo "',
    "$(touch PWNED) `touch PWNED` ${IFS}",
    "$env:PATH; Remove-Item PWNED; @(1) | Out-Null; & calc",
    "%PATH% ^& del PWNED | echo > NUL ! %%",
    "\u2018smart\u2019 \u201cquotes\u201d; touch PWNED",
    "two\nlines\r\n  indented; touch PWNED",
    'trailing backslash \\',
    'backslash quote \\" and \\\\"',
    "",
]


def split_windows(line):
    """A command line as a Windows program's C runtime splits it into arguments."""
    args, i, n = [], 0, len(line)
    while i < n:
        while i < n and line[i] in " \t":
            i += 1
        if i >= n:
            break
        arg, quoted = "", False
        while i < n and (quoted or line[i] not in " \t"):
            if line[i] == "\\":
                j = i
                while j < n and line[j] == "\\":
                    j += 1
                if j < n and line[j] == '"':
                    arg += "\\" * ((j - i) // 2)
                    if (j - i) % 2:
                        arg += '"'
                        i = j + 1
                    else:
                        i = j
                    continue
                arg += line[i:j]
                i = j
            elif line[i] == '"':
                if quoted and i + 1 < n and line[i + 1] == '"':
                    arg += '"'
                    i += 2
                    continue
                quoted = not quoted
                i += 1
            else:
                arg += line[i]
                i += 1
        args.append(arg)
    return args


def params(**given):
    p = {"com": 2, "device": None, "timeout": 60, "executable": "taksor", "set": "new", "force": False,
         "audit": None, "note": None}
    p.update(given)
    return p


def sent_to_windows(shell_type, script):
    """The command line Ansible's SSH connection sends to a Windows till with this shell type."""
    shell = shell_loader.get(shell_type)
    parts = ["chcp.com", "65001", shell._SHELL_REDIRECT_ALLNULL, shell._SHELL_AND]
    parts += shell._encode_script(script, as_list=True, strict_mode=False, preserve_rc=False)
    return " ".join(parts)


class Batches(unittest.TestCase):
    def test_batches_of_whole_shops(self):
        a, b, c = ("shop_a", "shop_b", "shop_c")
        tills = [("a1", a), ("a2", a), ("a3", a), ("b1", b), ("c1", c), ("c2", c)]
        cases = [
            (tills, None, [6]),
            (tills, "all", [6]),
            (tills, "shop", [3, 1, 2]),
            (tills, 4, [4, 2]),          # shop_a and shop_b side by side, then shop_c
            (tills, "3", [3, 3]),
            (tills, 2, [3, 1, 2]),       # a shop larger than the batch is a batch of its own
            (tills, "50%", [3, 3]),      # of the run's six tills, as serial counts it
            (tills, "10%", [3, 1, 2]),   # never less than one till
            (tills, "100%", [6]),
            ([("x", a), ("y", b), ("z", a)], "all", [3]),
        ]
        for given, batch, sizes in cases:
            with self.subTest(batch=batch, tills=given):
                self.assertEqual(taksor.shop_batches(given, batch), sizes)

    def test_what_is_refused_before_any_till(self):
        a, b = ("shop_a", "shop_b")
        cases = [
            ([("a1", a), ("b1", None), ("b2", None)], "all", "no shop for b1, b2"),
            ([("a1", a)], "25 %x", "taksor_batch must be all, shop, a number"),
            ([("a1", a)], "0", "taksor_batch must be"),
            ([("a1", a)], "150%", "taksor_batch must be"),
            ([("a1", a)], "-2", "taksor_batch must be"),
            ([("a1", a), ("b1", b), ("a2", a)], "shop", "the tills of shop_a are not listed together"),
            ([("a1", a), ("b1", b), ("a2", a)], 1, "the tills of shop_a are not listed together"),
        ]
        for given, batch, words in cases:
            with self.subTest(batch=batch, tills=given):
                with self.assertRaises(ValueError) as caught:
                    taksor.shop_batches(given, batch)
                self.assertIn(words, str(caught.exception))

    def test_a_shop_is_one_group_named_shop(self):
        cases = [
            (["tills", "shop_rynek"], "shop_rynek"),
            (["debian12", "region_west", "shop_rynek", "tills"], "shop_rynek"),
            (["debian12", "tills"], None),
            (["shop_a", "shop_b", "tills"], None),
        ]
        for groups, shop in cases:
            with self.subTest(groups=groups):
                self.assertEqual(taksor.shop_of(groups), shop)


class Commands(unittest.TestCase):
    """The command for each kind of till; notes that must stay data."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="taksor-commands-")
        self.fake = os.path.join(self.folder, "fake taksor")
        with open(self.fake, "w", encoding="utf-8") as out:
            out.write("#!/usr/bin/python3\nimport json, sys\n"
                      "if sys.argv[1:] == ['--version']: print('taksor 1.0.0')\n"
                      "elif sys.argv[1:] == ['--help']: print(''.join('  %%s X\\n' %% o for o in %r))\n"
                      "else: print(json.dumps(sys.argv[1:]))\n" % sorted(taksor.SINCE))
        os.chmod(self.fake, 0o755)

    def tearDown(self):
        shutil.rmtree(self.folder)

    def run_posix(self, p, environment=None):
        argv = taksor.taksor_argv(p, False, False)
        run = subprocess.run(["/bin/sh", "-c", taksor.posix_command(argv, p["timeout"])], cwd=self.folder,
                             env=dict(os.environ, **(environment or {})), capture_output=True, text=True,
                             timeout=DEADLINE, check=False)
        self.assertEqual(run.returncode, 0, run.stderr)
        return json.loads(run.stdout)

    def test_every_shell_passes_the_note_as_it_is_and_runs_nothing_of_it(self):
        for shell in ("sh", "powershell", "cmd"):
            for note in HOSTILE:
                with self.subTest(shell=shell, note=note):
                    p = params(note=note, device="/dev/ttyUSB0" if shell == "sh" else "COM7",
                               executable=self.fake if shell == "sh" else "C:\\Program Files\\TAKSOR\\taksor.exe")
                    expected = ["--com", "2=" + p["device"], "--note", note, "--program", "new", "--json", "2"]
                    if shell == "sh":
                        self.assertEqual(self.run_posix(p), expected)
                        self.assertFalse(os.path.exists(os.path.join(self.folder, "PWNED")))
                    else:
                        self.assertEqual(self.windows_arguments(shell, p), expected)

    def windows_arguments(self, shell, p):
        """taksor's arguments as a Windows till would get them, from what Ansible would send."""
        script = taksor.powershell_command(taksor.taksor_argv(p, False, False), p["timeout"])
        line = sent_to_windows(shell, script)
        # Nothing of the note or the path is in what cmd.exe or PowerShell parse: only base64.
        for text in (line, script):
            for piece in ("PWNED", "%PATH%", "Program Files", "\u2018", "$env:PATH"):
                self.assertNotIn(piece, text)
        self.assertTrue(re.match(r"^chcp\.com 65001 [a-z0-9 >&;$]+ PowerShell -NoProfile -NonInteractive "
                                 r"-ExecutionPolicy Unrestricted -EncodedCommand [A-Za-z0-9+/=]+$", line, re.I), line[:160])
        decoded = base64.b64decode(line.split()[-1]).decode("utf-16-le")
        literals = [base64.b64decode(b).decode("utf-8")
                    for b in re.findall(r"FromBase64String\('([A-Za-z0-9+/=]*)'\)", decoded)]
        self.assertEqual(literals[0], p["executable"])
        arguments = re.search(r"^\$i\.Arguments = \(@\((.*)\) -join ' '\)$", decoded, re.M).group(1)
        pieces = re.findall(r"FromBase64String\('([A-Za-z0-9+/=]*)'\)", arguments)
        line = " ".join(base64.b64decode(b).decode("utf-8") for b in pieces)
        return split_windows(line)

    def test_windows_till_paths_are_expanded_there(self):
        p = params(audit="%LOCALAPPDATA%\\taksor\\audit.jsonl", executable="taksor.exe")
        script = taksor.powershell_command(taksor.taksor_argv(p, False, False), 60)
        self.assertIn("[Environment]::ExpandEnvironmentVariables(", script)
        blobs = [base64.b64decode(b).decode("utf-8") for b in re.findall(r"FromBase64String\('([^']*)'\)", script)]
        self.assertIn("%LOCALAPPDATA%\\taksor\\audit.jsonl", blobs)
        # The time bound and the streams apart, and the checks before the action.
        for piece in ("WaitForExit(60000)", "RedirectStandardError = $true", "too old", "exit $rc"):
            self.assertIn(piece, script)

    def test_over_ssh_taksor_is_hung_up_when_the_connection_goes(self):
        # A taksor that says it started and waits for a hang-up; stdin is the connection (its end:
        # the run stopped or the link cut), and nothing else tells the till that it went.
        fake = os.path.join(self.folder, "waits")
        started, hung_up = fake + ".started", fake + ".hup"
        with open(fake, "w", encoding="utf-8") as out:
            out.write("#!/usr/bin/python3\nimport os, signal, sys\n"
                      "if sys.argv[1:] == ['--version']: print('taksor 1.0.0'); sys.exit()\n"
                      "if sys.argv[1:] == ['--help']: print(''.join('  %%s X\\n' %% o for o in %r)); sys.exit()\n"
                      "def hup(*_): open(%r, 'w').close(); sys.exit(129)\n"
                      "signal.signal(signal.SIGHUP, hup)\n"
                      "open(%r, 'w').close()\n"
                      "if 'wait' in sys.argv: signal.pause()\n"
                      "print('{\"result\": \"programmed\"}')\n" % (sorted(taksor.SINCE), hung_up, started))
        os.chmod(fake, 0o755)
        for note, close_stdin, rc in (("done", False, 0), ("wait", True, 129)):
            with self.subTest(note=note):
                for path in (started, hung_up):
                    if os.path.exists(path):
                        os.unlink(path)
                argv = taksor.taksor_argv(params(note=note, executable=fake), False, False)
                reading, writing = os.pipe()
                process = subprocess.Popen(["/bin/sh", "-c", taksor.posix_command(argv, 60, hang_up_with_stdin=True)],
                                           stdin=reading, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                os.close(reading)
                try:
                    wait_until(lambda: os.path.exists(started), "taksor's start")
                    if close_stdin:
                        os.close(writing)
                    out, err = process.communicate(timeout=DEADLINE)
                finally:
                    if not close_stdin:
                        os.close(writing)
                    if process.poll() is None:
                        process.kill()
                        process.wait()
                self.assertEqual(process.returncode, rc, err)
                self.assertEqual(os.path.exists(hung_up), close_stdin)
                self.assertEqual(taksor.json_line(out), None if close_stdin else {"result": "programmed"})
                # What the till said before taksor: the mark that tells a cut-off from a till not reached.
                self.assertTrue(taksor.started(err), err)
                self.assertEqual(taksor.checks_said(err), (None, ""))

    def test_a_windows_tills_record_is_asked_for_where_the_rates_action_has_it(self):
        for audit in (None, "%LOCALAPPDATA%\\kasa\\audit.jsonl", "~\\records\\audit.jsonl", "'; Remove-Item PWNED; '"):
            with self.subTest(audit=audit):
                line = taksor.windows_record_command(audit)
                self.assertRegex(line, r"^PowerShell -NoProfile -NonInteractive -EncodedCommand [A-Za-z0-9+/=]+$")
                script = base64.b64decode(line.split()[-1]).decode("utf-16-le")
                if audit is None:
                    self.assertEqual(script, "[Console]::Out.Write(([Environment]::GetFolderPath("
                                             "'LocalApplicationData') + '\\taksor\\audit.jsonl'))")
                    continue
                self.assertNotIn("PWNED", script)
                self.assertEqual([base64.b64decode(b).decode("utf-8")
                                  for b in re.findall(r"FromBase64String\('([^']*)'\)", script)], [audit])
                # The very expansion the action plugin gives taksor.exe's --audit.
                action = taksor.powershell_command(taksor.taksor_argv(params(audit=audit), False, False), 60)
                self.assertIn(taksor.powershell_till_path(audit), action)
                self.assertIn(taksor.powershell_till_path(audit), script)

    def test_a_till_path_is_expanded_on_the_till(self):
        home = os.path.join(self.folder, "till home")
        cases = [
            ("~/records/audit.jsonl", home + "/records/audit.jsonl"),
            ("~", home),
            ("/var/lib/taksor/~/x", "/var/lib/taksor/~/x"),
            ("~other/x", "~other/x"),
            ("records/$HOME/x", "records/$HOME/x"),
        ]
        for written, seen in cases:
            with self.subTest(audit=written):
                argv = self.run_posix(params(audit=written, executable=self.fake), {"HOME": home})
                self.assertEqual(argv[argv.index("--audit") + 1], seen)
                self.assertIn(written, taksor.taksor_argv(params(audit=written), False, False))


def wait_until(condition, what):
    deadline = time.monotonic() + DEADLINE
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.02)


class Outcome(unittest.TestCase):
    def test_taksors_changed_true_false_or_unknown(self):
        # taksor's JSON as it gives each; Ansible's changed is a boolean, taksor's word stays in executed.
        cases = [
            (0, {"result": "programmed", "changed": True}, True, True, None),
            (5, {"result": "failed", "changed": False, "error": {"kind": "refused", "text": "Printer error code: 37",
                                                                 "code": -5, "printer_error": 37}},
             False, False, "refused"),
            (4, {"result": "failed", "changed": None, "error": {"kind": "no-answer", "text": "brak odpowiedzi",
                                                                "code": -3}}, False, None, "no-answer"),
            (6, {"result": "failed", "changed": None, "after": [23, 8, 0, 5, None, None, "exempt"],
                 "error": {"kind": "not-confirmed", "text": "nie potwierdzila", "code": -9}}, False, None, "not-confirmed"),
            (124, None, False, None, "timeout"),
        ]
        for rc, said, changed, executed, kind in cases:
            with self.subTest(rc=rc, said=said):
                stdout = json.dumps(said) + "\n" if said else ""
                msg, ret = taksor.outcome(params(), False, False, False, rc, stdout, "", rc in taksor.STOPPED)
                self.assertIs(ret["changed"], changed)
                self.assertIs(ret["executed"], executed)
                self.assertEqual(ret.get("kind"), kind)
                self.assertEqual(msg is None, kind is None)


class OnTheTill(unittest.TestCase):
    """The checks before the action, through Ansible, with and without the action plugins."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="taksor-checks-")

    def tearDown(self):
        shutil.rmtree(self.folder)

    def fake(self, name, version, options):
        path = os.path.join(self.folder, name)
        ran = path + ".ran"
        with open(path, "w", encoding="utf-8") as out:
            out.write("#!/bin/sh\ncase $1 in --version) echo 'taksor %s';; --help) printf '%s';;\n"
                      "*) touch '%s'; echo '{\"result\": \"programmed\"}';; esac\n"
                      % (version, "".join("  %s X\\n" % o for o in options), ran))
        os.chmod(path, 0o755)
        return path, ran

    def test_a_missing_program_or_a_taksor_too_old_fails_with_its_reason(self):
        old, old_ran = self.fake("old", "0.9.2", [o for o in taksor.SINCE if o != "--note"])
        inventory = os.path.join(self.folder, "inventory.json")
        with open(inventory, "w", encoding="utf-8") as out:
            json.dump({"all": {"vars": {"ansible_connection": "local",
                                        "ansible_python_interpreter": "/usr/bin/python3"},
                               "hosts": {"old": {"bin": old}, "missing": {"bin": "/nonexistent/taksor"}}}}, out)
        without = os.path.join(self.folder, "collections")
        shutil.copytree(os.path.join(EXAMPLES, "collections"), without,
                        ignore=lambda folder, names: ["action"] if folder.endswith("plugins") else [])
        for how, collections in (("action plugin", os.path.join(EXAMPLES, "collections")), ("module", without)):
            with self.subTest(how=how):
                run = subprocess.run(
                    ["ansible", "-i", inventory, "all", "-m", "zefirkas.taksor.rates", "-o",
                     "-a", json.dumps({"set": "new", "note": "ticket 4711", "executable": "{{ bin }}"})],
                    env=dict(os.environ, ANSIBLE_CONFIG=os.path.join(EXAMPLES, "ansible.cfg"),
                             ANSIBLE_COLLECTIONS_PATH=collections, ANSIBLE_HOME=os.path.join(self.folder, "a"),
                             ANSIBLE_LOCAL_TEMP=os.path.join(self.folder, "t"), ANSIBLE_NOCOLOR="1"),
                    stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=DEADLINE, check=False)
                results = {}
                for till in ("old", "missing"):
                    found = re.search(r"^%s \| FAILED! => (\{.*\})$" % till, run.stdout, re.M)
                    self.assertIsNotNone(found, run.stdout + run.stderr)
                    results[till] = json.loads(found.group(1))
                self.assertEqual(results["old"]["kind"], "version")
                self.assertEqual(results["old"]["msg"], "the till's taksor 0.9.2 takes no --note: taksor 1.0.0 or "
                                                        "later does")
                self.assertNotIn("cmd", results["old"])
                self.assertFalse(os.path.exists(old_ran), "taksor ran without the option it lacks")
                self.assertEqual(results["missing"]["kind"], "exec")
                self.assertRegex(results["missing"]["msg"], r"^failed to run /nonexistent/taksor on the till: .*"
                                                            r"(not found|No such file)")


class Collection(unittest.TestCase):
    def test_built_and_installed_offline_from_its_tarball(self):
        folder = tempfile.mkdtemp(prefix="taksor-collection-")
        try:
            env = dict(os.environ, ANSIBLE_HOME=os.path.join(folder, "home"), ANSIBLE_NOCOLOR="1",
                       ANSIBLE_LOCAL_TEMP=os.path.join(folder, "t"))
            built = subprocess.run([os.path.join(SOURCE, "scripts", "build-collection.sh"), os.path.join(folder, "out")],
                                   env=env, capture_output=True, text=True, timeout=DEADLINE, check=False)
            self.assertEqual(built.returncode, 0, built.stderr)
            tarball = built.stdout.strip()
            self.assertTrue(tarball.endswith("zefirkas-taksor-1.0.0.tar.gz"), tarball)
            installed = os.path.join(folder, "installed")
            run = subprocess.run(["ansible-galaxy", "collection", "install", "--offline", "-p", installed, tarball],
                                 env=env, capture_output=True, text=True, timeout=DEADLINE, check=False)
            self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
            root = os.path.join(installed, "ansible_collections", "zefirkas", "taksor")
            for part in ("plugins/modules/rates.py", "plugins/modules/rates_info.py", "plugins/action/rates.py",
                         "plugins/module_utils/taksor.py", "plugins/callback/taksor_report.py",
                         "playbooks/program_rates.yml", "playbooks/collect_records.yml", "playbooks/fleet_report.py"):
                self.assertTrue(os.path.isfile(os.path.join(root, part)), part)
            env["ANSIBLE_COLLECTIONS_PATH"] = installed
            for kind, name in (("module", "rates"), ("module", "rates_info"), ("callback", "taksor_report"),
                               ("filter", "shop_batches"), ("filter", "till_shops"), ("filter", "shared_records"),
                               ("filter", "shops_by_till"), ("filter", "windows_record_command")):
                doc = subprocess.run(["ansible-doc", "-t", kind, "--json", "zefirkas.taksor." + name], env=env,
                                     capture_output=True, text=True, timeout=DEADLINE, check=False)
                self.assertEqual(doc.returncode, 0, doc.stderr)
                self.assertIn("zefirkas.taksor." + name, json.loads(doc.stdout))
            # The fleet report from the installed collection and from a copy of the playbooks' folder,
            # each with the rate sets of the collection beside it: a till on the new set is on target.
            copied = os.path.join(folder, "fleet")
            shutil.copytree(EXAMPLES, copied, ignore=shutil.ignore_patterns("__pycache__"))
            for where in (os.path.join(root, "playbooks"), copied):
                with self.subTest(report=where):
                    collected = os.path.join(folder, "collected-" + os.path.basename(where))
                    os.makedirs(os.path.join(collected, "runs"))
                    with open(os.path.join(collected, "tills.json"), "w", encoding="utf-8") as out:
                        json.dump({"inventory": [], "tills": {"kasa1": {"shop": "shop_rynek", "target": "new"}}}, out)
                    with open(os.path.join(collected, "runs", "run.jsonl"), "w", encoding="utf-8") as out:
                        out.write(json.dumps({"time": "2027-01-01T06:00:00+01:00", "till": "kasa1", "result": "read",
                                              "table": [23, 8, 0, 5, None, None, "exempt"]}) + "\n")
                    rendered = subprocess.run([sys.executable, os.path.join(where, "fleet_report.py"), collected],
                                              env=env, capture_output=True, text=True, timeout=DEADLINE, check=False)
                    self.assertEqual(rendered.returncode, 0, rendered.stderr)
                    with open(os.path.join(collected, "fleet-report.csv"), encoding="utf-8") as sheet:
                        self.assertIn('"kasa1","shop_rynek","on target"', sheet.read())
            # The playbooks by their collection's name, checked as ansible-playbook reads them.
            syntax = subprocess.run(["ansible-playbook", "-i", "localhost,", "--syntax-check",
                                     "zefirkas.taksor.program_rates", "zefirkas.taksor.read_rates"], env=env,
                                    capture_output=True, text=True, timeout=DEADLINE, check=False)
            self.assertEqual(syntax.returncode, 0, syntax.stdout + syntax.stderr)
        finally:
            shutil.rmtree(folder)


class Lint(unittest.TestCase):
    @unittest.skipUnless(shutil.which("ansible-lint"), "no ansible-lint (scripts/setup.sh installs it)")
    def test_the_playbooks_are_clean_under_the_production_profile(self):
        folder = tempfile.mkdtemp(prefix="taksor-lint-")
        try:
            copied = os.path.join(folder, "fleet")  # as docs/fleet.md has it copied; nothing written here
            shutil.copytree(EXAMPLES, copied, ignore=shutil.ignore_patterns("__pycache__"))
            run = subprocess.run(
                ["ansible-lint", "--nocolor", "--profile", "production", "--offline", "program_rates.yml",
                 "read_rates.yml", "collect_records.yml", "inventory.example.yml"], cwd=copied,
                env=dict(os.environ, ANSIBLE_COLLECTIONS_PATH=os.path.join(copied, "collections"),
                         HOME=folder, ANSIBLE_HOME=os.path.join(folder, "ansible"), XDG_CACHE_HOME=folder),
                stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=DEADLINE, check=False)
            self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
            self.assertIn("Passed with production profile", run.stdout + run.stderr)
        finally:
            shutil.rmtree(folder)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)
