"""Every test of the suite runs with the port guard preloaded and inside its fixture, but the
fixture's own two. Arguments: ctest, the build folder, the guard's path."""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

SUBDIR = re.compile(r'^subdirs\("([^"]+)"\)$', re.MULTILINE)


def copy_test_files(build, into):
    """The build's CTestTestfile.cmake tree, in `into`: ctest writes its Testing/ folder (the
    log of the run, which a failed run tells you to read) where it lists the tests, so the
    listing runs there and the suite's own log stays the suite's. Everything the files include
    is named by its absolute path."""
    folders = ["."]
    while folders:
        folder = folders.pop()
        source = os.path.join(build, folder, "CTestTestfile.cmake")
        # A folder with no tests has none; ctest passes over it too.
        if not os.path.exists(source):
            continue
        text = open(source, encoding="utf-8").read()
        os.makedirs(os.path.join(into, folder), exist_ok=True)
        shutil.copyfile(source, os.path.join(into, folder, "CTestTestfile.cmake"))
        folders += [os.path.join(folder, sub) for sub in SUBDIR.findall(text)]


ctest, build, guard = sys.argv[1:4]
with tempfile.TemporaryDirectory(prefix="taksor-test-listing-") as listing_folder:
    copy_test_files(build, listing_folder)
    listing = json.loads(subprocess.run([ctest, "--show-only=json-v1"], cwd=listing_folder,
                                        check=True, capture_output=True, text=True).stdout)
unguarded = []
for test in listing["tests"]:
    if test["name"] in ("port_guard.start", "port_guard.verdict"):
        continue
    properties = {p["name"]: p["value"] for p in test.get("properties", [])}
    if ("LD_PRELOAD=path_list_prepend:" + guard not in properties.get("ENVIRONMENT_MODIFICATION", [])
            or "port_guard" not in properties.get("FIXTURES_REQUIRED", [])):
        unguarded.append(test["name"])
if not listing["tests"]:
    sys.exit("the listing holds no test")
if unguarded:
    sys.exit("tests without the port guard (taksor_guard_tests() at the end of their folder's "
             "CMakeLists.txt gives it):\n  " + "\n  ".join(unguarded))
print(f"{len(listing['tests'])} tests, every one guarded")
