#!/usr/bin/env bash
# The Windows installer under Wine: a silent install with the PATH entry, the files, the
# Start-menu entries, the uninstaller's key for Apps & features, the installed program running,
# then a silent uninstall that leaves no file of the package, no shortcut, no PATH entry and no
# uninstaller key, and leaves the operator's configuration, the audit record and a file of
# theirs in the program's folder. Then an install without the PATH entry leaves PATH alone.
#
# Run inside the namespace of scripts/wine-ns.sh (never Wine on this machine directly):
#   wine-ns.sh bash installer_test.sh SETUP.exe EXPECTED_VERSION_LINE
set -euo pipefail
setup=${1:?usage: installer_test.sh SETUP.exe EXPECTED_VERSION_LINE}
expected_version=${2:?}
command -v wine64 >/dev/null || { echo "wine64 is not on the PATH (run inside wine-ns.sh)"; exit 1; }
# Wine starts below: only where /dev holds no serial port, console or virtual terminal.
"$(dirname "$0")/../../scripts/wine-ns.sh" --check-dev /dev || exit 1
: "${WINEPREFIX:?}"

fail() { echo "FAIL: $*"; exit 1; }
c=$WINEPREFIX/drive_c
folder="$c/Program Files/TAKSOR"
menu="$c/ProgramData/Microsoft/Windows/Start Menu/Programs/TAKSOR"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\TAKSOR'
environment='HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment'
files=(taksor.exe taksor.html taksor.txt LICENSE.txt README.txt uninstall.exe)

reg_value() { wine64 reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$2 *REG_[A-Z_]* *//p"; }
has_key() { wine64 reg query "$key" >/dev/null 2>&1; }
system_path() { reg_value "$environment" Path; }
on_path() { [[ ";$(system_path);" == *";C:\\Program Files\\TAKSOR;"* ]]; }
# Polls until the condition holds or the deadline passes: the uninstaller copies itself to the
# temporary folder and runs from there, so its first process returns at once.
until_true() {
  local what=$1 deadline=$((SECONDS + 120))
  shift
  while ! "$@"; do
    ((SECONDS < deadline)) || fail "timed out waiting for $what"
    sleep 0.1
  done
}
package_gone() {
  local f
  for f in "${files[@]}"; do [[ ! -e $folder/$f ]] || return 1; done
  ! has_key
}

path_before=$(system_path)
[[ -n $path_before ]] || fail "no system PATH to begin with"

# --- Silent install, with the PATH entry.
wine64 "$setup" /S /PATH || fail "the installer failed ($?)"
for f in "${files[@]}"; do [[ -f $folder/$f ]] || fail "not installed: $f"; done
[[ -f $menu/TAKSOR.lnk ]] || fail "no Start-menu entry"
[[ -f "$menu/TAKSOR manual.lnk" ]] || fail "no Start-menu entry for the manual"
head -c 2 "$folder/taksor.exe" | grep -q MZ || fail "taksor.exe is no program"
grep -q $'\r$' "$folder/README.txt" || fail "README.txt without Windows line ends"
grep -q 'NAME' "$folder/taksor.txt" || fail "the text manual has no NAME section"
grep -q $'\b' "$folder/taksor.txt" && fail "the text manual keeps overstruck letters"
grep -qi '<html' "$folder/taksor.html" || fail "the HTML manual is no HTML"
[[ $(reg_value "$key" DisplayName) == TAKSOR ]] || fail "no DisplayName in the uninstaller's key"
[[ $(reg_value "$key" UninstallString) == '"C:\Program Files\TAKSOR\uninstall.exe"' ]] ||
  fail "UninstallString: $(reg_value "$key" UninstallString)"
[[ $(reg_value "$key" QuietUninstallString) == *'uninstall.exe" /S' ]] || fail "no QuietUninstallString"
[[ -n $(reg_value "$key" DisplayVersion) ]] || fail "no DisplayVersion"
on_path || fail "the folder is not on PATH: $(system_path)"
[[ ";$(system_path);" == *";$path_before;"* || $(system_path) == "$path_before;"* ]] ||
  fail "PATH lost what it held: $(system_path)"

# --- The installed program runs.
version=$(wine64 "C:\\Program Files\\TAKSOR\\taksor.exe" --version | tr -d '\r')
[[ $version == "$expected_version" ]] || fail "--version printed '$version', expected '$expected_version'"

# --- What is the operator's: configuration, record, a file of theirs in the folder.
# Where Wine's folders are, as the program finds them.
unix_folder() { winepath -u "$(wine64 cmd /c "echo %$1%" | tr -d '\r')" | sed 's:/$::'; }
user_config=$(unix_folder APPDATA)/taksor/taksor.conf
machine_config=$(unix_folder PROGRAMDATA)/taksor/taksor.conf
record=$(unix_folder LOCALAPPDATA)/taksor/audit.jsonl
mkdir -p "$(dirname "$user_config")" "$(dirname "$machine_config")" "$(dirname "$record")"
echo "com1 = COM7" > "$user_config"
echo "com2 = COM9" > "$machine_config"
echo '{"event":"attempt"}' > "$record"
echo "the technician's notes" > "$folder/notes.txt"

# --- Silent uninstall.
wine64 "C:\\Program Files\\TAKSOR\\uninstall.exe" /S || fail "the uninstaller failed ($?)"
until_true "the package to be gone" package_gone
[[ ! -e $menu ]] || fail "the Start-menu folder stayed"
on_path && fail "the folder is still on PATH: $(system_path)"
[[ $(system_path) == "$path_before" ]] || fail "PATH is not as it was: '$(system_path)' vs '$path_before'"
[[ -f $user_config ]] || fail "the user's configuration went"
[[ -f $machine_config ]] || fail "the machine's configuration went"
[[ -f $record ]] || fail "the audit record went"
[[ -f "$folder/notes.txt" ]] || fail "a file the package did not install went"
[[ $(ls -A "$folder") == notes.txt ]] || fail "left in the folder: $(ls -A "$folder")"

# --- Without /PATH, PATH is left alone; the uninstaller then leaves it alone too.
rm "$folder/notes.txt"
wine64 "$setup" /S || fail "the second install failed"
[[ -f $folder/taksor.exe ]] || fail "second install: no taksor.exe"
[[ $(system_path) == "$path_before" ]] || fail "PATH changed without /PATH: $(system_path)"
wine64 "C:\\Program Files\\TAKSOR\\uninstall.exe" /S || fail "the second uninstall failed"
until_true "the second uninstall" package_gone
[[ ! -e $folder ]] || fail "the empty folder stayed"
[[ $(system_path) == "$path_before" ]] || fail "PATH changed by the uninstaller: $(system_path)"
echo "installer under Wine: all checks passed"
