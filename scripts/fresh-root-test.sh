#!/usr/bin/env bash
# Runs the README's test command (scripts/test.sh) as a newcomer would on a fresh machine: in a
# minimal Debian root made with debootstrap, as root, with nothing installed but what set-up
# installs. It shows a tool the tests call that scripts/setup.sh does not install.
#
#   fresh-root-test.sh [--reuse] [--command CMD] [ROOT] [-- ARGS FOR test.sh]
#
# ROOT (default /var/tmp/taksor-fresh-root) is made once and kept: a second run starts from it
# again, with what the first run installed. Remove it for a truly fresh start. The repository's
# tracked files, as they are in the work tree, are copied to ROOT/src/taksor each time, into an
# empty folder unless --reuse keeps the build folders of the last run. --command runs CMD (a
# shell line, in ROOT/src/taksor) in place of scripts/test.sh, say to look at a failed test.
#
# The mounts live in a mount namespace of their own, so they end with the run. The root's /dev is
# a small one of its own, not the machine's: no serial device in it, so nothing the suite starts
# can reach the machine's real ports whatever it opens (/dev/console is there, as the tests look
# at it; the port guard preloaded into every test refuses to open it). Its /dev/pts is the
# machine's: in a new devpts instance a pty has the same number as one of the machine's, and the
# program's check for another session's terminal, which goes by the number, would refuse the
# tests' ptys while a session on the machine has that number for its terminal. The root is a
# mount point of its own, as a machine's root is.
#
# Needs root and debootstrap. The build and the tests get JOBS cores (default 6).
set -euo pipefail

# The second half: inside the new mount namespace, the mounts, then the chroot.
if [[ ${1:-} == --inside-namespace ]]; then
  root=$2 jobs=$3 command=$4
  shift 4
  mount --bind "$root" "$root"
  mount -t proc proc "$root/proc"
  mount --rbind /sys "$root/sys"
  mount -t tmpfs -o mode=0755,nosuid dev "$root/dev"
  for node in null:1:3 zero:1:5 full:1:7 random:1:8 urandom:1:9 tty:5:0; do
    IFS=: read -r name major minor <<<"$node"
    mknod -m 0666 "$root/dev/$name" c "$major" "$minor"
  done
  mknod -m 0600 "$root/dev/console" c 5 1
  # QEMU runs the vm tests faster with KVM; without it they run emulated.
  if [[ -c /dev/kvm ]]; then
    mknod -m 0660 "$root/dev/kvm" c 10 232
  fi
  mkdir "$root/dev/pts" "$root/dev/shm"
  mount --bind /dev/pts "$root/dev/pts"
  ln -s pts/ptmx "$root/dev/ptmx"
  mount -t tmpfs -o mode=1777,nosuid,nodev shm "$root/dev/shm"
  ln -s /proc/self/fd "$root/dev/fd"
  ln -s /proc/self/fd/0 "$root/dev/stdin"
  ln -s /proc/self/fd/1 "$root/dev/stdout"
  ln -s /proc/self/fd/2 "$root/dev/stderr"
  mount -t tmpfs -o mode=1777 tmp "$root/tmp"
  # A clean environment, as on a fresh login: no tool path or setting of this machine leaks in.
  # OMP_NUM_THREADS caps what nproc reports, so test.sh uses that many jobs.
  exec chroot "$root" /usr/bin/env -i HOME=/root \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin OMP_NUM_THREADS="$jobs" \
    bash -c "cd /src/taksor && $command" test.sh "$@" </dev/null
fi

cd "$(dirname "$0")/.."
root=/var/tmp/taksor-fresh-root
reuse=0
# shellcheck disable=SC2016
command='scripts/test.sh "$@"'
while [[ $# -gt 0 ]]; do
  case $1 in
    --reuse) reuse=1; shift ;;
    --command) command=${2:?--command needs a shell line}; shift 2 ;;
    *) break ;;
  esac
done
if [[ $# -gt 0 && $1 != -- ]]; then
  root=$1
  shift
fi
[[ ${1:-} == -- ]] && shift
jobs=${JOBS:-6}
case $root in
  / | /usr* | /etc* | /work | /var | /var/tmp) echo "fresh-root-test.sh: $root cannot be the root" >&2; exit 2 ;;
esac

if [[ $(id -u) -ne 0 ]]; then
  echo "fresh-root-test.sh: needs root (debootstrap, mounts, chroot)" >&2
  exit 1
fi
if ! command -v debootstrap >/dev/null; then
  apt-get -o DPkg::Lock::Timeout=900 install -y -qq debootstrap >/dev/null
fi

if [[ ! -e $root/.bootstrapped ]]; then
  rm -rf "$root"
  mkdir -p "$root"
  debootstrap --variant=minbase bookworm "$root" http://deb.debian.org/debian
  touch "$root/.bootstrapped"
fi
# The same package sources as this machine, so the root gets the same versions.
if [[ -e /etc/apt/sources.list.d/debian.sources ]]; then
  rm -f "$root/etc/apt/sources.list"
  cp /etc/apt/sources.list.d/debian.sources "$root/etc/apt/sources.list.d/"
fi
cp /etc/resolv.conf "$root/etc/resolv.conf"

if ((reuse)); then
  # Only the files that differ, stamped now, so that the kept build sees what changed.
  git ls-files -z | while IFS= read -r -d '' file; do
    cmp -s "$file" "$root/src/taksor/$file" && continue
    mkdir -p "$(dirname "$root/src/taksor/$file")"
    cp --no-preserve=timestamps "$file" "$root/src/taksor/$file"
  done
else
  rm -rf "$root/src/taksor"
  mkdir -p "$root/src/taksor"
  git ls-files -z | tar --null -T - -cf - | tar -xf - -C "$root/src/taksor"
fi

exec unshare --mount --propagation private "$PWD/scripts/fresh-root-test.sh" --inside-namespace \
  "$root" "$jobs" "$command" "$@"
