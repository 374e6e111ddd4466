"""Every test of the suite runs with the port guard preloaded and inside its fixture, but the
fixture's own two. Arguments: ctest, the build folder, the guard's path."""
import json
import subprocess
import sys

ctest, build, guard = sys.argv[1:4]
listing = json.loads(subprocess.run([ctest, "--show-only=json-v1"], cwd=build, check=True,
                                    capture_output=True, text=True).stdout)
unguarded = []
for test in listing["tests"]:
    if test["name"] in ("port_guard.start", "port_guard.verdict"):
        continue
    properties = {p["name"]: p["value"] for p in test.get("properties", [])}
    if ("LD_PRELOAD=path_list_prepend:" + guard not in properties.get("ENVIRONMENT_MODIFICATION", [])
            or "port_guard" not in properties.get("FIXTURES_REQUIRED", [])):
        unguarded.append(test["name"])
if unguarded:
    sys.exit("tests without the port guard (taksor_guard_tests() at the end of their folder's "
             "CMakeLists.txt gives it):\n  " + "\n  ".join(unguarded))
print(f"{len(listing['tests'])} tests, every one guarded")
