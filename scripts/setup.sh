#!/usr/bin/env bash
# Installs what building and testing need, from Debian's packages. As root it installs what is
# missing; as anyone else it says exactly what to install and fails.
set -euo pipefail

# command-or-file : package
needs=(
  "cmake:cmake"
  "g++:g++"
  "clang++:clang"
  "make:make"
  "tmux:tmux"
  "clang-tidy:clang-tidy"
  "clang-format:clang-format"
  "cppcheck:cppcheck"
  "setpriv:util-linux"
  "groff:groff-base"
  "gzip:gzip"
  "file:file"
  "dpkg-shlibdeps:dpkg-dev"
  "lintian:lintian"
  "ansible-playbook:ansible-core"
  "/usr/include/gtest/gtest.h:libgtest-dev"
  "/usr/include/gmock/gmock.h:libgmock-dev"
  "/usr/include/benchmark/benchmark.h:libbenchmark-dev"
  "/usr/include/ncursesw/ncurses.h:libncurses-dev"
  "/usr/include/nlohmann/json.hpp:nlohmann-json3-dev"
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

missing=()
for need in "${needs[@]}"; do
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
for need in "${lean_needs[@]}"; do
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
if ! locale -a 2>/dev/null | grep -qiE '^(C\.utf-?8|en_US\.utf-?8)$'; then
  missing+=(locales)
fi

if [[ ${#missing[@]} -eq 0 && ${#lean[@]} -eq 0 ]]; then
  exit 0
fi

if [[ $(id -u) -ne 0 ]]; then
  echo "TAKSOR needs these Debian packages: ${missing[*]} ${lean[*]}" >&2
  echo "Install them with: sudo apt-get update && sudo apt-get install -y ${missing[*]} ${lean[*]}" >&2
  exit 1
fi

echo "Installing: ${missing[*]} ${lean[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
if [[ ${#missing[@]} -gt 0 ]]; then
  apt-get install -y -qq "${missing[@]}" >/dev/null
fi
if [[ ${#lean[@]} -gt 0 ]]; then
  apt-get install -y -qq --no-install-recommends "${lean[@]}" >/dev/null
fi
