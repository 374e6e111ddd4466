#!/usr/bin/env bash
# Installs what is needed from Debian's packages. As root it installs what is missing; as anyone
# else it says exactly what to install and fails.
#
#   setup.sh            everything: building, the package, testing, checking, fuzzing
#   setup.sh --demo     building and running the program alone (scripts/demo.sh)
#   setup.sh --package  that and what making the Debian package needs (scripts/package.sh)
#   setup.sh --windows  building the Windows program and running its tests under Wine (about
#                       1.1 GB; every Wine run goes through scripts/wine-ns.sh)
set -euo pipefail

mode=${1:-all}
case $mode in
  all | --demo | --package | --windows) ;;
  *) echo "usage: setup.sh [--demo | --package | --windows]" >&2; exit 2 ;;
esac

# command-or-file : package
# Building and running the program, with tests and benchmarks off.
demo_needs=(
  "cmake:cmake"
  "g++:g++"
  "make:make"
  "gzip:gzip"
  "/usr/include/ncursesw/ncurses.h:libncurses-dev"
  "/usr/include/nlohmann/json.hpp:nlohmann-json3-dev"
)
# Making the Debian package.
package_needs=(
  "dpkg-shlibdeps:dpkg-dev"
  "file:file"
)
# The Windows program: the cross compiler, Wine, GoogleTest's sources (and, beside them, what
# building the emulator for this machine needs: the Windows tests talk to it).
windows_needs=(
  "x86_64-w64-mingw32-g++-posix:g++-mingw-w64-x86-64-posix"
  "/usr/lib/wine/wine64:wine64"
  "/usr/src/googletest/CMakeLists.txt:googletest"
  "unshare:util-linux"
  # The console's test in tmux, and the zip and installer (scripts/package.sh --windows).
  "tmux:tmux"
  "makensis:nsis"
  "mandoc:mandoc"
  "zip:zip"
  # The console's Linux build beside the Windows one (the screens compared), the comparisons
  # (the console's, and taksor.exe's scripted actions with the Linux program's), and a terminal
  # for a Windows program's console.
  "g++:g++"
  "/usr/include/ncursesw/ncurses.h:libncurses-dev"
  "python3:python3"
  "script:bsdutils"
)
# Testing, checking and fuzzing.
needs=(
  "clang++:clang"
  "tmux:tmux"
  "clang-tidy:clang-tidy"
  "clang-format:clang-format"
  "cppcheck:cppcheck"
  "setpriv:util-linux"
  "groff:groff-base"
  "lintian:lintian"
  "ansible-playbook:ansible-core"
  "/usr/lib/python3/dist-packages/jinja2/__init__.py:python3-jinja2"
  # The fleet guide's query of a run's report, which the fleet tests run.
  "jq:jq"
  # What the benches call, which a test runs briefly.
  "strace:strace"
  "less:less"
  "ansible-lint:ansible-lint"
  "/usr/include/gtest/gtest.h:libgtest-dev"
  "/usr/include/gmock/gmock.h:libgmock-dev"
  "/usr/include/benchmark/benchmark.h:libbenchmark-dev"
  "/usr/lib/llvm-14/lib/clang/14.0.6/lib/linux/libclang_rt.fuzzer-x86_64.a:libclang-rt-14-dev"
)
# The vm tests' guest (scripts/vm-test.sh), installed without recommendations: those would
# bring QEMU's graphical front ends.
lean_needs=(
  "qemu-system-x86_64:qemu-system-x86"
  "cpio:cpio"
  "xz:xz-utils"
  "busybox:busybox-static"
  # The fleet tests: an sshd of their own (started by the test, never as a service) and a
  # headless browser for the fleet report page.
  "/usr/sbin/sshd:openssh-server"
  "chromium:chromium"
)

case $mode in
  --demo) wanted=("${demo_needs[@]}") lean_wanted=() ;;
  --package) wanted=("${demo_needs[@]}" "${package_needs[@]}") lean_wanted=() ;;
  --windows) wanted=("${demo_needs[@]}" "${windows_needs[@]}") lean_wanted=() ;;
  all) wanted=("${demo_needs[@]}" "${package_needs[@]}" "${needs[@]}") lean_wanted=("${lean_needs[@]}") ;;
esac

missing=()
for need in "${wanted[@]}"; do
  what=${need%%:*}
  pkg=${need##*:}
  if [[ $what == /* ]]; then
    [[ -e $what ]] && continue
    # The fuzzer runtime's path carries clang's version; any installed version will do.
    if [[ $pkg == libclang-rt-* ]] && compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" >/dev/null; then
      continue
    fi
  else
    command -v "$what" >/dev/null 2>&1 && continue
  fi
  missing+=("$pkg")
done

lean=()
for need in ${lean_wanted[@]+"${lean_wanted[@]}"}; do
  what=${need%%:*}
  pkg=${need##*:}
  # The guest's initramfs has no libraries for busybox: it must be the static build.
  if [[ $pkg == busybox-static ]] && command -v busybox >/dev/null 2>&1; then
    ldd "$(command -v busybox)" >/dev/null 2>&1 || continue
  elif command -v "$what" >/dev/null 2>&1; then
    continue
  fi
  lean+=("$pkg")
done

# A UTF-8 locale for the terminal tests.
if [[ $mode == all ]] && ! locale -a 2>/dev/null | grep -qiE '^(C\.utf-?8|en_US\.utf-?8)$'; then
  missing+=(locales)
fi

if [[ ${#missing[@]} -eq 0 && ${#lean[@]} -eq 0 ]]; then
  exit 0
fi

# One list of commands for root to run and for the hint to name, so both install the same.
commands=("apt-get update")
if [[ ${#missing[@]} -gt 0 ]]; then
  commands+=("apt-get install -y ${missing[*]}")
fi
if [[ ${#lean[@]} -gt 0 ]]; then
  commands+=("apt-get install -y --no-install-recommends ${lean[*]}")
fi

all=("${missing[@]}" "${lean[@]}")
if [[ $(id -u) -ne 0 ]]; then
  echo "TAKSOR needs these Debian packages: ${all[*]}" >&2
  hint=
  for command in "${commands[@]}"; do
    hint+="${hint:+ && }sudo $command"
  done
  echo "Install them with: $hint" >&2
  exit 1
fi

echo "Installing: ${all[*]}"
export DEBIAN_FRONTEND=noninteractive
for command in "${commands[@]}"; do
  # Split into words on purpose: package names hold no blanks.
  $command -qq >/dev/null
done
