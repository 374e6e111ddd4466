#!/usr/bin/env bash
# Runs a command where Wine can never reach this machine's serial ports or console.
#
#   wine-ns.sh [--prefix DIR] CMD [ARGS...]   CMD in the namespace, Wine's server started first
#   wine-ns.sh --check-dev DIR                 0 when DIR holds no forbidden node, else 99
#
# Wine links com1, com2, ... to /dev/ttyS0, /dev/ttyS1, ... at every start, whatever links were
# made by hand, and ttyS0 may be the machine's console. So CMD runs in a private mount and
# network namespace whose /dev is a tmpfs holding null, zero, full, random, urandom, tty, a
# devpts of its own (newinstance, so its ptys are the namespace's alone) with ptmx, shm and the
# fd links; nothing else. Before CMD runs, that /dev is listed again and any ttyS*, ttyUSB*,
# ttyACM*, ttyAMA*, console, hvc*, ttyprintk or tty[0-9]* refuses the run (status 99).
#
# The Wine server's socket folder (/tmp/.wine-UID) is a tmpfs of the namespace too, so every
# run has a server of its own: one that lives in another namespace is never shared. That server
# is started here (wineserver -f -p) before CMD: a server that Wine starts by itself takes the
# first terminal opened in the session (an emulator's pty) as its own, and dumps its object
# table when that terminal closes. It is stopped when CMD ends. CMD's status is the script's.
#
# The prefix is DIR (default $WINEPREFIX, else ${TMPDIR:-/tmp}/taksor-wine); the first run in a
# new prefix spends some seconds creating it. Needs root (unshare, mount, mknod).
set -euo pipefail

forbidden='^(ttyS|ttyUSB|ttyACM|ttyAMA|console|hvc|ttyprintk|tty[0-9])'

# Prints the forbidden names found in folder $1; status 99 when there is one.
check_dev() {
  local path name found=()
  for path in "$1"/* "$1"/.[!.]*; do
    [[ -e $path || -L $path ]] || continue
    name=${path##*/}
    [[ $name =~ $forbidden ]] && found+=("$name")
  done
  if ((${#found[@]} > 0)); then
    echo "wine-ns: refusing to run Wine: $1 holds ${found[*]}" >&2
    return 99
  fi
  return 0
}

# Starts the server of $WINEPREFIX and waits (10 s at most) until its socket is there: Wine's
# clients start a server of their own unless they find it.
start_server() {
  wineserver -f -p </dev/null &
  server=$!
  trap 'wineserver -k 2>/dev/null || true; wait "$server" 2>/dev/null || true' EXIT
  local i
  for ((i = 0; i < 200; i++)); do
    compgen -G "$TMPDIR/wine-*/server-*/socket" >/dev/null && return 0
    kill -0 "$server" 2>/dev/null || { echo "wine-ns: wineserver did not start" >&2; exit 1; }
    sleep 0.05
  done
  echo "wine-ns: wineserver made no socket in 10 s" >&2
  exit 1
}

usage() {
  echo "usage: wine-ns.sh [--prefix DIR] CMD [ARGS...] | wine-ns.sh --check-dev DIR" >&2
  exit 2
}

# Inside the new namespace (run by the script itself, see the end).
if [[ ${1:-} == --inside ]]; then
  shift
  mount -t tmpfs -o mode=755 none /dev
  mknod -m 666 /dev/null c 1 3
  mknod -m 666 /dev/zero c 1 5
  mknod -m 666 /dev/full c 1 7
  mknod -m 666 /dev/random c 1 8
  mknod -m 666 /dev/urandom c 1 9
  mknod -m 666 /dev/tty c 5 0
  mkdir /dev/pts /dev/shm
  mount -t devpts -o newinstance,ptmxmode=0666,mode=620 devpts /dev/pts
  ln -s pts/ptmx /dev/ptmx
  mount -t tmpfs -o mode=1777 none /dev/shm
  ln -s /proc/self/fd /dev/fd
  ln -s /proc/self/fd/0 /dev/stdin
  ln -s /proc/self/fd/1 /dev/stdout
  ln -s /proc/self/fd/2 /dev/stderr
  ip link set lo up 2>/dev/null || true
  check_dev /dev

  # Wine's server names its socket folder in the prefix and makes it under TMPDIR: both are
  # the namespace's own, so no two runs ever meet one server.
  tmp=$TMPDIR_ROOT
  mount -t tmpfs -o mode=1777 none "$tmp"
  export TMPDIR=$tmp
  export WINEARCH=win64 WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
  export PATH=/usr/lib/wine:$PATH

  # The prefix is made once, under a lock; each run then sees it through an overlay whose
  # changes stay in this namespace (Wine's own com links among them) and go with it.
  base=$WINEPREFIX
  mkdir -p "$(dirname "$base")"
  exec 9>"$base.lock"
  flock 9
  if [[ ! -e $base/.taksor-made ]]; then
    rm -rf "$base"
    mkdir -p "$base"
    start_server
    wine64 wineboot -i >/dev/null 2>&1
    # The server writes the registry out as it stops.
    wineserver -k
    wait "$server" || true
    touch "$base/.taksor-made"
  fi
  flock -u 9
  exec 9>&-
  mkdir "$tmp/upper" "$tmp/work" "$tmp/prefix"
  mount -t overlay -o "lowerdir=$base,upperdir=$tmp/upper,workdir=$tmp/work" overlay "$tmp/prefix"
  export WINEPREFIX=$tmp/prefix
  start_server
  check_dev /dev
  status=0
  "$@" || status=$?
  exit "$status"
fi

case ${1:-} in
  --check-dev) [[ $# -eq 2 ]] || usage; check_dev "$2"; exit 0 ;;
  --prefix) [[ $# -ge 3 ]] || usage; export WINEPREFIX=$2; shift 2 ;;
  '' | -*) usage ;;
esac
export WINEPREFIX=${WINEPREFIX:-${TMPDIR:-/tmp}/taksor-wine}
WINEPREFIX=$(realpath -m "$WINEPREFIX")
# The folder that each namespace covers with a tmpfs of its own.
export TMPDIR_ROOT=${TMPDIR:-/tmp}/taksor-wine-ns
mkdir -p "$TMPDIR_ROOT"
exec unshare -m -n --propagation private -- setsid -w bash "$0" --inside "$@"
