#!/usr/bin/env bash
# Checks the Debian package that scripts/package.sh made: lintian finds no error and no warning,
# the control fields are right, the package holds the installed layout under /usr, and the
# programs unpacked from it run.
#   check_deb.sh DEB SOURCE_DIR
set -euo pipefail
deb=$1 source=$2
here=$(dirname "$0")
root=$(mktemp -d)
emulator_pid=
cleanup() {
  [[ -n $emulator_pid ]] && kill "$emulator_pid" 2>/dev/null
  rm -rf "$root"
}
trap cleanup EXIT
fail() {
  echo "check_deb: $*" >&2
  exit 1
}

echo "== lintian"
lintian --info --display-info --fail-on error,warning "$deb" || fail "lintian reports an error or a warning"

echo "== control fields"
version=$(sed -n '1s/^taksor (\([^)]*\)).*/\1/p' "$source/packaging/changelog")
[[ $(dpkg-deb -f "$deb" Package) == taksor ]] || fail "the package is not called taksor"
[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "version $(dpkg-deb -f "$deb" Version), not $version"
[[ $(dpkg-deb -f "$deb" Section) == utils ]] || fail "section $(dpkg-deb -f "$deb" Section), not utils"
depends=$(dpkg-deb -f "$deb" Depends)
# taksor has the C++ runtime linked in; the emulator uses the shared one.
for library in libc6 libncursesw6 libstdc++6; do
  [[ $depends == *"$library "* ]] || fail "Depends ($depends) does not name $library with a version"
done
recommends=$(dpkg-deb -f "$deb" Recommends)
[[ $recommends == "man-db, bash-completion" ]] || fail "Recommends ($recommends) is not man-db, bash-completion"

echo "== contents"
expected=$("$here/expected_files.sh" "$source" | sed 's|^|usr/|')
held=$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' | LC_ALL=C sort)
diff <(echo "$expected") <(echo "$held") || fail "the package's files (>) differ from the installed layout (<)"
owners=$(dpkg-deb --contents "$deb" | awk '{ print $2 }' | sort -u)
[[ $owners == root/root ]] || fail "files owned by $owners, not root/root"

echo "== the unpacked programs"
dpkg-deb -x "$deb" "$root"
bin=$root/usr/bin
[[ $("$bin/taksor" --version) == "taksor $version" ]] || fail "taksor --version: $("$bin/taksor" --version)"
"$here/shared_libraries.sh" --curses "$bin/taksor" || fail "taksor loads more than the C library and curses"
[[ $("$bin/fiscal-printer-emulator" --version) == "fiscal-printer-emulator $version" ]] ||
  fail "fiscal-printer-emulator --version: $("$bin/fiscal-printer-emulator" --version)"
# Read whole: a reader that stops at the first match can end the program's write in a broken pipe.
help=$("$bin/taksor" --help) || fail "taksor --help failed"
[[ $help == *--version* ]] || fail "taksor --help does not list --version"
set +e
"$bin/taksor" --no-such-option 2>/dev/null </dev/null
status=$?
set -e
[[ $status -eq 2 ]] || fail "taksor with an unknown option exits with $status, not 2"
# The emulator serves on a new pseudo-terminal until SIGTERM; timeout ends it should it not stop.
mkfifo "$root/first-line"
timeout 20 "$bin/fiscal-printer-emulator" --pty >"$root/first-line" &
emulator_pid=$!
read -r -t 10 pty <"$root/first-line" || fail "fiscal-printer-emulator printed no pseudo-terminal"
[[ $pty == /dev/pts/* && -c $pty ]] || fail "fiscal-printer-emulator printed '$pty'"
kill -TERM "$emulator_pid"
set +e
wait "$emulator_pid"
status=$?
set -e
emulator_pid=
[[ $status -eq 0 ]] || fail "fiscal-printer-emulator ended with $status after SIGTERM, not 0"
echo "the programs unpacked from $(basename "$deb") run: taksor $version, an emulator on $pty"
