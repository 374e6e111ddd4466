#!/usr/bin/env bash
# Builds the Debian package with CPack and prints its path, the only line on standard output
# (the build's own output goes to standard error). Built as Debian builds packages: build type
# None with Debian's hardening flags (dpkg-buildflags), prefix /usr, no tests or benchmarks.
# With --check, the package is then checked (lintian, layout, the programs run): CI does this.
# With --windows [--exe FILE], the Windows zip and installer instead (packaging/windows), from
# the windows preset's taksor.exe or FILE; their two paths are the output.
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ ${1:-} == --windows ]]; then
  scripts/setup.sh --windows >&2
  cmake --preset windows >&2
  out=build/windows/packaging/windows
  version=$(sed -n 's/^project(taksor VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
  if [[ ${2:-} == --exe ]]; then
    exec packaging/windows/make_package.sh "${3:?--exe needs a file}" "$out/taksor.1" "$version" \
      "$(realpath "$out")"
  fi
  cmake --build --preset windows --target windows_package >&2 || {
    echo "package.sh: no Windows package made (does the windows preset build taksor.exe? --exe FILE packages another)" >&2
    exit 1
  }
  for file in "taksor-$version-windows-x64.zip" "taksor-$version-setup.exe"; do
    realpath "$out/$file"
  done
  exit 0
fi
check=
needs=--package
if [[ ${1:-} == --check ]]; then
  check=1
  needs=  # the checks use lintian and the test tools
fi
scripts/setup.sh $needs >&2

build=build/package
umask 022
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
export CXXFLAGS LDFLAGS
# The serial module's build stamp is the release's date, so one source gives one package.
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l packaging/changelog -STimestamp)
export SOURCE_DATE_EPOCH

rm -f "$build"/*.deb
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
  -DTAKSOR_TESTS=OFF -DTAKSOR_BENCH=OFF -DTAKSOR_STATIC_CURSES=OFF >&2
cmake --build "$build" -j "$(nproc)" >&2
(cd "$build" && cpack -G DEB) >&2
deb=("$build"/*.deb)
[[ ${#deb[@]} -eq 1 && -f ${deb[0]} ]] || { echo "package.sh: no single .deb in $build" >&2; exit 1; }
deb=$(realpath "${deb[0]}")
if [[ -n $check ]]; then
  tests/packaging/check_deb.sh "$deb" . >&2
fi
echo "$deb"
