"""Every bench that starts taksor maps each COM number it does not use to a path, so that no key
and no default reaches this machine's own ports (/dev/ttyS0..3). Each bench runs briefly with a
stand-in for taksor that notes every start: a start that leaves a COM number at its default is
refused (the bench fails with it) and named; a start that maps all four goes on to the real
program. Arguments: the source folder, taksor, the emulator, the folder of the built benches."""
import os
import stat
import subprocess
import sys
import tempfile
import textwrap
import unittest

SOURCE, TAKSOR, EMULATOR, BENCHES = sys.argv[1:5]
del sys.argv[1:5]

# The stand-in, in Python so that it can read the command line as taksor does, and exec so that
# the bench measures the real program under the same process id.
STAND_IN = textwrap.dedent('''\
    #!/usr/bin/env python3
    import os, sys
    REAL, LOG = {real!r}, {log!r}
    args = sys.argv[1:]
    mapped = set()
    # Starts that open no port: the program's own texts and the listing, which opens no device.
    opens_nothing = any(a in ("--version", "--help", "-h", "--list-ports") for a in args)
    for i, a in enumerate(args):
        if a == "--":
            break
        value = a[len("--com="):] if a.startswith("--com=") else (
            args[i + 1] if a == "--com" and i + 1 < len(args) else None)
        if value and value[:1] in "1234" and value[1:2] == "=":
            mapped.add(int(value[0]))
        if a == "--demo":
            mapped.add(1)
    unmapped = sorted({{1, 2, 3, 4}} - mapped)
    with open(LOG, "a", encoding="utf-8") as log:
        verdict = "unmapped COM %s" % unmapped if unmapped and not opens_nothing else "ok"
        log.write("%s: %s\\n" % (verdict, " ".join(args)))
    if verdict != "ok":
        sys.exit(86)
    os.execv(REAL, [REAL] + args)
    ''')


class BenchesMapEveryPort(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="taksor-bench-ports-")
        self.addCleanup(self.folder.cleanup)
        # Laid out as a build folder, for the bench that takes one.
        build = os.path.join(self.folder.name, "build")
        os.makedirs(os.path.join(build, "app"))
        os.makedirs(os.path.join(build, "emulator"))
        os.symlink(EMULATOR, os.path.join(build, "emulator", "fiscal-printer-emulator"))
        self.build = build
        self.stand_in = os.path.join(build, "app", "taksor")
        self.log = os.path.join(self.folder.name, "starts.log")
        with open(self.stand_in, "w", encoding="utf-8") as f:
            f.write(STAND_IN.format(real=TAKSOR, log=self.log))
        os.chmod(self.stand_in, stat.S_IRWXU)

    def test_each_bench(self):
        bench = lambda name: os.path.join(BENCHES, name)
        script = lambda name: os.path.join(SOURCE, "bench", name)
        # bench, its command line (short runs), its environment's additions
        runs = [
            ("menu_move_bench", [bench("menu_move_bench"), self.stand_in, "2"], {}),
            ("startup_bench", [bench("startup_bench"), self.stand_in, "1"], {}),
            ("scripted_bench", [bench("scripted_bench"), self.stand_in, "1"], {}),
            ("list_ports_bench", [bench("list_ports_bench"), self.stand_in, "1"], {}),
            ("idle_wakeups.sh", [script("idle_wakeups.sh"), self.stand_in, EMULATOR, "1"], {}),
            ("fleet_bench.sh", [script("fleet_bench.sh"), "2", self.build], {}),
        ]
        for name, command, environment in runs:
            with self.subTest(bench=name):
                if os.path.exists(self.log):
                    os.remove(self.log)
                run = subprocess.run(command, capture_output=True, text=True, timeout=120,
                                     env=dict(os.environ, **environment), stdin=subprocess.DEVNULL)
                starts = open(self.log, encoding="utf-8").read() if os.path.exists(self.log) else ""
                self.assertNotIn("unmapped", starts, starts)
                self.assertIn("ok: ", starts, "the bench never started taksor:\n" + run.stdout + run.stderr)
                self.assertEqual(run.returncode, 0, run.stdout + run.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
