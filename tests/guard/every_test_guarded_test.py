"""The check that every test has the port guard, on small build folders of its own: it reads
the tests of every folder, names a test without the guard, and leaves the build's log of its
last run (Testing/Temporary/LastTest.log, which ctest sends you to after a failure) as it was.
Arguments: ctest, the check's script."""
import os
import subprocess
import sys
import tempfile
import unittest

CTEST, CHECK = sys.argv[1:3]
del sys.argv[1:3]
GUARD = "/guard/libtaksor_port_guard.so"
GUARDED = ('set_tests_properties({name} PROPERTIES ENVIRONMENT_MODIFICATION '
           '"LD_PRELOAD=path_list_prepend:' + GUARD + '" FIXTURES_REQUIRED "port_guard")\n')
FAILED_RUN_LOG = "1/2 Test: app.SomethingThatFailed\nOutput:\nthe failure's own words\n"


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


class EveryTestGuarded(unittest.TestCase):
    def run_check(self, sub_test_guarded):
        with tempfile.TemporaryDirectory() as build:
            write(os.path.join(build, "CTestTestfile.cmake"),
                  'add_test(top "/bin/true")\n' + GUARDED.format(name="top") + 'subdirs("tests")\n'
                  'subdirs("nothing_here")\n')
            write(os.path.join(build, "tests", "CTestTestfile.cmake"),
                  'add_test(deep.one "/bin/true")\n'
                  + (GUARDED.format(name="deep.one") if sub_test_guarded else ""))
            log = os.path.join(build, "Testing", "Temporary", "LastTest.log")
            write(log, FAILED_RUN_LOG)
            run = subprocess.run([sys.executable, CHECK, CTEST, build, GUARD],
                                 capture_output=True, text=True)
            with open(log, encoding="utf-8") as f:
                kept = f.read()
            return run, kept

    def test_cases(self):
        # guarded below, exit status, what it says
        cases = [(True, 0, "2 tests, every one guarded"), (False, 1, "\n  deep.one")]
        for guarded, status, says in cases:
            with self.subTest(guarded=guarded):
                run, kept = self.run_check(guarded)
                self.assertEqual(run.returncode, status, run.stdout + run.stderr)
                self.assertIn(says, run.stdout + run.stderr)
                self.assertNotIn("top", run.stderr)
                self.assertEqual(kept, FAILED_RUN_LOG, "the last run's log was overwritten")


if __name__ == "__main__":
    unittest.main(verbosity=2)
