#!/usr/bin/env bash
# Makes the Windows package from a built taksor.exe: the zip and the installer.
#   make_package.sh EXE MANUAL_PAGE VERSION OUT_DIR
# MANUAL_PAGE is the filled-in taksor.1. Prints the zip's and the installer's paths. Text files
# get Windows line ends; the zip holds one folder, TAKSOR-VERSION.
set -euo pipefail
exe=${1:?usage: make_package.sh EXE MANUAL_PAGE VERSION OUT_DIR}
page=${2:?} version=${3:?} out=${4:?}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
for tool in mandoc makensis zip; do
  command -v $tool >/dev/null || { echo "make_package.sh: $tool is not installed (scripts/setup.sh --windows)" >&2; exit 1; }
done

name=TAKSOR-$version
stage=$out/stage
zip=$out/taksor-$version-windows-x64.zip
setup=$out/taksor-$version-setup.exe
rm -rf "$stage" "$zip" "$setup"
mkdir -p "$stage/$name"
files=$stage/$name

# LF to CRLF; the text manual's overstruck (bold) letters to plain ones.
crlf() { sed -e 's/.\x08//g' -e 's/$/\r/' "$@"; }
cp "$exe" "$files/taksor.exe"
mandoc -man -Thtml "$page" > "$files/taksor.html"
mandoc -man -Tascii -Owidth=78 "$page" | crlf > "$files/taksor.txt"
crlf "$root/packaging/copyright" > "$files/LICENSE.txt"
crlf "$here/README.txt" > "$files/README.txt"

# The same files give the same zip: fixed times, no extra attributes.
touch -d @"${SOURCE_DATE_EPOCH:-0}" "$files" "$files"/*
(cd "$stage" && TZ=UTC zip -q -X -r "$zip" "$name")
makensis -V2 -DVERSION="$version" -DFILES="$files" -DOUTFILE="$setup" "$here/taksor.nsi" >&2
echo "$zip"
echo "$setup"
