#!/usr/bin/env bash
# `cmake --install` into a temporary prefix puts exactly the expected files in place, and the
# installed programs run from there and show the project's version.
#   install_test.sh BUILD_DIR SOURCE_DIR VERSION
set -euo pipefail
build=$1 source=$2 version=$3
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
prefix=$root/opt/taksor

cmake --install "$build" --prefix "$prefix" >/dev/null

expected=$("$(dirname "$0")/expected_files.sh" "$source")
if ! diff <(echo "$expected") <(cd "$prefix" && find . ! -type d -printf '%P\n' | LC_ALL=C sort); then
  echo "the installed files (>) differ from the expected ones (<)" >&2
  exit 1
fi

fail() {
  echo "$*" >&2
  exit 1
}
for program in taksor fiscal-printer-emulator; do
  shown=$("$prefix/bin/$program" --version)
  [[ $shown == "$program $version" ]] || fail "$program --version shows '$shown', not '$program $version'"
  # Read whole: a reader that stops at the first match can end the program's write in a broken pipe.
  help=$("$prefix/bin/$program" --help) || fail "$program --help failed"
  [[ $help == *--help* ]] || fail "$program --help does not list --help"
  title=$(zcat "$prefix/share/man/man1/$program.1.gz" | grep '^\.TH ')
  [[ $title == *"\"taksor $version\""* ]] || fail "the manual page of $program has '$title'"
done
# The page names the documentation where this install put it.
zcat "$prefix/share/man/man1/taksor.1.gz" | grep -qxF ".I $prefix/share/doc/taksor/" ||
  fail "taksor(1) does not name $prefix/share/doc/taksor/: $(zcat "$prefix/share/man/man1/taksor.1.gz" | grep -F share/doc)"
# gzip -9 -n: no file name (flags 00), no time stamp (bytes 4 to 7), best compression (02).
for page in "$prefix"/share/man/man1/*.gz "$prefix"/share/doc/taksor/changelog.gz; do
  header=$(head -c 9 "$page" | od -An -tx1 | tr -d ' \n')
  [[ $header == 1f8b08000000000002 ]] || fail "$page is not compressed with gzip -9 -n ($header)"
done
echo "installed $(wc -l <<<"$expected") files; both programs run from $prefix and show $version"
